// The window page of the kavelo: it shows the live state of the background
// process and sends the user's actions to it, one command each.
//
// Every text that comes from the state goes into the page as text
// (textContent, text nodes), never as markup: printer names, job titles
// and shop names are input from outside.
"use strict";

// The Lucide icons the page uses, as element lists; the build fills this
// line from the pinned lucide-static package.
const ICONEN = {}; // ICONEN

const basis = location.pathname.endsWith("/") ? location.pathname : location.pathname + "/";
const SVG = "http://www.w3.org/2000/svg";

// ---- what the page holds ----
const TABS = [["printers", "Printers"], ["opdrachten", "Opdrachten"], ["instellingen", "Instellingen"]];

let stand = null;        // the last state received
let scherm = "";         // "koppel" or "hoofd": the screen shown
let stil = false;        // the background process has gone quiet
let uitgesteld = false;  // a render was put off while the name field had the focus
let versie = null;       // the version of the first message
let tab = leesTab();     // "printers", "opdrachten" or "instellingen"
const bezig = new Set(); // actions in progress, "name:key"
let dialoogWeg = null;   // closes the open dialog
let meldingKlok = 0;
let wijzerOmlaag = false; // a mouse button or finger is down
const naLoslaten = [];    // work put off until it is released

// Runs f now, or when the pointer is released and its click has been
// handled: the field loses the focus on the press, and a render at that
// moment would replace the button the user is clicking.
function naWijzer(f) {
  if (wijzerOmlaag) naLoslaten.push(f);
  else f();
}

function leesTab() {
  try {
    const t = localStorage.getItem("kv-tab");
    if (TABS.some(([n]) => n === t)) return t;
  } catch (e) { /* no local storage: start at the printers */ }
  return "printers";
}

function bewaarTab(t) {
  try { localStorage.setItem("kv-tab", t); } catch (e) { /* kept for this page only */ }
}

// ---- building elements (text only as text) ----

// el("div", {class: "x", onclick: f}, "text", child, ...): strings become text nodes.
function el(tag, eigen, ...kinderen) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(eigen || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else if (k === "class") e.className = v;
    else e.setAttribute(k, v === true ? "" : String(v));
  }
  voegToe(e, kinderen);
  return e;
}

function voegToe(e, kinderen) {
  for (const k of kinderen.flat(Infinity)) {
    if (k === undefined || k === null || k === false || k === "") continue;
    e.append(typeof k === "string" ? document.createTextNode(k) : k);
  }
  return e;
}

function vet(tekst) { return el("strong", null, tekst); }

function icoon(naam) {
  const s = document.createElementNS(SVG, "svg");
  for (const [k, v] of Object.entries({
    class: "icoon", viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", "stroke-width": "2",
    "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true",
  })) s.setAttribute(k, v);
  for (const [tag, eigen] of ICONEN[naam] || []) {
    const d = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(eigen)) d.setAttribute(k, v);
    s.append(d);
  }
  return s;
}

function merk(maat) {
  return el("img", { class: "merk", src: "teken.png", width: maat, height: maat, alt: "" });
}

function knop(tekst, eigen, ...extra) {
  return el("button", Object.assign({ type: "button", class: "knop" }, eigen), ...extra, tekst);
}

function pil(kleur, tekst) { return el("span", { class: "pil " + kleur }, tekst); }

function sein(kleur, naamIcoon, ...inhoud) {
  return el("div", { class: "sein " + kleur, role: kleur === "rood" ? "alert" : "status" }, icoon(naamIcoon), el("div", null, ...inhoud));
}

function zonderHttps(adres) {
  return (adres || "").startsWith("https://") ? adres.slice(8) : (adres || "");
}

// ---- commands and actions ----

async function opdracht(naam, velden) {
  const antwoord = await fetch(basis + "api/" + naam, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(velden || {}),
  });
  let j = {};
  try { j = await antwoord.json(); } catch (e) { j = {}; }
  if (!antwoord.ok) throw new Error((j && typeof j.fout === "string" && j.fout) || "Dat lukte niet.");
  return j;
}

function isBezig(sleutel) { return bezig.has(sleutel); }

// Runs werk under its busy key; a second click meanwhile does nothing. The
// page renders when it starts and when it ends.
async function actie(sleutel, werk, melding) {
  if (bezig.has(sleutel)) return undefined;
  bezig.add(sleutel);
  teken();
  try {
    const j = await werk();
    const m = typeof melding === "function" ? melding(j) : melding;
    if (m) toon(m, false);
    return j;
  } catch (e) {
    toon(e.message || "Dat lukte niet.", true);
    return undefined;
  } finally {
    bezig.delete(sleutel);
    teken();
  }
}

function toon(tekst, fout) {
  const oud = document.querySelector(".melding");
  if (oud) oud.remove();
  clearTimeout(meldingKlok);
  const m = el("div", { class: "melding" + (fout ? " fout" : ""), role: fout ? "alert" : "status" },
    icoon(fout ? "let_op" : "goed"), el("span", null, tekst));
  document.body.append(m);
  meldingKlok = setTimeout(() => m.remove(), fout ? 6000 : 2600);
}

// ---- the live connection ----

// After a broken connection the browser's event-stream client connects
// again by itself; after an answer that is no stream (503 while too many
// windows are open, or any other) it gives up, and the page tries again
// itself, waiting longer each time up to half a minute.
const WACHT_EERST = 1000;
const WACHT_HOOGST = 30000;
let wachtNaFout = WACHT_EERST;

function verbind() {
  const bron = new EventSource(basis + "api/live");
  bron.onmessage = (e) => {
    let s;
    try { s = JSON.parse(e.data); } catch (fout) { return; }
    stil = false;
    wachtNaFout = WACHT_EERST;
    if (versie === null) versie = s.versie;
    else if (s.versie !== versie) { location.reload(); return; }
    stand = s;
    teken();
  };
  bron.onerror = () => {
    if (stand && !stil) { stil = true; teken(); }
    if (bron.readyState !== EventSource.CLOSED) return;
    bron.close();
    // A little chance in the wait, so that many pages refused together do
    // not all come back at one moment.
    setTimeout(verbind, wachtNaFout * (0.75 + Math.random() / 2));
    wachtNaFout = Math.min(wachtNaFout * 2, WACHT_HOOGST);
  };
}

// ---- rendering ----

function teken() {
  if (!stand) return;
  const app = document.getElementById("app");
  if (!stand.gekoppeld) {
    if (scherm !== "koppel") bouwKoppelen(app);
    else verversKoppelSeinen();
    return;
  }
  const a = document.activeElement;
  if (a && a.id === "kv-naam") { uitgesteld = true; return; }
  uitgesteld = false;
  const x = window.scrollX, y = window.scrollY;
  scherm = "hoofd";
  app.replaceChildren(bovenbalk(), hoofdSeinen(), tabs(), tabInhoud());
  window.scrollTo(x, y);
}

// ---- pairing screen ----

function koppelSeinen() {
  const s = [];
  if (stil) s.push(stilSein());
  if (stand.koppeling_weg) {
    s.push(sein("rood", "let_op", vet(stand.weg_tekst || "De winkel kent deze computer niet meer."),
      " Koppel hem opnieuw met een nieuwe code."));
  }
  if (stand.nog_in_morvan) {
    s.push(sein("oranje", "let_op", vet("Losgekoppeld op deze computer."),
      " De winkel was niet bereikbaar, dus in Morvan staat deze computer nog als gekoppeld bij " +
      stand.nog_in_morvan + ", tot iemand hem daar loskoppelt."));
  }
  if (stand.proef) {
    s.push(sein("blauw", "let_op", vet("Dit is een proef."),
      " Deze kavelo print alleen naar proefprinters op deze computer."));
  }
  return s;
}

function verversKoppelSeinen() {
  const vak = document.getElementById("kv-koppelseinen");
  if (vak) vak.replaceChildren(...koppelSeinen());
}

function bouwKoppelen(app) {
  scherm = "koppel";
  const adres = el("input", { class: "veld", id: "kv-adres", type: "text", autocomplete: "url", spellcheck: "false" });
  adres.value = stand.adres || "";
  const code = el("input", { class: "veld", id: "kv-code", type: "text", placeholder: "zes tekens", autocomplete: "off", spellcheck: "false" });
  const naam = el("input", { class: "veld", id: "kv-computer", type: "text", maxlength: 80 });
  naam.value = stand.computer_voorstel || "";
  const fout = el("div", { class: "foutregel", id: "kv-koppelfout", role: "alert" });
  const verstuur = el("button", { type: "submit", class: "knop hoofd", id: "kv-koppelen" }, "Koppelen");
  const form = el("form", {
    class: "koppelen",
    onsubmit: async (e) => {
      e.preventDefault();
      if (isBezig("koppel:")) return;
      bezig.add("koppel:");
      verstuur.disabled = true;
      verstuur.textContent = "Even geduld";
      fout.textContent = "";
      try {
        const j = await opdracht("koppel", { adres: adres.value, code: code.value, naam: naam.value });
        toon("Gekoppeld met " + (j.winkel || "de winkel"), false);
      } catch (err) {
        fout.textContent = err.message || "Dat lukte niet.";
      } finally {
        bezig.delete("koppel:");
        verstuur.disabled = false;
        verstuur.textContent = "Koppelen";
      }
    },
  },
  merk(40),
  el("h1", null, "Koppel deze computer met je winkel"),
  el("div", { class: "seinen", id: "kv-koppelseinen" }, ...koppelSeinen()),
  el("p", { class: "zacht", style: null }, "De code maak je in Morvan onder Instellingen › Printers › Computers › Computer koppelen. Hij is tien minuten geldig."),
  el("label", { class: "vak" }, el("span", null, "Adres van de winkel"), adres),
  el("label", { class: "vak" }, el("span", null, "Koppelcode"), code),
  el("label", { class: "vak" }, el("span", null, "Naam van deze computer"), naam),
  fout,
  verstuur,
  el("p", { class: "help" }, "De kavelo maakt zelf verbinding met Morvan. In de router of de firewall hoeft niets open."));
  app.replaceChildren(form);
  (adres.value ? code : adres).focus();
}

// ---- main screen ----

function winkelNamen() { return (stand.winkels || []).map((w) => w.naam); }

function bovenbalk() {
  const winkels = stand.winkels || [];
  const titel = stand.winkel || (winkels[0] && winkels[0].naam) || "";
  // The state's "adres" is the address last paired or unpaired (for the
  // pairing form): with one shop the bar shows that shop's own.
  const onder = winkels.length > 1
    ? winkels.length + " winkels · deze computer heet " + stand.computer
    : zonderHttps(winkels.length === 1 ? winkels[0].adres : stand.adres) + " · deze computer heet " + stand.computer;
  const pillen = el("div", { class: "pillen" });
  if (stand.proef) pillen.append(pil("blauw", "Proef"));
  const v = {
    verbonden: ["groen", "Verbonden"], geen: ["rood", "Niet verbonden"], module_uit: ["oranje", "Staat uit in de winkel"],
    gepauzeerd: ["oranje", "Gepauzeerd"], sleutelhanger_op_slot: ["oranje", "Sleutelhanger op slot"],
  }[stand.verbinding] || ["", "Verbinden"];
  pillen.append(pil(v[0], v[1]));
  return el("header", { class: "balk" }, merk(28),
    el("div", { class: "wie" }, el("div", null, vet(titel)), el("div", { class: "zacht klein" }, onder)),
    pillen);
}

function stilSein() {
  return sein("rood", "let_op", vet("De kavelo op de achtergrond reageert niet."),
    " Is hij gestopt? Open Morvan Kavelo opnieuw om hem te starten.");
}

function hoofdSeinen() {
  const vak = el("div", { class: "seinen" });
  if (stil) return voegToe(vak, [stilSein()]);
  if (stand.gepauzeerd) {
    return voegToe(vak, [sein("oranje", "pauze", vet("Gepauzeerd."), " Opdrachten wachten in Morvan tot je weer verder gaat.")]);
  }
  const winkels = stand.winkels || [];
  const meer = winkels.length > 1;
  let opSlot = false;  // one keyring holds the keys of every shop: said once
  for (const w of winkels) {
    if (w.verbinding === "sleutelhanger_op_slot") {
      if (opSlot) continue;
      opSlot = true;
      vak.append(sein("oranje", "let_op", vet("De sleutelhanger is op slot."),
        " Ontgrendel hem om te printen. De kavelo blijft gekoppeld en kijkt elke halve minuut of hij open is."));
    } else if (w.verbinding === "geen") {
      vak.append(sein("rood", "let_op",
        vet("Geen verbinding met de winkel" + (meer ? " (" + w.naam + ")" : "") + "."),
        " De kavelo probeert het vanzelf opnieuw.",
        w.verbinding_tekst ? el("span", { class: "klein" }, w.verbinding_tekst) : null));
    } else if (w.verbinding === "module_uit") {
      vak.append(sein("oranje", "let_op",
        vet("Printen via de kavelo staat uit in " + (meer ? w.naam : "deze winkel") + "."),
        " Zet het aan in Morvan onder Instellingen › Printers. De kavelo kijkt elke minuut of het aan staat."));
    } else if (w.verbinding === "koppeling_weg") {
      vak.append(sein("rood", "let_op", vet(w.naam + " kent deze computer niet meer."),
        w.weg_tekst ? " " + w.weg_tekst : "", " Koppel hem opnieuw onder Instellingen."));
    }
  }
  return vak;
}

function tabs() {
  return el("nav", { class: "tabs", role: "tablist" }, TABS.map(([naam, tekst]) => el("button", {
    type: "button", class: "tab", role: "tab", "aria-selected": String(tab === naam), id: "kv-tab-" + naam,
    onclick: () => { tab = naam; bewaarTab(naam); teken(); },
  }, tekst)));
}

function tabInhoud() {
  const vak = el("section", { role: "tabpanel", "aria-labelledby": "kv-tab-" + tab });
  if (tab === "opdrachten") return voegToe(vak, [tabOpdrachten()]);
  if (tab === "instellingen") return voegToe(vak, [tabInstellingen()]);
  return voegToe(vak, [tabPrinters()]);
}

function sectie(titel, hint, ...rechts) {
  return el("div", { class: "kop" },
    el("div", { class: "tekst" }, el("h2", null, titel), hint ? el("div", { class: "hint" }, hint) : null), ...rechts);
}

// ---- tab Printers ----

function printerNaam(p) { return p.naam_in_morvan || p.naam; }

function tabPrinters() {
  const alle = stand.printers || [];
  const hier = alle.filter((p) => !p.rechtstreeks);
  const direct = alle.filter((p) => p.rechtstreeks);
  const gevonden = stand.gevonden || [];
  const metKruis = direct.length > 0;
  const delen = [];

  if (stand.printers_fout) {
    delen.push(el("div", { class: "seinen" }, sein(stand.printers_geladen ? "oranje" : "rood", "let_op",
      vet("Printers zoeken lukt nu niet."), " " + stand.printers_fout)));
  }

  const telling = hier.length === 1 ? "1 printer" : hier.length + " printers";
  delen.push(sectie("Op deze computer", telling,
    knop("Zoek opnieuw", {
      class: "knop klein", id: "kv-zoek", disabled: isBezig("zoek:"),
      onclick: () => actie("zoek:", () => opdracht("zoek"), "De kavelo zoekt de printers opnieuw"),
    }, icoon("opnieuw"))));
  if (hier.length === 0) {
    delen.push(el("div", { class: "lijst" }, el("div", { class: "leeg-tekst" },
      stand.printers_geladen ? "Op deze computer staan geen printers." : "De kavelo zoekt de printers van deze computer.")));
  } else {
    delen.push(el("div", { class: "lijst printers" + (metKruis ? " met-kruis" : "") }, hier.map((p) => printerRij(p, metKruis))));
  }

  if (direct.length > 0) {
    delen.push(sectie("Rechtstreeks in het netwerk", "de kavelo praat er zelf mee, niet via deze computer"));
    delen.push(el("div", { class: "lijst printers met-kruis" }, direct.map((p) => printerRij(p, true))));
  }

  if (gevonden.length > 0) {
    delen.push(sectie("In het netwerk gevonden", "nog niet op deze computer"));
    delen.push(el("div", { class: "lijst gevonden" }, gevonden.map(gevondenRij)));
  }
  return delen;
}

const SOORT_ICOON = { a4: "printer", label: "label", etiket: "label", bon: "bon", onbekend: "vraag" };

function standBadge(p) {
  if (p.stand === "klaar") return pil("groen", "Klaar");
  if (p.stand === "let_op") return pil("oranje", p.stand_tekst || "Onbekend");
  if (p.stand === "fout") return pil("rood", p.stand_tekst || "Onbekend");
  return pil("", p.stand_tekst || "Onbekend");
}

function printerRij(p, metKruis) {
  const onder = p.soort === "onbekend"
    ? "papier en taal nog onbekend · " + p.verbinding
    : p.papier + " · " + p.taal + " · " + p.verbinding;
  let hoofdknop;
  if (p.herstel) {
    hoofdknop = knop("Herstellen", { class: "knop klein", disabled: isBezig("herstel:" + p.sleutel), onclick: () => herstelDialoog(p) });
  } else if (p.proef) {
    hoofdknop = knop("Proefafdruk", { class: "knop klein", disabled: isBezig("proef:" + p.sleutel), onclick: () => proefDialoog(p) });
  } else {
    hoofdknop = knop("Proefafdruk", { class: "knop klein onzichtbaar", tabindex: "-1", "aria-hidden": "true" });
  }
  const delen = [
    el("span", { class: "icoon-vak" }, icoon(SOORT_ICOON[p.soort] || "vraag")),
    el("div", null,
      el("div", { class: "titel" }, printerNaam(p), p.standaard ? el("span", { class: "etiket" }, "standaard") : null),
      el("div", { class: "onder" }, onder)),
    standBadge(p),
    el("div", { class: "knop-vak" }, hoofdknop),
  ];
  if (metKruis) {
    delen.push(p.rechtstreeks
      ? knop("", { class: "knop klein alleen-icoon leeg", title: "Weghalen", "aria-label": "Weghalen",
        disabled: isBezig("weghalen:" + p.sleutel), onclick: () => weghaalDialoog(p) }, icoon("kruis"))
      : el("span", { class: "knop klein alleen-icoon onzichtbaar", "aria-hidden": "true" }));
  }
  if (p.uitleg) delen.push(el("div", { class: "uitleg" }, p.uitleg));
  return el("div", { class: "rij", "data-sleutel": p.sleutel }, delen);
}

function gevondenRij(g) {
  const sleutel = "toevoegen:" + g.id;
  return el("div", { class: "rij" },
    el("span", { class: "icoon-vak" }, icoon("netwerk")),
    el("div", null, el("div", { class: "titel" }, g.naam), el("div", { class: "onder" }, g.papier + " · " + g.taal + " · " + g.waar)),
    knop("Toevoegen", {
      class: "knop klein", disabled: isBezig(sleutel),
      onclick: () => actie(sleutel, () => opdracht("toevoegen", { sleutel: g.id }),
        (g.naam || "De printer") + " is toegevoegd en staat zo ook in Morvan"),
    }, icoon("plus")));
}

// ---- tab Opdrachten ----

function standVanOpdracht(o) {
  if (o.stand === "geprint") return pil("groen", "Geprint");
  if (o.stand === "wacht") return pil("oranje", "Wacht: " + (o.melding || "printer kan nu niet").toLowerCase());
  if (o.stand === "fout") return el("div", null, pil("rood", "Mislukt"), o.melding ? el("div", { class: "klein zacht" }, o.melding) : null);
  return pil("blauw", "Bezig");
}

function tabOpdrachten() {
  const lijst = stand.opdrachten || [];
  const telling = (lijst.length === 1 ? "1 opdracht" : lijst.length + " opdrachten") + " op deze computer";
  const delen = [sectie("Vandaag", telling)];
  if (lijst.length === 0) {
    delen.push(el("div", { class: "lijst" }, el("div", { class: "leeg-tekst" }, "Vandaag is er nog niets geprint.")));
    return delen;
  }
  const rijen = lijst.map((o) => {
    const sleutel = "opnieuw:" + o.sleutel;
    const herkomst = (o.eigen ? "vanaf deze computer" : "door " + (o.door || "Morvan")) + (o.winkel ? " · " + o.winkel : "");
    return el("tr", { "data-sleutel": o.sleutel },
      el("td", { class: "tijd" }, o.tijd),
      el("td", null, el("div", null, o.document), el("div", { class: "klein zacht" }, herkomst)),
      el("td", null, o.printer),
      el("td", null, standVanOpdracht(o)),
      el("td", { class: "acties" }, o.opnieuw ? knop("Opnieuw", {
        class: "knop klein", disabled: isBezig(sleutel),
        onclick: () => actie(sleutel, () => opdracht("opnieuw", { sleutel: o.sleutel }),
          o.document && o.printer ? o.document + " gaat opnieuw naar " + o.printer : "Gaat opnieuw naar de printer"),
      }) : null));
  });
  delen.push(el("div", { class: "lijst" }, el("table", { class: "opdrachten" },
    el("thead", null, el("tr", null, el("th", null, "Tijd"), el("th", null, "Document"), el("th", null, "Printer"),
      el("th", null, "Stand"), el("th", { "aria-label": "Acties" }))),
    el("tbody", null, rijen))));
  return delen;
}

// ---- tab Instellingen ----

function instelling(titel, hint, ...bediening) {
  return el("div", { class: "instelling" },
    el("div", null, el("div", { class: "titel" }, vet(titel)), hint ? el("div", { class: "hint" }, hint) : null),
    el("div", { class: "knoppen" }, ...bediening));
}

function schakel(id, aan, uit, klik) {
  return el("button", { type: "button", class: "schakel", id, role: "switch", "aria-checked": String(!!aan), disabled: uit, onclick: klik });
}

const WINKEL_STAND = {
  verbonden: "verbonden", geen: "niet verbonden", module_uit: "printen staat uit in deze winkel",
  gepauzeerd: "gepauzeerd", koppeling_weg: "kent deze computer niet meer",
  sleutelhanger_op_slot: "de sleutelhanger is op slot",
};

function tabInstellingen() {
  const windows = (stand.systeem || "").startsWith("Windows");
  const rijen = [];

  const naam = el("input", { class: "veld veld-naam", id: "kv-naam", type: "text", maxlength: 80, "aria-label": "Naam van deze computer" });
  naam.value = stand.computer || "";
  naam.addEventListener("keydown", (e) => { if (e.key === "Enter") { e.preventDefault(); naam.blur(); } });
  naam.addEventListener("blur", () => naWijzer(() => {
    const nieuw = naam.value.trim();
    if (nieuw === (stand.computer || "")) { teken(); return; }
    actie("naam:", () => opdracht("naam", { naam: nieuw }), (j) => "Bewaard: deze computer heet nu " + (j.naam || nieuw));
  }));
  rijen.push(instelling("Naam van deze computer", "zo heet hij in Morvan en in de printervoorkeuren", naam));

  const lijst = el("div", { class: "lijst" }, rijen);
  const delen = [el("div", { class: "kop" }), lijst];

  // Shops.
  const winkels = stand.winkels || [];
  delen.push(sectie("Winkels", "deze computer print voor elke winkel hieronder",
    knop("Nog een winkel koppelen", { class: "knop klein", id: "kv-nog-een", onclick: () => koppelDialoog(null) }, icoon("plus"))));
  delen.push(el("div", { class: "lijst" }, winkels.map((w) => {
    const s = "loskoppelen:" + w.nummer;
    const knoppen = w.koppeling_weg
      ? [knop("Opnieuw koppelen", { class: "knop klein hoofd", onclick: () => koppelDialoog(w) }),
        knop("Weghalen", { class: "knop klein", disabled: isBezig(s), onclick: () => loskoppelDialoog(w) })]
      : [knop("Loskoppelen", { class: "knop klein", disabled: isBezig(s), onclick: () => loskoppelDialoog(w) })];
    return el("div", { class: "instelling", "data-nummer": w.nummer },
      el("div", null, el("div", { class: "titel" }, vet(w.naam)),
        el("div", { class: "hint" }, zonderHttps(w.adres) + " · " + (WINKEL_STAND[w.verbinding] || "verbinden"))),
      el("div", { class: "knoppen" }, knoppen));
  })));

  // The other settings.
  const overig = [];
  if (stand.opstart_kan) {
    const bij = windows ? "het aanmelden" : "het inloggen";
    overig.push(instelling(windows ? "Starten bij aanmelden" : "Starten bij inloggen", "de kavelo draait dan altijd op de achtergrond",
      schakel("kv-opstart", stand.opstart, isBezig("opstart:"), () => {
        const aan = !stand.opstart;
        actie("opstart:", () => opdracht("opstart", { aan }),
          aan ? "De kavelo start voortaan vanzelf bij " + bij : "De kavelo start niet meer vanzelf bij " + bij);
      })));
  }

  const b = stand.bijwerken || {};
  if (b.stand === "zonder_sleutel") {
    overig.push(instelling("Versie", "Morvan Kavelo " + stand.versie + " op " + stand.systeem));
  } else {
    overig.push(instelling("Zelf bijwerken", bijwerkHint(b),
      schakel("kv-bijwerken", b.aan, isBezig("bijwerken:") || b.stand === "bezig" || b.stand === "klaar", () => {
        const aan = !b.aan;
        actie("bijwerken:", () => opdracht("bijwerken", { aan }),
          aan ? "De kavelo werkt zichzelf voortaan bij" : "De kavelo werkt zichzelf niet meer bij");
      })));
  }

  overig.push(instelling("Even niet printen", "opdrachten wachten in Morvan tot je weer verder gaat",
    knop(stand.gepauzeerd ? "Verder gaan" : "Pauzeren", {
      class: "knop klein", id: "kv-pauze", disabled: isBezig("pauze:"),
      onclick: () => {
        const aan = !stand.gepauzeerd;
        actie("pauze:", () => opdracht("pauze", { aan }), aan ? "Gepauzeerd: opdrachten wachten in Morvan" : "De kavelo print weer");
      },
    }, icoon(stand.gepauzeerd ? "verder" : "pauze"))));

  overig.push(instelling("Logboek", "wat de kavelo deed, voor als iets niet lukt",
    knop("Logboek openen", {
      class: "knop klein", disabled: isBezig("logboek:"),
      onclick: () => actie("logboek:", () => opdracht("logboek"), "Het logboek opent in een eigen venster"),
    })));
  delen.push(el("div", { class: "kop" }), el("div", { class: "lijst" }, overig));
  return delen;
}

function bijwerkHint(b) {
  const v = "versie " + stand.versie;
  if (b.stand === "klaar") return "versie " + b.nieuw + " staat klaar; de kavelo start opnieuw";
  if (b.stand === "bezig") return v + "; versie " + b.nieuw + " wordt neergezet";
  if (!b.aan) {
    return b.nieuw ? v + "; versie " + b.nieuw + " staat klaar in Morvan, zet dit aan om hem neer te zetten"
      : v + "; de kavelo blijft zoals hij is";
  }
  if (b.stand === "fout") return v + "; " + (b.nieuw ? "versie " + b.nieuw + " neerzetten" : "bijwerken") + " lukte niet: " + b.tekst;
  if (b.stand === "nieuwste") return v + ", de nieuwste; alleen een versie die door Morvan is ondertekend";
  return v + "; alleen een versie die door Morvan is ondertekend";
}

// ---- dialogs ----

// One dialog at a time over a veil; closed by the cross, the veil, Annuleren
// or Escape. knoppen: [{tekst, soort, doe(sluit, knop)}]; the first footer
// button gets the focus.
function dialoog(titel, inhoud, bevestig) {
  if (dialoogWeg) dialoogWeg();
  const vorige = document.activeElement;
  const sluier = el("div", { class: "sluier" });
  const sluit = () => {
    sluier.remove();
    document.removeEventListener("keydown", escape, true);
    dialoogWeg = null;
    if (vorige && vorige.isConnected) vorige.focus();
  };
  const escape = (e) => { if (e.key === "Escape") { e.preventDefault(); sluit(); } };
  const annuleren = knop("Annuleren", { onclick: sluit });
  const ja = knop(bevestig.tekst, { class: "knop " + (bevestig.gevaar ? "gevaar" : "hoofd") });
  ja.addEventListener("click", () => bevestig.doe(sluit, ja));
  const d = el("div", { class: "dialoog", role: "dialog", "aria-modal": "true", "aria-labelledby": "kv-dialoogtitel" },
    el("header", null, el("h2", { id: "kv-dialoogtitel" }, titel),
      knop("", { class: "knop klein alleen-icoon leeg", title: "Sluiten", "aria-label": "Sluiten", onclick: sluit }, icoon("kruis"))),
    el("div", { class: "inhoud" }, inhoud),
    el("footer", null, annuleren, ja));
  sluier.addEventListener("click", (e) => { if (e.target === sluier) sluit(); });
  sluier.append(d);
  document.addEventListener("keydown", escape, true);
  document.body.append(sluier);
  dialoogWeg = sluit;
  annuleren.focus();
  return d;
}

// A confirm button that runs an action and closes the dialog when it ends.
function bevestigActie(tekst, gevaar, sleutel, werk, melding, voor) {
  return {
    tekst, gevaar,
    doe: (sluit) => {
      if (isBezig(sleutel)) return;
      sluit();
      if (voor) toon(voor, false);
      actie(sleutel, werk, melding);
    },
  };
}

function proefDialoog(p) {
  const naam = printerNaam(p);
  const wat = { label: "één label", bon: "een korte bon", etiket: "één etiket", a4: "één A4" }[p.soort] || "één A4";
  dialoog("Proefafdruk op " + naam + "?", [
    el("p", null, "Dit print echt: " + wat + " met de naam van de printer, het papier en de tijd." +
      (p.soort === "label" ? " Zo zie je meteen of het label recht op de rol staat." : "")),
    el("p", null, "Of het gelukt is, zie je onder Opdrachten."),
  ], bevestigActie("Proefafdruk", false, "proef:" + p.sleutel, () => opdracht("proef", { sleutel: p.sleutel }),
    "Proefafdruk gestuurd naar " + naam));
}

function herstelDialoog(p) {
  const naam = printerNaam(p);
  dialoog(naam + " herstellen", [
    el("p", null, "Deze printer krijgt nu ruwe data op poort 631. Dat is de poort voor gewoon netwerkprinten, dus zo komt er waarschijnlijk niets uit."),
    el("p", null, "De kavelo vraagt de printer eerst zelf wat hij is en wat hij kan lezen; dat print niets. Daarna print hij er rechtstreeks naartoe. De wachtrij op deze computer blijft zoals hij is."),
  ], bevestigActie("Herstellen", false, "herstel:" + p.sleutel, () => opdracht("herstel", { sleutel: p.sleutel }),
    naam + " is hersteld: de kavelo print er nu rechtstreeks naartoe", "De kavelo vraagt " + naam + " wat hij is"));
}

function weghaalDialoog(p) {
  const naam = printerNaam(p);
  const tekst = p.hersteld
    ? [el("p", null, "De kavelo print dan weer via de wachtrij op deze computer, en die werkt waarschijnlijk niet.")]
    : [el("p", null, "De kavelo print er dan niet meer naartoe, en in Morvan staat hij niet meer bij deze computer. Is hij daar gekozen voor een document, kies dan een andere printer."),
      el("p", null, "Meldt hij zich in het netwerk, dan zie je hem weer onder In het netwerk gevonden.")];
  dialoog(naam + " weghalen?", tekst, bevestigActie("Weghalen", true, "weghalen:" + p.sleutel,
    () => opdracht("weghalen", { sleutel: p.sleutel }), naam + " is weggehaald"));
}

function loskoppelDialoog(w) {
  const meer = (stand.winkels || []).length > 1;
  dialoog("Loskoppelen van " + w.naam + "?", [
    el("p", null, "De kavelo krijgt dan geen opdrachten meer van " + w.naam + ", en de sleutel voor die winkel wordt gewist." +
      (meer ? " De andere winkels gaan gewoon door." : "") + " Wil je weer printen, dan koppel je opnieuw met een nieuwe code."),
    el("p", null, "In Morvan staat deze computer daarna op niet verbonden; daar haal je hem weg."),
  ], bevestigActie("Loskoppelen", true, "loskoppelen:" + w.nummer, () => opdracht("loskoppelen", { nummer: w.nummer }),
    "Losgekoppeld van " + w.naam));
}

function koppelDialoog(w) {
  const adres = el("input", { class: "veld", id: "kv-dialoog-adres", type: "text", spellcheck: "false" });
  adres.value = w ? w.adres : "";
  const code = el("input", { class: "veld", id: "kv-dialoog-code", type: "text", placeholder: "zes tekens", autocomplete: "off", spellcheck: "false" });
  const fout = el("div", { class: "foutregel", role: "alert" });
  const uitleg = (w ? "Maak in Morvan een nieuwe code en typ hem hieronder."
    : "Deze computer print dan ook voor die winkel. De printers zijn dezelfde; in elke winkel kies je zelf welke printer waarvoor is.") +
    " De code maak je in Morvan onder Instellingen › Printers › Computers › Computer koppelen.";
  dialoog(w ? "Opnieuw koppelen" : "Nog een winkel koppelen", [
    el("p", null, uitleg),
    el("label", { class: "vak" }, el("span", null, "Adres van de winkel"), adres),
    el("label", { class: "vak" }, el("span", null, "Koppelcode"), code),
    fout,
  ], {
    tekst: "Koppelen",
    doe: async (sluit, ja) => {
      if (isBezig("koppel:")) return;
      bezig.add("koppel:");
      ja.disabled = true;
      ja.textContent = "Even geduld";
      fout.textContent = "";
      try {
        const j = await opdracht("koppel", { adres: adres.value, code: code.value, naam: stand.computer });
        sluit();
        toon("Gekoppeld met " + (j.winkel || "de winkel"), false);
      } catch (err) {
        fout.textContent = err.message || "Dat lukte niet.";
        ja.disabled = false;
        ja.textContent = "Koppelen";
      } finally {
        bezig.delete("koppel:");
        teken();
      }
    },
  });
}

// ---- start ----

(function start() {
  const thema = new URLSearchParams(location.search).get("thema");
  if (thema === "licht" || thema === "donker") document.documentElement.dataset.thema = thema;
  document.addEventListener("focusout", (e) => {
    // The name field gave up the focus: catch up with the states that came in.
    if (e.target && e.target.id === "kv-naam" && uitgesteld) naWijzer(teken);
  });
  document.addEventListener("pointerdown", () => { wijzerOmlaag = true; }, true);
  document.addEventListener("pointerup", () => {
    wijzerOmlaag = false;
    setTimeout(() => { for (const f of naLoslaten.splice(0)) f(); }, 0);
  }, true);
  verbind();
})();
