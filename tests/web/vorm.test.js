// The window page's form in headless Chromium, over the stand-in service
// (tools/proefvenster) with a hard day's state (venster.js, lastig): every
// width from a phone to a wide screen, live updates that leave the focus
// and a selection alone, the keyboard paths, axe-core (WCAG 2.2 AA) on every
// tab and dialog in both schemes, and the contrast of pills, fields and
// switches. ARTEFACTEN names a folder for screenshots of every tab.
//
//   PROEFVENSTER=build/dev/tools/proefvenster/proefvenster node --test tests/web/vorm.test.js
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startBrowser, open: openIn, wacht, wachtOpMelding } = require("./hulp");
const { metVenster, zetToestand, lastig, WOORD20 } = require("./venster");

const ARTEFACTEN = process.env.ARTEFACTEN || "";
const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const TABS = ["printers", "opdrachten", "instellingen"];

let browser;
before(async () => {
  assert.ok(process.env.PROEFVENSTER, "PROEFVENSTER is not set");
  browser = await startBrowser();
});
after(async () => { if (browser) await browser.close(); });

// Counts the messages of the live stream in window.kvBerichten.
function telBerichten() {
  const Echt = window.EventSource;
  window.kvBerichten = 0;
  window.EventSource = function (adres) {
    const bron = new Echt(adres);
    bron.addEventListener("message", () => { window.kvBerichten++; });
    return bron;
  };
  window.EventSource.CLOSED = Echt.CLOSED;
}

// A page on the stand-in with the hard state shown.
async function lastigePagina(v, opties = {}) {
  const { ctx, page, log } = await openIn(browser, null, opties);
  await page.addInitScript(telBerichten);
  await page.goto(v.adres);
  await page.waitForSelector(".balk");
  await zetToestand(v, lastig);
  await wacht(page, (w) => document.body.textContent.includes(w), WOORD20);
  return { ctx, page, log };
}

// In the page: what sticks out of its box, what is cut off, and which words
// of up to 20 letters are broken over two lines. An element is held to the
// box of its nearest ancestor that has one (display: contents has none).
function gebreken() {
  const uit = [];
  const naam = (e) => e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") +
    (typeof e.className === "string" && e.className.trim() ? "." + e.className.trim().split(/\s+/).join(".") : "");
  const getoond = (e) => e.getClientRects().length > 0 && e.checkVisibility({ visibilityProperty: true });
  const wortels = [document.getElementById("app"), ...document.querySelectorAll(".sluier")];
  if (document.documentElement.scrollWidth > window.innerWidth) {
    uit.push(`de pagina is ${document.documentElement.scrollWidth} px breed in een venster van ${window.innerWidth}`);
  }
  for (const w of wortels) {
    for (const e of w.querySelectorAll("*")) {
      if ((e.closest("svg") && e.tagName.toLowerCase() !== "svg") || e.closest(".voor-lezers") || !getoond(e)) continue;
      let ouder = e.parentElement;
      while (ouder.getClientRects().length === 0) ouder = ouder.parentElement;
      const r = e.getBoundingClientRect();
      const o = ouder.getBoundingClientRect();
      if (r.left < o.left - 1 || r.right > o.right + 1 || r.top < o.top - 1 || r.bottom > o.bottom + 1) {
        uit.push(`${naam(e)} "${e.textContent.slice(0, 30)}" steekt buiten ${naam(ouder)}`);
      }
      const s = getComputedStyle(e);
      if ((s.overflowX !== "visible" && e.scrollWidth > e.clientWidth + 1) || (s.overflowY !== "visible" && e.scrollHeight > e.clientHeight + 1)) {
        uit.push(`${naam(e)} "${e.textContent.slice(0, 30)}" snijdt iets af`);
      }
    }
    const lopen = document.createTreeWalker(w, NodeFilter.SHOW_TEXT);
    const bereik = document.createRange();
    for (let t = lopen.nextNode(); t; t = lopen.nextNode()) {
      const e = t.parentElement;
      if (e.closest(".voor-lezers") || !getoond(e)) continue;
      for (const m of t.nodeValue.matchAll(/[\p{L}\p{N}]+/gu)) {
        if (m[0].length > 20) continue;
        bereik.setStart(t, m.index);
        bereik.setEnd(t, m.index + m[0].length);
        const regels = new Set([...bereik.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (regels.size > 1) uit.push(`"${m[0]}" gebroken in ${naam(e)}`);
      }
    }
  }
  return uit;
}

for (const breedte of [320, 360, 420, 560, 920, 1280, 1920]) {
  test(`op ${breedte} px staat alles binnen zijn vak en breekt geen woord tot 20 letters`, async () => metVenster(async (v) => {
    const { ctx, page } = await lastigePagina(v, { viewport: { width: breedte, height: 800 } });
    const gezien = {};
    for (const tab of TABS) {
      await page.click("#kv-tab-" + tab);
      gezien[tab] = await page.evaluate(gebreken);
    }
    // The failed jobs alone, and a dialog over them.
    await page.click("#kv-tab-opdrachten");
    await page.click("#kv-filter-mislukt");
    gezien.mislukt = await page.evaluate(gebreken);
    await page.click("#kv-alle-opnieuw");
    gezien.dialoog = await page.evaluate(gebreken);
    assert.deepEqual(gezien, { printers: [], opdrachten: [], instellingen: [], mislukt: [], dialoog: [] });
    // The names are all there, whole.
    await page.keyboard.press("Escape");
    await page.click("#kv-tab-printers");
    assert.equal(await page.locator(".rij .titel", { hasText: WOORD20 }).count(), 1);
    await ctx.close();
  }));
}

// Marks nodes in the page so that a later look can tell whether they are
// still the same ones.
test("een toestand die niet veranderde verandert niets aan de pagina, ook de hartslag niet", async () => metVenster(async (v) => {
  const { ctx, page } = await lastigePagina(v);
  await page.click("#kv-tab-opdrachten");
  const voor = await page.evaluate(() => {
    window.kvMutaties = 0;
    new MutationObserver((l) => { window.kvMutaties += l.length; })
      .observe(document.getElementById("app"), { subtree: true, childList: true, attributes: true, characterData: true });
    return window.kvBerichten;
  });
  // The same state again, as every heartbeat sends it.
  v.stuur("verander");
  await wacht(page, (n) => window.kvBerichten > n, voor);
  assert.equal(await page.evaluate(() => window.kvMutaties), 0);
  await ctx.close();
}));

test("live standen laten de focus en een selectie staan en veranderen alleen wat veranderde", async () => metVenster(async (v) => {
  const { ctx, page } = await lastigePagina(v);
  await page.click("#kv-tab-opdrachten");
  const bon = 'tr[data-sleutel="https://kaas.example#3#2026-12-02T10:00:00Z#12"]';
  // The user selects an error text to mail it, and puts the focus on a button.
  await page.evaluate((bon) => {
    const melding = document.querySelector(bon + " td:nth-child(4) .klein");
    const r = document.createRange();
    r.selectNodeContents(melding);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    document.querySelector(bon).kvZelfde = true;
    const knop = document.querySelector(bon + " td:last-child button");
    knop.kvZelfde = true;
    knop.focus();
  }, bon);
  const selectie = await page.evaluate(() => getSelection().toString());
  assert.equal(selectie, "De printer antwoordt niet op 192.0.2.40:9100.");

  // A new job comes in on top and another one is printed.
  await zetToestand(v, (s) => {
    s.opdrachten.unshift({ ...s.opdrachten[0], sleutel: "nieuw#1", document: "Verzendlabel 10241", stand: "bezig", tijd: "14:40" });
    s.opdrachten.find((o) => o.document === "Verzendlabel 10240 " + WOORD20).stand = "geprint";
  });
  await wacht(page, () => document.body.textContent.includes("Verzendlabel 10241"));
  assert.deepEqual(await page.evaluate((bon) => ({
    selectie: getSelection().toString(),
    focus: document.activeElement.textContent,
    zelfdeRij: document.querySelector(bon).kvZelfde === true,
    zelfdeKnop: document.activeElement.kvZelfde === true,
  }), bon), { selectie, focus: "Opnieuw", zelfdeRij: true, zelfdeKnop: true });
  await ctx.close();
}));

test("de tabs met het toetsenbord: pijlen, Home en End kiezen en houden de focus, Enter ook bij een nieuwe stand", async () => metVenster(async (v) => {
  const { ctx, page } = await lastigePagina(v);
  const waar = () => page.evaluate(() => ({
    focus: document.activeElement.id,
    gekozen: document.querySelector('.tab[aria-selected="true"]').id,
    paneel: document.querySelector("[role=tabpanel]").getAttribute("aria-labelledby"),
    tabstops: [...document.querySelectorAll(".tab")].filter((t) => t.tabIndex === 0).map((t) => t.id),
  }));
  const op = (id) => ({ focus: id, gekozen: id, paneel: id, tabstops: [id] });
  await page.focus("#kv-tab-printers");
  for (const [toets, naar] of [["ArrowRight", "opdrachten"], ["ArrowRight", "instellingen"], ["ArrowRight", "printers"],
    ["ArrowLeft", "instellingen"], ["Home", "printers"], ["End", "instellingen"], ["ArrowLeft", "opdrachten"]]) {
    await page.keyboard.press(toets);
    assert.deepEqual(await waar(), op("kv-tab-" + naar), toets + " naar " + naar);
  }
  await page.keyboard.press("Enter");
  const n = await page.evaluate(() => window.kvBerichten);
  await zetToestand(v, (s) => { s.computer = "Kassa voor"; });
  await wacht(page, (n) => window.kvBerichten > n, n);
  assert.deepEqual(await waar(), op("kv-tab-opdrachten"));
  // Tab leaves the tab list for the panel; Shift+Tab comes back to the chosen tab.
  await page.keyboard.press("Tab");
  assert.notEqual(await page.evaluate(() => document.activeElement.getAttribute("role")), "tab");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "kv-tab-opdrachten");
  await ctx.close();
}));

test("een knop die je met Enter indrukt houdt de focus terwijl zijn opdracht loopt en daarna", async () => metVenster(async (v) => {
  const { ctx, page } = await lastigePagina(v);
  let los;
  const gehouden = new Promise((r) => { los = r; });
  await page.route("**/api/zoek", async (r) => { await gehouden; await r.continue(); });
  await page.focus("#kv-zoek");
  await page.keyboard.press("Enter");
  await wacht(page, () => document.getElementById("kv-zoek").getAttribute("aria-disabled") === "true");
  assert.equal(await page.evaluate(() => document.activeElement.id), "kv-zoek");
  los();
  await wachtOpMelding(page, "De kavelo zoekt de printers opnieuw");
  await wacht(page, () => document.getElementById("kv-zoek").getAttribute("aria-disabled") === null);
  assert.equal(await page.evaluate(() => document.activeElement.id), "kv-zoek");
  await ctx.close();
}));

test("een dialoog houdt de focus binnen, de pagina erachter is inert, en Escape geeft de focus terug", async () => metVenster(async (v) => {
  const { ctx, page } = await lastigePagina(v);
  const knop = '[data-sleutel="cups:HP_LaserJet"] button:text-is("Proefafdruk")';
  await page.focus(knop);
  await page.keyboard.press("Enter");
  await page.waitForSelector(".dialoog");
  const focus = () => page.evaluate(() => document.activeElement.getAttribute("aria-label") || document.activeElement.textContent);
  assert.equal(await focus(), "Annuleren");
  assert.equal(await page.evaluate(() => document.getElementById("app").inert), true);
  const rond = [];
  for (const toets of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
    await page.keyboard.press(toets);
    rond.push(await focus());
  }
  assert.deepEqual(rond, ["Proefafdruk", "Sluiten", "Annuleren", "Proefafdruk", "Annuleren", "Sluiten"]);
  await page.keyboard.press("Escape");
  await page.waitForSelector(".sluier", { state: "detached" });
  assert.equal(await page.evaluate(() => document.getElementById("app").inert), false);
  assert.equal(await focus(), "Proefafdruk op HP LaserJet Pro");
  await ctx.close();
}));

// axe-core in the page: its source is evaluated through the browser's
// debugging protocol, which the page's CSP does not govern (an inline
// script would rightly be refused).
async function axe(page, wat) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE);
  const fouten = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((s) => s.id + ": " + s.nodes.map((n) => n.target.join(" ") + " (" + n.failureSummary + ")").join("; "));
  });
  return fouten.length ? { [wat]: fouten } : {};
}

async function schermafdruk(page, naam) {
  if (!ARTEFACTEN) return;
  fs.mkdirSync(ARTEFACTEN, { recursive: true });
  // The previews of the labels in the picture too.
  await page.evaluate(() => Promise.all([...document.images].map((i) => (i.complete ? null : new Promise((r) => {
    i.addEventListener("load", r, { once: true });
    i.addEventListener("error", r, { once: true });
  })))));
  await page.screenshot({ path: path.join(ARTEFACTEN, naam + ".png"), fullPage: true });
}

const DIALOGEN = [
  ["proefafdruk", '[data-sleutel="cups:HP_LaserJet"] button:text-is("Proefafdruk")'],
  ["herstellen", '[data-sleutel="cups:Oude_Zebra"] button:text-is("Herstellen")'],
  ["weghalen", '[data-sleutel="net:192.0.2.40:9100"] button[title="Weghalen"]'],
  ["alle opnieuw", "#kv-tab-opdrachten", "#kv-alle-opnieuw"],
  ["nog een keer", "#kv-tab-opdrachten", "#kv-filter-alle", 'tr:has-text("Retourlabel 311") button:text-is("Opnieuw")'],
  ["voorbeeld", "#kv-tab-opdrachten", "#kv-filter-alle", 'tr:has-text("Retourlabel 311") .voorbeeld-knop'],
  ["loskoppelen", "#kv-tab-instellingen", '.instelling[data-nummer="1"] button:text-is("Loskoppelen")'],
  ["nog een winkel", "#kv-tab-instellingen", "#kv-nog-een"],
];

for (const [schema, naam] of [["light", "licht"], ["dark", "donker"]]) {
  test(`axe-core vindt niets op elke tab, in elke dialoog en bij het koppelen, ${naam}; schermafdrukken op 420 en 1280 px`, async () => {
    let fouten = {};
    await metVenster(async (v) => {
      for (const breedte of [420, 1280]) {
        const { ctx, page } = await lastigePagina(v, { colorScheme: schema, viewport: { width: breedte, height: 800 } });
        for (const tab of TABS) {
          await page.click("#kv-tab-" + tab);
          Object.assign(fouten, await axe(page, `${tab} op ${breedte}`));
          await schermafdruk(page, `pagina-${naam}-${breedte}-${tab}`);
        }
        await page.click("#kv-tab-opdrachten");
        await page.click("#kv-filter-mislukt");
        Object.assign(fouten, await axe(page, `mislukt op ${breedte}`));
        await schermafdruk(page, `pagina-${naam}-${breedte}-mislukt`);
        if (breedte === 1280) {
          for (const [wat, ...klikken] of DIALOGEN) {
            await page.click("#kv-tab-printers");
            for (const k of klikken) await page.click(k);
            await page.waitForSelector(".dialoog");
            Object.assign(fouten, await axe(page, "dialoog " + wat));
            if (wat === "voorbeeld") await schermafdruk(page, `pagina-${naam}-${breedte}-voorbeeld`);
            await page.keyboard.press("Escape");
            await page.waitForSelector(".sluier", { state: "detached" });
          }
        }
        await ctx.close();
      }
    });
    await metVenster(async (v) => {
      const { ctx, page } = await openIn(browser, v.adres, { colorScheme: schema });
      await page.waitForSelector("form.koppelen");
      Object.assign(fouten, await axe(page, "koppelen"));
      await schermafdruk(page, `pagina-${naam}-koppelen`);
      await ctx.close();
    }, ["--leeg"]);
    assert.deepEqual(fouten, {});
  });
}

// In the page: the contrast of every pill's text on its own background,
// and of every field's edge and every switch against what lies behind it.
function contrasten() {
  const kanalen = (kleur) => {
    const c = document.createElement("canvas").getContext("2d");
    c.fillStyle = kleur;
    c.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = c.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (boven, onder) => boven.slice(0, 3).map((x, i) => x * boven[3] + onder[i] * (1 - boven[3])).concat(1);
  // The colour behind e: the backgrounds of its ancestors, laid over each other.
  const achter = (e) => {
    const lagen = [];
    for (let x = e; x; x = x.parentElement) lagen.push(kanalen(getComputedStyle(x).backgroundColor));
    return lagen.reverse().reduce((onder, laag) => over(laag, onder), [255, 255, 255, 1]);
  };
  const licht = ([r, g, b]) => {
    const l = (c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * l(r) + 0.7152 * l(g) + 0.0722 * l(b);
  };
  const verhouding = (a, b) => { const [x, y] = [licht(a), licht(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const uit = [];
  for (const p of document.querySelectorAll(".pil")) {
    const bg = over(kanalen(getComputedStyle(p).backgroundColor), achter(p.parentElement));
    uit.push(["pil " + p.textContent, verhouding(kanalen(getComputedStyle(p).color), bg), 4.5]);
  }
  for (const f of document.querySelectorAll(".veld")) {
    uit.push(["veld " + (f.id || f.placeholder), verhouding(kanalen(getComputedStyle(f).borderTopColor), achter(f.parentElement)), 3]);
  }
  for (const s of document.querySelectorAll(".schakel")) {
    uit.push(["schakel " + s.id, verhouding(over(kanalen(getComputedStyle(s).backgroundColor), achter(s.parentElement)), achter(s.parentElement)), 3]);
  }
  return uit.map(([wat, c, min]) => [wat, Math.round(c * 100) / 100, min]);
}

for (const [schema, naam] of [["light", "licht"], ["dark", "donker"]]) {
  test(`contrast, ${naam}: pillen 4,5:1, velden en schakelaars 3:1`, async () => metVenster(async (v) => {
    const { ctx, page } = await lastigePagina(v, { colorScheme: schema });
    await zetToestand(v, (s) => { s.proef = true; s.opstart = false; s.bijwerken.aan = true; });
    await wacht(page, () => /Proef/.test(document.querySelector(".balk").textContent));
    const gemeten = [];
    for (const tab of TABS) {
      await page.click("#kv-tab-" + tab);
      gemeten.push(...await page.evaluate(contrasten));
    }
    const kinds = new Set(gemeten.map(([wat]) => wat.split(" ")[0]));
    assert.deepEqual([...kinds].sort(), ["pil", "schakel", "veld"]);
    // Every colour of pill was measured: the orange "Wacht" above all.
    assert.ok(gemeten.some(([wat]) => wat.startsWith("pil Wacht: ")), JSON.stringify(gemeten));
    assert.deepEqual(gemeten.filter(([, c, min]) => c < min), []);
    await ctx.close();
  }));
}
