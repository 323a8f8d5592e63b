// The window page of the kavelo: it shows the live state of the background
// process and sends the user's actions to it, one command each.
//
// Every text that comes from the state goes into the page as text
// (textContent, text nodes), never as markup: printer names, job titles
// and shop names are input from outside.
//
// Each render builds the screen afresh as detached elements and then makes
// the page like it (maakGelijk), changing only what differs: rows are
// matched by their key, so the focus, a text selection and the scroll
// position stay where the user left them while states stream in. A message
// that equals the one before changes nothing at all.
"use strict";

// The Lucide icons the page uses, as element lists; the build fills this
// line from the pinned lucide-static package.
const ICONEN = {}; // ICONEN

const basis = location.pathname.endsWith("/") ? location.pathname : location.pathname + "/";
const SVG = "http://www.w3.org/2000/svg";

// ---- what the page holds ----
const TABS = [["printers", "Printers"], ["opdrachten", "Opdrachten"], ["instellingen", "Instellingen"]];

let stand = null;        // the last state received
let bericht = "";        // the text of the last message
let scherm = "";         // "koppel", "hoofd" or "vol" (too many windows): the screen shown
let stil = false;        // the background process has gone quiet
let versie = null;       // the version of the first message
let tab = leesTab();     // "printers", "opdrachten" or "instellingen"
let filter = "alle";     // the jobs shown: "alle" or "mislukt"
let naamBezig = null;    // a computer name being saved, shown until the state has it
const bezig = new Set(); // actions in progress, "name:key"
let dialoogWeg = null;   // closes the open dialog
const zonderVoorbeeld = new Set(); // job keys whose preview did not load: shown without one
let meldingKlok = 0;
let wijzerOmlaag = false; // a mouse button or finger is down
const naLoslaten = [];    // work put off until it is released

// Runs f now, or when the pointer is released and its click has been
// handled: the name field loses the focus on the press, and work at that
// moment could change the button the user is clicking.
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

// el("div", {class: "x", onclick: f}, "text", child, ...): strings become
// text nodes; handlers are kept as the element's on... properties, so that
// making the page alike can hand an element that stays its new handlers.
function el(tag, eigen, ...kinderen) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(eigen || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith("on")) {
      e[k] = v;
      (e.kvOp || (e.kvOp = [])).push(k);
    } else if (k === "value") {
      e.value = v;
    } else {
      e.setAttribute(k, v === true ? "" : String(v));
    }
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

// A button. A button that cannot be used now is aria-disabled rather than
// disabled: it keeps the focus of a keyboard user who just pressed it, and
// its click does nothing. While the background process is quiet every
// button that would send a command is so; eigen.lokaal marks one that only
// changes the page.
function knop(tekst, eigen, ...extra) {
  const { lokaal, uit, onclick, ...rest } = eigen || {};
  const dood = !!uit || (stil && !lokaal);
  return el("button", Object.assign({ type: "button", class: "knop" }, rest, {
    "aria-disabled": dood ? "true" : null,
    onclick: onclick && ((e) => { if (e.currentTarget.getAttribute("aria-disabled") !== "true") onclick(e); }),
  }), ...extra, tekst);
}

// A pill; while the background process is quiet every pill is neutral: what
// it said may no longer hold.
function pil(kleur, tekst) { return el("span", { class: "pil " + (stil ? "" : kleur) }, tekst); }

// A signal: its colour, an icon, its text and at most one button of its own.
function sein(kleur, naamIcoon, inhoud, extra = {}) {
  return el("div", { class: "sein " + kleur, role: kleur === "rood" ? "alert" : "status", "data-sleutel": extra.sleutel },
    icoon(naamIcoon), el("div", { class: "sein-tekst" }, inhoud),
    extra.knop ? el("div", { class: "sein-knop" }, extra.knop) : null);
}

function zonderHttps(adres) {
  return (adres || "").startsWith("https://") ? adres.slice(8) : (adres || "");
}

function aantal(n, een, meer) { return n === 1 ? "1 " + een : n + " " + meer; }

// ---- making the page like a freshly built screen ----

// The key of a node among its siblings: its data-sleutel, data-nummer or
// id; nodes without one are matched in order with nodes of their kind.
function sleutelVan(n) {
  if (n.nodeType !== 1) return "";
  if (n.hasAttribute("data-sleutel")) return "s" + n.getAttribute("data-sleutel");
  if (n.hasAttribute("data-nummer")) return "n" + n.getAttribute("data-nummer");
  return n.id ? "i" + n.id : "";
}

function zelfdeSoort(a, b) { return a.nodeType === b.nodeType && a.nodeName === b.nodeName; }

// Makes the children of ouder (in the page) like those of nieuw (detached):
// a child that stays is changed in place, never moved while the order holds,
// so neither the focus nor a selection inside it is lost.
function maakGelijk(ouder, nieuw) {
  const oude = [...ouder.childNodes];
  const metSleutel = new Map();
  const zonder = [];
  for (const o of oude) {
    const k = sleutelVan(o);
    if (!k) zonder.push(o);
    else if (!metSleutel.has(k)) metSleutel.set(k, o);
  }
  const paren = [];
  let z = 0;
  for (const n of [...nieuw.childNodes]) {
    const k = sleutelVan(n);
    let o = null;
    if (k) {
      o = metSleutel.get(k) || null;
      if (o && !zelfdeSoort(o, n)) o = null;
      if (o) metSleutel.delete(k);
    } else {
      while (z < zonder.length && !zelfdeSoort(zonder[z], n)) z++;
      if (z < zonder.length) o = zonder[z++];
    }
    paren.push([o, n]);
  }
  const blijft = new Set(paren.map(([o]) => o).filter(Boolean));
  for (const o of oude) if (!blijft.has(o)) o.remove();
  let plek = ouder.firstChild;
  for (const [o, n] of paren) {
    const doel = o || n;
    if (o) werkBij(o, n);
    if (doel === plek) plek = plek.nextSibling;
    else ouder.insertBefore(doel, plek);
  }
}

function werkBij(o, n) {
  if (o.nodeType !== 1) {
    if (o.nodeValue !== n.nodeValue) o.nodeValue = n.nodeValue;
    return;
  }
  for (const a of [...o.attributes]) if (!n.hasAttribute(a.name)) o.removeAttribute(a.name);
  for (const a of n.attributes) if (o.getAttribute(a.name) !== a.value) o.setAttribute(a.name, a.value);
  for (const h of new Set([...(o.kvOp || []), ...(n.kvOp || [])])) o[h] = n[h] || null;
  o.kvOp = n.kvOp;
  // What the user is typing stays.
  if (o.nodeName === "INPUT" && o !== document.activeElement && o.value !== n.value) o.value = n.value;
  maakGelijk(o, n);
}

// ---- commands and actions ----

async function opdracht(naam, velden) {
  let antwoord;
  try {
    antwoord = await fetch(basis + "api/" + naam, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(velden || {}),
    });
  } catch (e) {
    throw new Error("De kavelo op de achtergrond reageert niet. Probeer het opnieuw als hij weer draait.");
  }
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
let stroom = null;    // the live stream
let verbindKlok = 0;  // the next try of the page itself

function verbind() {
  clearTimeout(verbindKlok);
  if (stroom) stroom.close();
  const bron = new EventSource(basis + "api/live");
  stroom = bron;
  bron.onmessage = (e) => {
    wachtNaFout = WACHT_EERST;
    // The heartbeat, and any state like the one before: nothing to do.
    if (e.data === bericht && !stil) return;
    let s;
    try { s = JSON.parse(e.data); } catch (fout) { return; }
    bericht = e.data;
    stil = false;
    if (versie === null) versie = s.versie;
    else if (s.versie !== versie) { location.reload(); return; }
    if (naamBezig !== null && s.computer === naamBezig) naamBezig = null;
    stand = s;
    teken();
  };
  bron.onerror = () => {
    if (stand && !stil) { stil = true; teken(); }
    if (bron.readyState !== EventSource.CLOSED) return;
    bron.close();
    // Refused before the first state: all live streams are taken.
    if (!stand) toonVol();
    // A little chance in the wait, so that many pages refused together do
    // not all come back at one moment.
    verbindKlok = setTimeout(verbind, wachtNaFout * (0.75 + Math.random() / 2));
    wachtNaFout = Math.min(wachtNaFout * 2, WACHT_HOOGST);
  };
}

// The background process runs again (the window started it): the stream
// connects at once, not after the wait it had come to.
function verbindNu() {
  wachtNaFout = WACHT_EERST;
  verbind();
}

function toonVol() {
  if (scherm === "vol") return;
  scherm = "vol";
  document.getElementById("app").replaceChildren(el("div", { class: "vol" }, merk(40),
    el("h1", null, "Morvan Kavelo"),
    el("div", { class: "seinen" }, sein("oranje", "let_op", [vet("Te veel vensters open."),
      " Sluit een ander venster of tabblad van Morvan Kavelo. Dit venster probeert het zelf opnieuw en toont dan de kavelo."]))));
}

// ---- rendering ----

function teken() {
  if (!stand) return;
  const app = document.getElementById("app");
  if (!stand.gekoppeld) {
    if (scherm !== "koppel") bouwKoppelen(app);
    else verversKoppelen();
  } else {
    if (scherm !== "hoofd") {
      scherm = "hoofd";
      app.replaceChildren();
    }
    maakGelijk(app, voegToe(document.createElement("main"), [bovenbalk(), hoofdSeinen(), tabs(), tabInhoud()]));
  }
  for (const b of document.querySelectorAll(".sluier .bevestig")) {
    if (stil) b.setAttribute("aria-disabled", "true");
    else b.removeAttribute("aria-disabled");
  }
}

// ---- pairing screen ----

function koppelSeinen() {
  const s = [];
  if (stil) s.push(stilSein());
  if (stand.koppeling_weg) {
    s.push(sein("rood", "let_op", [vet(stand.weg_tekst || "De winkel kent deze computer niet meer."),
      " Koppel hem opnieuw met een nieuwe code."]));
  }
  if (stand.nog_in_morvan) {
    s.push(sein("oranje", "let_op", [vet("Losgekoppeld op deze computer."),
      " De winkel was niet bereikbaar, dus in Morvan staat deze computer nog als gekoppeld bij " +
      stand.nog_in_morvan + ", tot iemand hem daar loskoppelt."]));
  }
  if (stand.proef) {
    s.push(sein("blauw", "let_op", [vet("Dit is een proef."),
      " Deze kavelo print alleen naar proefprinters op deze computer."]));
  }
  return s;
}

// Today's jobs stay within reach when the shop has unpaired this computer.
function koppelOpdrachten() {
  const lijst = stand.opdrachten || [];
  if (lijst.length === 0) return [];
  return [sectie("Vandaag", aantal(lijst.length, "opdracht", "opdrachten") + " op deze computer"),
    el("div", { class: "lijst" }, opdrachtenTabel(lijst, false))];
}

function verversKoppelen() {
  const seinen = document.getElementById("kv-koppelseinen");
  if (seinen) maakGelijk(seinen, voegToe(document.createElement("div"), koppelSeinen()));
  const opdrachten = document.getElementById("kv-koppelopdrachten");
  if (opdrachten) maakGelijk(opdrachten, voegToe(document.createElement("div"), koppelOpdrachten()));
  const verstuur = document.getElementById("kv-koppelen");
  if (verstuur) {
    if (stil) verstuur.setAttribute("aria-disabled", "true");
    else verstuur.removeAttribute("aria-disabled");
  }
}

function bouwKoppelen(app) {
  scherm = "koppel";
  const adres = el("input", { class: "veld", id: "kv-adres", type: "text", autocomplete: "url", spellcheck: "false" });
  adres.value = stand.adres || "";
  const code = el("input", {
    class: "veld", id: "kv-code", type: "text", placeholder: "zoals 3JB6-KE8P", autocomplete: "off", spellcheck: "false",
    autocapitalize: "characters",
  });
  const naam = el("input", { class: "veld", id: "kv-computer", type: "text", maxlength: 80 });
  naam.value = stand.computer_voorstel || "";
  const fout = el("div", { class: "foutregel", id: "kv-koppelfout", role: "alert" });
  const verstuur = el("button", { type: "submit", class: "knop hoofd", id: "kv-koppelen" }, "Koppelen");
  const form = el("form", {
    class: "koppelen",
    onsubmit: async (e) => {
      e.preventDefault();
      if (isBezig("koppel:") || stil) return;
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
  el("p", { class: "zacht" }, "De code maak je in Morvan onder Instellingen › Printers › Computers › Computer koppelen. Hij is tien minuten geldig."),
  el("label", { class: "vak" }, el("span", null, "Adres van de winkel"), adres),
  el("label", { class: "vak" }, el("span", null, "Koppelcode"), code),
  el("label", { class: "vak" }, el("span", null, "Naam van deze computer"), naam),
  fout,
  verstuur,
  el("p", { class: "help" }, "De kavelo maakt zelf verbinding met Morvan. In de router of de firewall hoeft niets open."));
  app.replaceChildren(form, el("section", { class: "koppel-opdrachten", id: "kv-koppelopdrachten", "aria-label": "Opdrachten van vandaag" },
    ...koppelOpdrachten()));
  verversKoppelen();
  (adres.value ? code : adres).focus();
}

// ---- main screen ----

// The printers that need attention, and the failed jobs that nobody has
// offered again yet.
function aandacht() { return (stand.printers || []).filter((p) => p.stand === "fout" || p.stand === "let_op"); }
function mislukt() { return (stand.opdrachten || []).filter((o) => o.stand === "fout" && !o.opnieuw_gevraagd); }
function opnieuwTeDoen() { return mislukt().filter((o) => o.opnieuw); }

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
  const v = stil ? ["", "Onbekend"] : {
    verbonden: ["groen", "Verbonden"], geen: ["rood", "Niet verbonden"], module_uit: ["oranje", "Staat uit in de winkel"],
    gepauzeerd: ["oranje", "Gepauzeerd"], sleutelhanger_op_slot: ["oranje", "Sleutelhanger op slot"],
  }[stand.verbinding] || ["", "Verbinden"];
  pillen.append(pil(v[0], v[1]));
  // Connected with the shop, and still a printer that does not print.
  const a = aandacht();
  if (a.length > 0 && !stil) {
    pillen.append(pil(a.some((p) => p.stand === "fout") ? "rood" : "oranje",
      a.length === 1 ? "1 printer vraagt aandacht" : a.length + " printers vragen aandacht"));
  }
  return el("header", { class: "balk" }, merk(28),
    el("div", { class: "wie" }, el("h1", { class: "titel" }, vet(titel)), el("div", { class: "zacht klein" }, onder)),
    pillen);
}

// The window of the program (not a browser) can start the background
// process itself: it offers that to the page as the script message
// channel "kavelo", whose answer is "" when it runs, else a sentence.
function vensterKanStarten() {
  return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavelo);
}

function herstart() {
  actie("herstart:", async () => {
    const fout = await window.webkit.messageHandlers.kavelo.postMessage("start");
    if (fout) throw new Error(fout);
    verbindNu();
  }, "De kavelo op de achtergrond draait weer");
}

function stilSein() {
  if (vensterKanStarten()) {
    return sein("rood", "let_op", [vet("De kavelo op de achtergrond reageert niet."),
      " Is hij gestopt? Dit venster kan hem opnieuw starten."], {
      sleutel: "stil",
      knop: knop(isBezig("herstart:") ? "Even geduld" : "Opnieuw starten", {
        class: "knop klein hoofd", id: "kv-herstart", lokaal: true, uit: isBezig("herstart:"), onclick: herstart,
      }),
    });
  }
  return sein("rood", "let_op", [vet("De kavelo op de achtergrond reageert niet."),
    " Is hij gestopt? Open Morvan Kavelo opnieuw om hem te starten: uit het menu met programma's, of met kavelo in een terminal." +
    " Deze pagina gaat daarna vanzelf verder."], { sleutel: "stil" });
}

// The log button: it stands beside a signal whose technical detail the
// page leaves out (that detail is in the log), and in the settings.
function logboekKnop(id) {
  return knop("Logboek openen", {
    class: "knop klein", id, uit: isBezig("logboek:"),
    onclick: () => actie("logboek:", () => opdracht("logboek"), "Het logboek opent in een eigen venster"),
  });
}

const MEER_IN_LOGBOEK = "Meer staat in het logboek.";

function pauzeKnop(id) {
  return knop(stand.gepauzeerd ? "Verder gaan" : "Pauzeren", {
    class: "knop klein", id, uit: isBezig("pauze:"),
    onclick: () => {
      const aan = !stand.gepauzeerd;
      actie("pauze:", () => opdracht("pauze", { aan }), aan ? "Gepauzeerd: opdrachten wachten in Morvan" : "De kavelo print weer");
    },
  }, icoon(stand.gepauzeerd ? "verder" : "pauze"));
}

function hoofdSeinen() {
  const vak = el("div", { class: "seinen" });
  if (stil) return voegToe(vak, [stilSein()]);
  if (stand.gepauzeerd) {
    vak.append(sein("oranje", "pauze", [vet("Gepauzeerd."), " Opdrachten wachten in Morvan tot je weer verder gaat."],
      { sleutel: "pauze", knop: pauzeKnop("kv-pauze-sein") }));
  } else {
    const winkels = stand.winkels || [];
    const meer = winkels.length > 1;
    let opSlot = false;  // one keyring holds the keys of every shop: said once
    for (const w of winkels) {
      const sleutel = "winkel-" + w.nummer;
      if (w.verbinding === "sleutelhanger_op_slot") {
        if (opSlot) continue;
        opSlot = true;
        vak.append(sein("oranje", "let_op", [vet("De sleutelhanger is op slot."),
          " Ontgrendel hem om te printen. De kavelo blijft gekoppeld en kijkt elke halve minuut of hij open is."],
          { sleutel: "sleutelhanger" }));
      } else if (w.verbinding === "geen") {
        vak.append(sein("rood", "let_op", [
          vet("Geen verbinding met de winkel" + (meer ? " (" + w.naam + ")" : "") + "."),
          " De kavelo probeert het vanzelf opnieuw.",
          el("span", { class: "klein" }, (w.verbinding_tekst ? w.verbinding_tekst + " " : "") + MEER_IN_LOGBOEK)],
          { sleutel, knop: logboekKnop("kv-logboek-" + sleutel) }));
      } else if (w.verbinding === "module_uit") {
        vak.append(sein("oranje", "let_op", [
          vet("Printen via de kavelo staat uit in " + (meer ? w.naam : "deze winkel") + "."),
          " Zet het aan in Morvan onder Instellingen › Printers. De kavelo kijkt elke minuut of het aan staat."], { sleutel }));
      } else if (w.verbinding === "koppeling_weg") {
        vak.append(sein("rood", "let_op", [vet(w.naam + " kent deze computer niet meer."),
          w.weg_tekst ? " " + w.weg_tekst : "", " Koppel hem opnieuw onder Instellingen."], { sleutel }));
      }
    }
  }
  const m = mislukt();
  if (m.length > 0) {
    const bekijk = tab === "opdrachten" && filter === "mislukt" ? null : knop("Bekijken", {
      class: "knop klein", lokaal: true,
      onclick: () => { filter = "mislukt"; kiesTab("opdrachten", false); },
    });
    vak.append(sein("rood", "let_op", [vet(aantal(m.length, "opdracht", "opdrachten") + " mislukt vandaag."),
      " Ze staan onder Opdrachten."], { sleutel: "mislukt", knop: bekijk }));
  }
  return vak;
}

// The tabs as the WAI-ARIA tabs pattern: one tab stop, the arrow keys,
// Home and End choose a tab and keep the focus on it.
function tabs() {
  return el("div", { class: "tabs", role: "tablist", "aria-label": "Onderdelen" }, TABS.map(([naam, tekst]) => el("button", {
    type: "button", class: "tab", role: "tab", "aria-selected": String(tab === naam), id: "kv-tab-" + naam,
    "aria-controls": "kv-paneel", tabindex: tab === naam ? "0" : "-1",
    onclick: () => kiesTab(naam, false),
    onkeydown: (e) => tabToets(e, naam),
  }, tekst)));
}

function kiesTab(naam, focus) {
  tab = naam;
  bewaarTab(naam);
  teken();
  if (focus) document.getElementById("kv-tab-" + naam).focus();
}

function tabToets(e, naam) {
  const i = TABS.findIndex(([n]) => n === naam);
  const naar = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: TABS.length - 1 }[e.key];
  if (naar === undefined) return;
  e.preventDefault();
  kiesTab(TABS[(naar + TABS.length) % TABS.length][0], true);
}

function tabInhoud() {
  const vak = el("section", { role: "tabpanel", id: "kv-paneel", "aria-labelledby": "kv-tab-" + tab });
  if (tab === "opdrachten") return voegToe(vak, [tabOpdrachten()]);
  if (tab === "instellingen") return voegToe(vak, [tabInstellingen()]);
  return voegToe(vak, [tabPrinters()]);
}

function sectie(titel, hint, ...knoppen) {
  const hints = [hint].flat().filter(Boolean);
  const rechts = knoppen.filter(Boolean);
  return el("div", { class: "kop" },
    el("div", { class: "tekst" }, el("h2", null, titel), hints.map((h) => el("div", { class: "hint" }, h))),
    rechts.length ? el("div", { class: "kop-knoppen" }, rechts) : null);
}

// ---- tab Printers ----

function printerNaam(p) { return p.naam_in_morvan || p.naam; }

// What to do about a printer's trouble, in a short line; empty when the
// page knows no better than its state text.
function volgendeStap(tekst) {
  const t = (tekst || "").toLowerCase();
  if (/niet bereikbaar|staat uit/.test(t)) return "Zet de printer aan en kijk de kabel of het netwerk na.";
  if (/klep open/.test(t)) return "Doe de klep van de printer dicht.";
  if (/^(labels|etiketten) op$|geen labels/.test(t)) return "Leg nieuwe labels in de printer.";
  if (/^bonrol op$/.test(t)) return "Leg een nieuwe bonrol in de printer.";
  if (/^papier op$/.test(t)) return "Leg papier in de printer.";
  if (/papier vast/.test(t)) return "Haal het vastgelopen papier uit de printer.";
  if (/lint op/.test(t)) return "Leg een nieuw lint in de printer.";
  return "";
}

function tabPrinters() {
  const alle = stand.printers || [];
  const hier = alle.filter((p) => !p.rechtstreeks);
  const direct = alle.filter((p) => p.rechtstreeks);
  const gevonden = stand.gevonden || [];
  const metKruis = direct.length > 0;
  const delen = [];

  if (stand.printers_fout) {
    delen.push(el("div", { class: "seinen" }, sein(stand.printers_geladen ? "oranje" : "rood", "let_op",
      [vet("Printers zoeken lukt nu niet."), " " + stand.printers_fout + " ", el("span", { class: "klein" }, MEER_IN_LOGBOEK)],
      { sleutel: "printers-fout", knop: logboekKnop("kv-logboek-printers") })));
  }

  delen.push(sectie("Op deze computer", aantal(hier.length, "printer", "printers"),
    knop("Zoek opnieuw", {
      class: "knop klein", id: "kv-zoek", uit: isBezig("zoek:"),
      onclick: () => actie("zoek:", () => opdracht("zoek"), "De kavelo zoekt de printers opnieuw"),
    }, icoon("opnieuw"))));
  if (hier.length === 0) {
    let tekst = stand.printers_geladen ? "Op deze computer staan geen printers." : "De kavelo zoekt de printers van deze computer.";
    if (stand.printers_geladen && direct.length > 0) {
      tekst += direct.length === 1
        ? " De kavelo print rechtstreeks naar de printer hieronder."
        : " De kavelo print rechtstreeks naar de " + direct.length + " printers hieronder.";
    }
    delen.push(el("div", { class: "lijst" }, el("div", { class: "leeg-tekst" }, tekst)));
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
  if (stil) return pil("", "Onbekend");
  if (p.stand === "klaar") return pil("groen", "Klaar");
  if (p.stand === "let_op") return pil("oranje", p.stand_tekst || "Onbekend");
  if (p.stand === "fout") return pil("rood", p.stand_tekst || "Onbekend");
  return pil("", p.stand_tekst || "Onbekend");
}

function printerRij(p, metKruis) {
  const onder = p.soort === "onbekend"
    ? "papier en taal nog onbekend · " + p.verbinding
    : p.papier + " · " + p.taal + " · " + p.verbinding;
  const naam = printerNaam(p);
  let hoofdknop;
  if (p.herstel) {
    hoofdknop = knop("Herstellen", { class: "knop klein", uit: isBezig("herstel:" + p.sleutel), onclick: () => herstelDialoog(p) });
  } else if (p.proef) {
    hoofdknop = knop("Proefafdruk", {
      class: "knop klein", "aria-label": "Proefafdruk op " + naam, uit: isBezig("proef:" + p.sleutel), onclick: () => proefDialoog(p),
    });
  } else {
    hoofdknop = el("span", { class: "knop klein onzichtbaar", "aria-hidden": "true" }, "Proefafdruk");
  }
  const rechts = [standBadge(p), el("div", { class: "knop-vak" }, hoofdknop)];
  if (metKruis) {
    rechts.push(p.rechtstreeks
      ? knop("", { class: "knop klein alleen-icoon leeg", title: "Weghalen", "aria-label": "Weghalen: " + naam,
        uit: isBezig("weghalen:" + p.sleutel), onclick: () => weghaalDialoog(p) }, icoon("kruis"))
      : el("span", { class: "knop klein alleen-icoon onzichtbaar", "aria-hidden": "true" }));
  }
  const delen = [
    el("span", { class: "icoon-vak" }, icoon(SOORT_ICOON[p.soort] || "vraag")),
    el("div", { class: "tekst" },
      el("div", { class: "titel" }, naam, p.standaard ? el("span", { class: "etiket" }, "standaard") : null),
      el("div", { class: "onder" }, onder)),
    el("div", { class: "rechts" }, rechts),
  ];
  const stap = (p.stand === "fout" || p.stand === "let_op") && !stil ? volgendeStap(p.stand_tekst) : "";
  if (stap) delen.push(el("div", { class: "stap" }, stap));
  if (p.uitleg) delen.push(el("div", { class: "uitleg" }, p.uitleg));
  return el("div", { class: "rij", "data-sleutel": p.sleutel }, delen);
}

function gevondenRij(g) {
  const sleutel = "toevoegen:" + g.id;
  return el("div", { class: "rij", "data-sleutel": g.id },
    el("span", { class: "icoon-vak" }, icoon("netwerk")),
    el("div", { class: "tekst" }, el("div", { class: "titel" }, g.naam), el("div", { class: "onder" }, g.papier + " · " + g.taal + " · " + g.waar)),
    el("div", { class: "rechts" }, knop("Toevoegen", {
      class: "knop klein", "aria-label": "Toevoegen: " + (g.naam || "printer"), uit: isBezig(sleutel),
      onclick: () => actie(sleutel, () => opdracht("toevoegen", { sleutel: g.id }),
        (g.naam || "De printer") + " is toegevoegd en staat zo ook in Morvan"),
    }, icoon("plus"))));
}

// ---- tab Opdrachten ----

const STAND_WOORD = { geprint: "geprint", fout: "mislukt", wacht: "wacht", bezig: "bezig" };

function standVanOpdracht(o) {
  if (o.stand === "geprint") return [pil("groen", "Geprint")];
  if (o.stand === "wacht") {
    const reden = o.melding || "printer kan nu niet";
    const stap = volgendeStap(reden);
    return [pil("oranje", "Wacht: " + reden.toLowerCase()),
      el("div", { class: "klein zacht stap" }, (stap ? stap + " " : "") + "De opdracht print vanzelf zodra de printer terug is.")];
  }
  if (o.stand === "fout") {
    return [pil("rood", "Mislukt"), o.melding ? el("div", { class: "klein zacht" }, o.melding) : null,
      o.opnieuw_gevraagd ? el("div", { class: "klein zacht" }, "Is opnieuw gestuurd.") : null];
  }
  return [pil("blauw", "Bezig")];
}

function opnieuwKnop(o) {
  const sleutel = "opnieuw:" + o.sleutel;
  const melding = o.document && o.printer ? o.document + " gaat opnieuw naar " + o.printer : "Gaat opnieuw naar de printer";
  const stuur = () => actie(sleutel, () => opdracht("opnieuw", { sleutel: o.sleutel }), melding);
  return knop("Opnieuw", {
    class: "knop klein", uit: isBezig(sleutel),
    "aria-label": "Opnieuw: " + (o.document || "opdracht") + " van " + o.tijd,
    // A printed job asks once: another label for the same order is paper
    // and maybe a parcel too many. A failed job goes at once.
    onclick: () => (o.stand === "geprint" ? nogEenKeerDialoog(o, sleutel, stuur) : stuur()),
  });
}

function voorbeeldAdres(o) { return "api/voorbeeld?sleutel=" + encodeURIComponent(o.sleutel); }

// The first page of a job as it went to the printer, small, beside its
// document; a click or Enter opens it full size. A preview that does not
// load (missing, damaged, too large) is simply not shown.
function voorbeeldKnop(o) {
  const weg = () => { if (!zonderVoorbeeld.has(o.sleutel)) { zonderVoorbeeld.add(o.sleutel); teken(); } };
  return el("button", {
    type: "button", class: "voorbeeld-knop", "aria-label": "Voorbeeld van " + (o.document || "de opdracht"),
    "data-sleutel": "voorbeeld", onclick: () => voorbeeldDialoog(o, weg),
  }, el("img", { src: voorbeeldAdres(o), alt: "", onerror: weg }));
}

// The jobs as a table (a list of cards in a narrow window); metActies: with
// their "Opnieuw" buttons.
function opdrachtenTabel(lijst, metActies) {
  const rijen = lijst.map((o) => {
    const herkomst = (o.eigen ? "vanaf deze computer" : "door " + (o.door || "Morvan")) + (o.winkel ? " · " + o.winkel : "");
    const voorbeeld = o.voorbeeld && !zonderVoorbeeld.has(o.sleutel);
    return el("tr", { "data-sleutel": o.sleutel },
      el("td", { class: "tijd" }, o.tijd),
      el("td", { class: "document" + (voorbeeld ? " met-voorbeeld" : "") }, el("div", null, o.document),
        el("div", { class: "klein zacht" }, herkomst), voorbeeld ? voorbeeldKnop(o) : null),
      el("td", { class: "printer" }, o.printer),
      el("td", { class: "stand" }, standVanOpdracht(o)),
      el("td", { class: "acties" }, metActies && o.opnieuw ? opnieuwKnop(o) : null));
  });
  return el("table", { class: "opdrachten" },
    el("thead", null, el("tr", null, el("th", null, "Tijd"), el("th", null, "Document"), el("th", null, "Printer"),
      el("th", null, "Stand"), el("th", null, el("span", { class: "voor-lezers" }, "Acties")))),
    el("tbody", null, rijen));
}

function tabOpdrachten() {
  const lijst = stand.opdrachten || [];
  const telling = aantal(lijst.length, "opdracht", "opdrachten") + " op deze computer";
  const per = {};
  for (const o of lijst) per[o.stand] = (per[o.stand] || 0) + 1;
  const perStand = Object.entries(STAND_WOORD).filter(([s]) => per[s]).map(([s, w]) => per[s] + " " + w).join(" · ");
  const teDoen = opnieuwTeDoen();
  const delen = [sectie("Vandaag", [telling, perStand],
    teDoen.length > 0 ? knop("Alle mislukte opnieuw", {
      class: "knop klein", id: "kv-alle-opnieuw", uit: isBezig("opnieuw_mislukt:"), onclick: () => alleOpnieuwDialoog(teDoen.length),
    }, icoon("opnieuw")) : null)];
  if (lijst.length === 0) {
    delen.push(el("div", { class: "lijst" }, el("div", { class: "leeg-tekst" }, "Vandaag is er nog niets geprint.")));
    return delen;
  }
  const fout = lijst.filter((o) => o.stand === "fout");
  const filterKnop = (naam, tekst) => knop(tekst, {
    class: "knop klein filter-knop", lokaal: true, "aria-pressed": String(filter === naam), id: "kv-filter-" + naam,
    onclick: () => { filter = naam; teken(); },
  });
  delen.push(el("div", { class: "filter", role: "group", "aria-label": "Welke opdrachten" },
    filterKnop("alle", "Alle (" + lijst.length + ")"), filterKnop("mislukt", "Mislukt (" + fout.length + ")")));
  // The order stays that of the state: newest first.
  const getoond = filter === "mislukt" ? fout : lijst;
  if (getoond.length === 0) {
    delen.push(el("div", { class: "lijst" }, el("div", { class: "leeg-tekst" }, "Vandaag is er niets mislukt.")));
    return delen;
  }
  delen.push(el("div", { class: "lijst" }, opdrachtenTabel(getoond, true)));
  return delen;
}

// ---- tab Instellingen ----

function instelling(titel, hint, id, ...bediening) {
  return el("div", { class: "instelling" },
    el("div", { class: "tekst" }, el("div", { class: "titel", id }, vet(titel)), hint ? el("div", { class: "hint" }, hint) : null),
    el("div", { class: "knoppen" }, ...bediening));
}

function schakel(id, aan, uit, klik, naam) {
  return knop("", { class: "schakel", id, role: "switch", "aria-checked": String(!!aan), "aria-labelledby": naam, uit, onclick: klik });
}

const WINKEL_STAND = {
  verbonden: "verbonden", geen: "niet verbonden", module_uit: "printen staat uit in deze winkel",
  gepauzeerd: "gepauzeerd", koppeling_weg: "kent deze computer niet meer",
  sleutelhanger_op_slot: "de sleutelhanger is op slot",
};

function tabInstellingen() {
  const windows = (stand.systeem || "").startsWith("Windows");
  const rijen = [];

  const naam = el("input", {
    class: "veld veld-naam", id: "kv-naam", type: "text", maxlength: 80, "aria-label": "Naam van deze computer",
    readonly: stil, value: naamBezig !== null ? naamBezig : (stand.computer || ""),
    onkeydown: (e) => { if (e.key === "Enter") { e.preventDefault(); e.currentTarget.blur(); } },
    onblur: (e) => {
      const veld = e.currentTarget;
      naWijzer(() => {
        const nieuw = veld.value.trim();
        if (stil || nieuw === (stand.computer || "")) { teken(); return; }
        naamBezig = nieuw;
        actie("naam:", async () => {
          try {
            const j = await opdracht("naam", { naam: nieuw });
            naamBezig = j.naam || nieuw;
            if (naamBezig === stand.computer) naamBezig = null;
            return j;
          } catch (err) {
            naamBezig = null;
            throw err;
          }
        }, (j) => "Bewaard: deze computer heet nu " + (j.naam || nieuw));
      });
    },
  });
  rijen.push(instelling("Naam van deze computer", "zo heet hij in Morvan en in de printervoorkeuren", null, naam));

  const lijst = el("div", { class: "lijst" }, rijen);
  const delen = [el("div", { class: "kop" }), lijst];

  // Shops.
  const winkels = stand.winkels || [];
  delen.push(sectie("Winkels", "deze computer print voor elke winkel hieronder",
    knop("Nog een winkel koppelen", { class: "knop klein", id: "kv-nog-een", onclick: () => koppelDialoog(null) }, icoon("plus"))));
  delen.push(el("div", { class: "lijst" }, winkels.map((w) => {
    const s = "loskoppelen:" + w.nummer;
    const knoppen = w.koppeling_weg
      ? [knop("Opnieuw koppelen", { class: "knop klein hoofd", "aria-label": "Opnieuw koppelen met " + w.naam, onclick: () => koppelDialoog(w) }),
        knop("Weghalen", { class: "knop klein", "aria-label": "Weghalen: " + w.naam, uit: isBezig(s), onclick: () => loskoppelDialoog(w) })]
      : [knop("Loskoppelen", { class: "knop klein", "aria-label": "Loskoppelen van " + w.naam, uit: isBezig(s), onclick: () => loskoppelDialoog(w) })];
    return el("div", { class: "instelling", "data-nummer": w.nummer },
      el("div", { class: "tekst" }, el("div", { class: "titel" }, vet(w.naam)),
        el("div", { class: "hint" }, zonderHttps(w.adres) + " · " + (WINKEL_STAND[w.verbinding] || "verbinden"))),
      el("div", { class: "knoppen" }, knoppen));
  })));

  // The other settings.
  const overig = [];
  if (stand.opstart_kan) {
    const bij = windows ? "het aanmelden" : "het inloggen";
    overig.push(instelling(windows ? "Starten bij aanmelden" : "Starten bij inloggen", "de kavelo draait dan altijd op de achtergrond",
      "kv-opstart-titel",
      schakel("kv-opstart", stand.opstart, isBezig("opstart:"), () => {
        const aan = !stand.opstart;
        actie("opstart:", () => opdracht("opstart", { aan }),
          aan ? "De kavelo start voortaan vanzelf bij " + bij : "De kavelo start niet meer vanzelf bij " + bij);
      }, "kv-opstart-titel")));
  }

  const b = stand.bijwerken || {};
  if (b.stand === "zonder_sleutel") {
    overig.push(instelling("Versie", "Morvan Kavelo " + stand.versie + " op " + stand.systeem, null));
  } else if (KAN_NIET_BIJWERKEN[b.stand]) {
    // No switch: this program never replaces itself, and the row says why.
    overig.push(instelling("Versie", "Morvan Kavelo " + stand.versie + " op " + stand.systeem + ". " +
      KAN_NIET_BIJWERKEN[b.stand], null));
  } else {
    overig.push(instelling("Zelf bijwerken", bijwerkHint(b), "kv-bijwerken-titel",
      schakel("kv-bijwerken", b.aan, isBezig("bijwerken:") || b.stand === "bezig" || b.stand === "klaar", () => {
        const aan = !b.aan;
        actie("bijwerken:", () => opdracht("bijwerken", { aan }),
          aan ? "De kavelo werkt zichzelf voortaan bij" : "De kavelo werkt zichzelf niet meer bij");
      }, "kv-bijwerken-titel")));
  }

  overig.push(instelling("Even niet printen", "opdrachten wachten in Morvan tot je weer verder gaat", null, pauzeKnop("kv-pauze")));

  overig.push(instelling("Logboek", "wat de kavelo deed, voor als iets niet lukt", null, logboekKnop("kv-logboek")));
  delen.push(el("div", { class: "kop" }), el("div", { class: "lijst" }, overig));
  return delen;
}

// Update states of a program that cannot replace itself, and why.
const KAN_NIET_BIJWERKEN = {
  pakket: "Updates komen met de updates van het systeem.",
  geen_app: "Deze kavelo kan zichzelf niet bijwerken: hij staat niet in een app-map.",
};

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

// The elements of a dialog the focus can go to, in order.
function focusbaar(d) {
  return [...d.querySelectorAll("button, input, [href], [tabindex]")]
    .filter((e) => !e.disabled && e.getAttribute("tabindex") !== "-1" && e.getClientRects().length > 0);
}

// One dialog at a time over a veil; closed by the cross, the veil, Annuleren
// or Escape. The first footer button gets the focus, Tab and Shift+Tab go
// round inside it, and the page behind is inert until it closes; then the
// focus goes back where it was.
function dialoog(titel, inhoud, bevestig) {
  if (dialoogWeg) dialoogWeg();
  const vorige = document.activeElement;
  const app = document.getElementById("app");
  const sluier = el("div", { class: "sluier" });
  const sluit = () => {
    sluier.remove();
    document.removeEventListener("keydown", toets, true);
    app.inert = false;
    dialoogWeg = null;
    if (vorige && vorige.isConnected) vorige.focus();
  };
  // Without a confirmation the dialog only shows something: one button closes it.
  const annuleren = knop(bevestig ? "Annuleren" : "Sluiten", { lokaal: true, onclick: sluit });
  const ja = bevestig ? knop(bevestig.tekst, { class: "knop bevestig " + (bevestig.gevaar ? "gevaar" : "hoofd") }) : null;
  if (ja) ja.addEventListener("click", () => { if (ja.getAttribute("aria-disabled") !== "true") bevestig.doe(sluit, ja); });
  const d = el("div", { class: "dialoog", role: "dialog", "aria-modal": "true", "aria-labelledby": "kv-dialoogtitel" },
    el("header", null, el("h2", { id: "kv-dialoogtitel" }, titel),
      knop("", { class: "knop klein alleen-icoon leeg", title: "Sluiten", "aria-label": "Sluiten", lokaal: true, onclick: sluit }, icoon("kruis"))),
    el("div", { class: "inhoud" }, inhoud),
    el("footer", null, annuleren, ja));
  const toets = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      sluit();
    } else if (e.key === "Tab") {
      const f = focusbaar(d);
      if (f.length === 0) return;
      const binnen = d.contains(document.activeElement);
      if (e.shiftKey && (!binnen || document.activeElement === f[0])) {
        e.preventDefault();
        f[f.length - 1].focus();
      } else if (!e.shiftKey && (!binnen || document.activeElement === f[f.length - 1])) {
        e.preventDefault();
        f[0].focus();
      }
    }
  };
  sluier.addEventListener("click", (e) => { if (e.target === sluier) sluit(); });
  sluier.append(d);
  document.addEventListener("keydown", toets, true);
  document.body.append(sluier);
  app.inert = true;
  dialoogWeg = sluit;
  annuleren.focus();
  teken();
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

// A preview at twice its pixels (about the printer's dots), or as large as
// the dialog has room for, whichever is smaller; pixels stay square.
function groot(img) {
  const ruimte = img.parentElement.clientWidth;
  const k = Math.min(2, ruimte / img.naturalWidth, (window.innerHeight * 0.6) / img.naturalHeight);
  img.style.width = Math.max(1, Math.floor(img.naturalWidth * k)) + "px";
}

// A job's preview full size, with the label's size and its printer.
function voorbeeldDialoog(o, weg) {
  const onder = [o.maat, o.printer].filter(Boolean).join(" · ");
  const d = dialoog(o.document || "Voorbeeld", [
    el("figure", { class: "voorbeeld-groot" },
      el("img", { src: voorbeeldAdres(o), alt: "Voorbeeld van " + (o.document || "de opdracht"),
        onload: (e) => groot(e.currentTarget),
        onerror: () => { if (dialoogWeg) dialoogWeg(); weg(); } }),
      onder ? el("figcaption", { class: "klein zacht" }, onder) : null),
  ], null);
  d.classList.add("breed");
}

function nogEenKeerDialoog(o, sleutel, stuur) {
  dialoog("Nog een keer printen?", [
    el("p", null, (o.document || "Deze opdracht") + " is om " + o.tijd + " al geprint op " + o.printer + "." +
      " Print je hem opnieuw, dan komt hij er nog een keer uit."),
  ], { tekst: "Opnieuw printen", doe: (sluit) => { if (isBezig(sleutel)) return; sluit(); stuur(); } });
}

function alleOpnieuwDialoog(n) {
  dialoog("Alle mislukte opnieuw printen?", [
    el("p", null, (n === 1 ? "1 mislukte opdracht van vandaag gaat opnieuw naar zijn printer."
      : n + " mislukte opdrachten van vandaag gaan opnieuw naar hun printer.") +
      " Elke opdracht gaat één keer; wat al opnieuw is gestuurd, slaat de kavelo over."),
  ], bevestigActie("Alle opnieuw", false, "opnieuw_mislukt:", () => opdracht("opnieuw_mislukt"), (j) => {
    const m = j && typeof j.aantal === "number" ? j.aantal : 0;
    if (m === 0) return "Er was niets meer om opnieuw te printen";
    return m === 1 ? "1 opdracht gaat opnieuw naar de printer" : m + " opdrachten gaan opnieuw naar de printer";
  }));
}

function koppelDialoog(w) {
  const adres = el("input", { class: "veld", id: "kv-dialoog-adres", type: "text", spellcheck: "false" });
  adres.value = w ? w.adres : "";
  const code = el("input", {
    class: "veld", id: "kv-dialoog-code", type: "text", placeholder: "zoals 3JB6-KE8P", autocomplete: "off", spellcheck: "false",
    autocapitalize: "characters",
  });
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
  document.addEventListener("pointerdown", () => { wijzerOmlaag = true; }, true);
  document.addEventListener("pointerup", () => {
    wijzerOmlaag = false;
    setTimeout(() => { for (const f of naLoslaten.splice(0)) f(); }, 0);
  }, true);
  verbind();
})();
