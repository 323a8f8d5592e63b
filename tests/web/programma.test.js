// The window page in headless Chromium against the real program: "kavelo
// --map <folder> draai" with the test printer as a direct printer, a private
// cupsd (domain socket only) as the print system of this computer, and the
// test shop (tools/proefwinkel) over real HTTP on 127.0.0.1.
//
//   KAVELO=build/dev/app/kavelo/kavelo PROEFWINKEL=build/dev/tools/proefwinkel/proefwinkel \
//   PROEFPRINTER=build/dev/tools/proefprinter/proefprinter node --test tests/web/programma.test.js
//
// ARTEFACTEN names a folder for the light and dark screenshots.
"use strict";

const { test, before, after, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const zlib = require("node:zlib");
const { startBrowser, open, melding, wacht, wachtOpMelding, totDat } = require("./hulp");
const omgeving = require("./omgeving");

const ARTEFACTEN = process.env.ARTEFACTEN || "";
const XSS = "<img src=x onerror=alert(1)>";

let browser;
let o;  // the shared peers: cupsd, the test printer, the folders
before(async () => {
  o = await omgeving.Begin();
  // kwaad.test: a name of an attacker's that now resolves to this computer.
  browser = await startBrowser([], ["kwaad.test"]);
});
afterEach(async () => { if (o) await o.RuimOp(); });
after(async () => {
  if (browser) await browser.close();
  if (o) await o.Eind();
});

// A fresh program, paired through its own API with a fresh shop (or this one).
async function gekoppeld(winkel = "Proefwinkel", instellingen = {}) {
  const w = typeof winkel === "string" ? await o.Winkel(winkel) : winkel;
  const k = await o.Kavelo(instellingen);
  const j = await k.opdracht("koppel", { adres: w.api, code: w.code, naam: "Kassa proef" });
  assert.equal(j.status, 200, JSON.stringify(j));
  return { w, k };
}

test("koppelen met een foute code en daarna met de goede", async () => {
  const w = await o.Winkel("Bakkerij Jansen");
  const k = await o.Kavelo({ laatste_adres: w.api });
  const { ctx, page, log } = await open(browser, k.adres);
  await page.waitForSelector("form.koppelen");
  assert.equal(await page.locator("h1").textContent(), "Koppel deze computer met je winkel");
  assert.equal(await page.locator("#kv-koppelseinen").textContent(),
    "Dit is een proef. Deze kavelo print alleen naar proefprinters op deze computer.");
  // The last address is filled in, so the code field has the focus.
  assert.equal(await page.evaluate(() => document.activeElement.id), "kv-code");
  assert.equal(await page.inputValue("#kv-adres"), w.api);
  const voorstel = (await k.stand()).computer_voorstel;
  assert.ok(voorstel, "no name proposed for this computer");
  assert.equal(await page.inputValue("#kv-computer"), voorstel);

  // Held back a moment, so that the waiting button can be seen.
  await page.route("**/api/koppel", async (r) => { await new Promise((t) => setTimeout(t, 300)); await r.continue(); });
  await page.fill("#kv-code", "ZZZZ-ZZZZ");
  await page.click("#kv-koppelen");
  assert.equal(await page.textContent("#kv-koppelen"), "Even geduld");
  assert.equal(await page.isDisabled("#kv-koppelen"), true);
  await wacht(page, () => document.getElementById("kv-koppelfout").textContent !== "");
  assert.equal(await page.textContent("#kv-koppelfout"),
    "Deze code kent de winkel niet, of hij is al gebruikt of verlopen. Maak in Morvan een nieuwe code.");
  assert.equal(await page.textContent("#kv-koppelen"), "Koppelen");
  assert.equal(await page.isDisabled("#kv-koppelen"), false);
  assert.deepEqual(await w.computers(), []);

  await page.fill("#kv-computer", "Kassa proef");
  await page.fill("#kv-code", w.code);
  await page.click("#kv-koppelen");
  await page.waitForSelector(".balk");
  assert.equal(await melding(page).textContent(), "Gekoppeld met Bakkerij Jansen");
  assert.equal(await page.locator(".balk strong").textContent(), "Bakkerij Jansen");
  // An http:// address is shown in full.
  assert.equal(await page.locator(".balk .wie .klein").textContent(), w.api + " · deze computer heet Kassa proef");
  await wacht(page, () => [...document.querySelectorAll(".balk .pil")].map((p) => p.textContent).join(",") === "Proef,Verbonden");
  const pcs = await w.computers();
  assert.equal(pcs.length, 1);
  assert.equal(pcs[0].naam, "Kassa proef");
  assert.deepEqual(log.dialogen, []);
  await ctx.close();
});

test("printers: een naam uit de winkel met markup blijft tekst; proefafdruk, zoeken en weghalen", async () => {
  const w = await o.Winkel("Proefwinkel");
  await w.noemPrinter(o.printerSleutel, XSS);
  const { k } = await gekoppeld(w);
  const { ctx, page, log } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  const rij = page.locator(`[data-sleutel="${o.printerSleutel}"]`);
  await wacht(page, (s) => {
    const t = document.querySelector(`[data-sleutel="${s}"] .titel`);
    return t && t.textContent.startsWith("<img");
  }, o.printerSleutel);
  assert.equal(await rij.locator(".titel").textContent(), XSS);
  // Only the mark is an image: nothing of the name was parsed as markup.
  assert.equal(await page.locator("img").count(), 1);
  assert.equal(await page.locator("img.merk").count(), 1);
  // The queue of this computer, and its empty cross column beside the direct printer.
  const wachtrij = page.locator('[data-sleutel="cups:Morvan-Proef"]');
  assert.equal(await wachtrij.count(), 1);
  assert.equal(await wachtrij.locator(".alleen-icoon.onzichtbaar").count(), 1);
  assert.match(await page.locator(".kop", { hasText: "Op deze computer" }).textContent(), /1 printer/);
  assert.match(await page.locator(".kop", { hasText: "Rechtstreeks in het netwerk" }).textContent(),
    /de kavelo praat er zelf mee, niet via deze computer/);
  await wacht(page, (s) => /Klaar/.test(document.querySelector(`[data-sleutel="${s}"]`).textContent), o.printerSleutel);

  // The test print dialog, closed every way.
  const proef = rij.locator("button", { hasText: "Proefafdruk" });
  for (const sluit of ["Escape", "sluier", "kruis", "Annuleren"]) {
    await proef.click();
    await page.waitForSelector(".dialoog");
    assert.equal(await page.textContent("#kv-dialoogtitel"), "Proefafdruk op " + XSS + "?");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Annuleren");
    if (sluit === "Escape") await page.keyboard.press("Escape");
    if (sluit === "sluier") await page.mouse.click(5, 5);
    if (sluit === "kruis") await page.click('.dialoog button[aria-label="Sluiten"]');
    if (sluit === "Annuleren") await page.click(".dialoog footer button:text-is('Annuleren')");
    await page.waitForSelector(".sluier", { state: "detached" });
  }
  const banen = o.printerBanen();
  await proef.click();
  assert.equal(await page.textContent(".dialoog .inhoud"),
    "Dit print echt: één label met de naam van de printer, het papier en de tijd. Zo zie je meteen of het label recht op de rol staat." +
    "Of het gelukt is, zie je onder Opdrachten.");
  await page.click(".dialoog footer button:text-is('Proefafdruk')");
  await wachtOpMelding(page, "Proefafdruk gestuurd naar " + XSS);
  // It really reached the test printer, as a label in its language.
  await totDat(() => o.printerBanen() > banen, 15000, "the test print at the test printer");
  await page.click("#kv-tab-opdrachten");
  const eigen = page.locator("tr", { hasText: "vanaf deze computer" });
  await eigen.waitFor();
  await wacht(page, () => /Geprint/.test(document.querySelector("tbody tr").textContent), null, 15000);
  assert.match(await page.locator(".kop").first().textContent(), /1 opdracht op deze computer/);

  // A second click on "Zoek opnieuw" while the first runs does nothing.
  await page.click("#kv-tab-printers");
  let verzoeken = 0;
  await page.route("**/api/zoek", async (route) => {
    verzoeken++;
    await new Promise((r) => setTimeout(r, 500));
    await route.continue();
  });
  await page.click("#kv-zoek");
  assert.equal(await page.isDisabled("#kv-zoek"), true);
  await page.click("#kv-zoek", { force: true });
  await wachtOpMelding(page, "De kavelo zoekt de printers opnieuw");
  assert.equal(verzoeken, 1);
  assert.equal(await page.isDisabled("#kv-zoek"), false);

  // Removing the direct printer: the danger dialog, its message, the settings.
  await rij.locator('button[title="Weghalen"]').click();
  assert.equal(await page.textContent("#kv-dialoogtitel"), XSS + " weghalen?");
  assert.equal(await page.textContent(".dialoog .inhoud"),
    "De kavelo print er dan niet meer naartoe, en in Morvan staat hij niet meer bij deze computer. Is hij daar gekozen voor een document, kies dan een andere printer." +
    "Meldt hij zich in het netwerk, dan zie je hem weer onder In het netwerk gevonden.");
  await page.click(".dialoog footer button.gevaar");
  await wachtOpMelding(page, XSS + " is weggehaald");
  await rij.waitFor({ state: "detached" });
  assert.equal(await page.locator(".printers.met-kruis").count(), 0);
  assert.equal(k.instellingen().rechtstreeks, undefined);

  assert.deepEqual(log.dialogen, []);
  assert.deepEqual(log.console, []);
  assert.deepEqual(log.missend, []);
  await ctx.close();
});

test("opdrachten: een opdracht uit de winkel wordt geprint en gaat opnieuw", async () => {
  const { w, k } = await gekoppeld();
  const { ctx, page } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  await page.click("#kv-tab-opdrachten");
  assert.equal(await page.locator(".leeg-tekst").textContent(), "Vandaag is er nog niets geprint.");
  assert.match(await page.locator(".kop").first().textContent(), /0 opdrachten op deze computer/);

  const banen = o.printerBanen();
  const id = await w.zetInRij({ printer: o.printerSleutel, formaat: "zpl", document: "Pakbon 10233" },
    "^XA^FO40,40^A0N,40,40^FDPakbon 10233^FS^XZ");
  const rij = page.locator("tr", { hasText: "Pakbon 10233" });
  await rij.waitFor({ timeout: 15000 });
  await wacht(page, () => /Geprint/.test(document.querySelector("tbody tr").textContent), null, 15000);
  assert.match(await rij.textContent(), /door Proefwinkel/);
  assert.equal(o.printerBanen(), banen + 1);
  const printer = (await k.stand()).opdrachten[0].printer;

  // Printed already: the page asks once.
  await rij.locator("button", { hasText: "Opnieuw" }).click();
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Nog een keer printen?");
  assert.equal(await page.textContent(".dialoog .inhoud"),
    `Pakbon 10233 is om ${(await k.stand()).opdrachten[0].tijd} al geprint op ${printer}. Print je hem opnieuw, dan komt hij er nog een keer uit.`);
  await page.click(".dialoog footer button:text-is('Opnieuw printen')");
  await wachtOpMelding(page, "Pakbon 10233 gaat opnieuw naar " + printer);
  // The shop made the reprint, and it is printed too.
  await totDat(async () => (await w.opdracht(id)).opnieuw_als !== 0, 5000, "the reprint in the shop");
  await totDat(() => o.printerBanen() === banen + 2, 15000, "the reprint at the test printer");
  await wacht(page, () => document.querySelectorAll("tbody tr").length === 2, null, 15000);
  await ctx.close();
});

test("mislukte opdrachten: het sein, het filter en alle opnieuw bij de winkel, elk één keer", async () => {
  const { w, k } = await gekoppeld();
  const { ctx, page } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  // Announced as PDF but ZPL: refused before the printer; one good one between.
  const kapot = [];
  for (const document of ["Label kapot 1", "Label kapot 2"]) {
    kapot.push(await w.zetInRij({ printer: o.printerSleutel, formaat: "pdf", document }, "^XA^FDkapot^FS^XZ"));
  }
  const goed = await w.zetInRij({ printer: o.printerSleutel, formaat: "zpl", document: "Label goed" }, "^XA^FDgoed^FS^XZ");
  await totDat(async () => {
    const s = (await k.stand()).opdrachten ?? [];
    return s.filter((x) => x.stand === "fout").length === 2 && s.some((x) => x.stand === "geprint");
  }, 15000, "two failed, one printed");
  await wacht(page, () => /2 opdrachten mislukt vandaag\./.test(document.body.textContent));
  await page.click('.sein[data-sleutel="mislukt"] button:text-is("Bekijken")');
  assert.deepEqual(await page.locator("tbody td.document > div:first-child").allTextContents(), ["Label kapot 2", "Label kapot 1"]);

  await page.click("#kv-alle-opnieuw");
  await page.click(".dialoog footer button:text-is('Alle opnieuw')");
  await wachtOpMelding(page, "2 opdrachten gaan opnieuw naar de printer");
  for (const id of kapot) assert.notEqual((await w.opdracht(id)).opnieuw_als, 0, "no reprint of " + id);
  assert.equal((await w.opdracht(goed)).opnieuw_als, 0);
  const gevraagd = ((await k.stand()).opdrachten ?? []).filter((x) => x.opnieuw_gevraagd).map((x) => x.document);
  assert.deepEqual(gevraagd.sort(), ["Label kapot 1", "Label kapot 2"]);
  await ctx.close();
});

test("instellingen: de versie, opstarten, pauze, logboek en de naam terwijl er standen binnenkomen", async () => {
  const { w, k } = await gekoppeld();
  const { ctx, page } = await open(browser, null);
  // Counts the states the page receives.
  await page.addInitScript(() => {
    const Echt = window.EventSource;
    window.kvBerichten = 0;
    window.EventSource = function (adres) {
      const bron = new Echt(adres);
      bron.addEventListener("message", () => { window.kvBerichten++; });
      return bron;
    };
  });
  await page.goto(k.adres);
  await page.waitForSelector(".balk");
  await page.click("#kv-tab-instellingen");

  // Self-update: a build without the update key shows its version and no
  // switch (pairing starts the first check). The switch is tested against
  // the stand-in.
  const s = await k.stand();
  assert.equal(s.bijwerken.stand, "zonder_sleutel");
  const versie = page.locator(".instelling", { hasText: "Versie" });
  await versie.waitFor();
  assert.equal(await versie.locator(".hint").textContent(), "Morvan Kavelo " + s.versie + " op " + s.systeem);
  assert.equal(await page.locator("#kv-bijwerken").count(), 0);

  // Start at login: in a test folder only the unit file, nothing enabled.
  const eenheid = path.join(k.map, "LaunchAgents");
  assert.equal(await page.getAttribute("#kv-opstart", "aria-checked"), "false");
  await page.click("#kv-opstart");
  await wachtOpMelding(page, "De kavelo start voortaan vanzelf bij het inloggen");
  assert.equal(fs.readdirSync(eenheid).length, 1);
  await wacht(page, () => document.getElementById("kv-opstart").getAttribute("aria-checked") === "true");
  await page.click("#kv-opstart");
  await wachtOpMelding(page, "De kavelo start niet meer vanzelf bij het inloggen");
  assert.equal(fs.readdirSync(eenheid).length, 0);
  await wacht(page, () => document.getElementById("kv-opstart").getAttribute("aria-checked") === "false");
  assert.equal(o.geroepen("systemctl"), "");

  // Pause and go on.
  await page.click("#kv-pauze");
  await wachtOpMelding(page, "Gepauzeerd: opdrachten wachten in Morvan");
  await wacht(page, () => document.querySelector(".seinen").textContent !== "");
  assert.equal(await page.locator(".seinen .sein-tekst").first().textContent(), "Gepauzeerd. Opdrachten wachten in Morvan tot je weer verder gaat.");
  assert.equal(await page.textContent("#kv-pauze"), "Verder gaan");
  assert.equal(k.instellingen().gepauzeerd, true);
  // Going on from the signal itself.
  await page.click(".seinen #kv-pauze-sein:text-is('Verder gaan')");
  await wachtOpMelding(page, "De kavelo print weer");
  await wacht(page, () => document.getElementById("kv-pauze").textContent === "Pauzeren");
  assert.equal(k.instellingen().gepauzeerd, undefined);

  // The log, through the (recording) xdg-open.
  await page.click(".instelling button:text-is('Logboek openen')");
  await wachtOpMelding(page, "Het logboek opent in een eigen venster");
  assert.equal(o.geroepen("xdg-open"), path.join(k.map, "Logs", "kavelo.log") + "\n");

  // The name field keeps what is typed while states stream in: jobs from
  // the shop are printed meanwhile, and the field is not rebuilt.
  await page.click("#kv-naam");
  await page.fill("#kv-naam", "Kassa voor");
  const ontvangen = await page.evaluate(() => { document.getElementById("kv-naam").kvZelfde = true; return window.kvBerichten; });
  for (let i = 1; i <= 3; i++) {
    await w.zetInRij({ printer: o.printerSleutel, formaat: "zpl", document: "Label " + i }, "^XA^FDLabel^FS^XZ");
  }
  await totDat(async () => ((await k.stand()).opdrachten ?? []).filter((x) => x.stand === "geprint").length === 3, 15000, "three jobs printed");
  await wacht(page, (n) => window.kvBerichten > n, ontvangen);
  assert.equal(await page.inputValue("#kv-naam"), "Kassa voor");
  assert.equal(await page.evaluate(() => document.getElementById("kv-naam").kvZelfde), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "kv-naam");
  await page.keyboard.press("Enter");
  await wachtOpMelding(page, "Bewaard: deze computer heet nu Kassa voor");
  await wacht(page, () => /deze computer heet Kassa voor/.test(document.querySelector(".balk").textContent));
  assert.equal((await w.computers())[0].naam, "Kassa voor");

  // Leaving the field by clicking a tab saves the name and switches the tab,
  // which shows the jobs that came in meanwhile.
  await page.fill("#kv-naam", "Kassa midden");
  await page.click("#kv-tab-opdrachten");
  await wachtOpMelding(page, "Bewaard: deze computer heet nu Kassa midden");
  assert.equal(await page.getAttribute("#kv-tab-opdrachten", "aria-selected"), "true");
  assert.match(await page.locator(".kop").first().textContent(), /3 opdrachten op deze computer/);
  assert.equal((await w.computers())[0].naam, "Kassa midden");
  await ctx.close();
});

test("winkels: nog een winkel koppelen, opnieuw koppelen als hij de computer niet meer kent, loskoppelen", async () => {
  const { w: a, k } = await gekoppeld("Bakkerij Jansen");
  const b = await o.Winkel("Kaas.example");
  const { ctx, page } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  await page.click("#kv-tab-instellingen");

  await page.click("#kv-nog-een");
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Nog een winkel koppelen");
  assert.equal(await page.textContent(".dialoog .inhoud p"),
    "Deze computer print dan ook voor die winkel. De printers zijn dezelfde; in elke winkel kies je zelf welke printer waarvoor is." +
    " De code maak je in Morvan onder Instellingen › Printers › Computers › Computer koppelen.");
  await page.fill("#kv-dialoog-adres", b.api);
  await page.fill("#kv-dialoog-code", "ZZZZ-ZZZZ");
  await page.click(".dialoog footer button:text-is('Koppelen')");
  await wacht(page, () => document.querySelector(".dialoog .foutregel").textContent !== "");
  assert.equal(await page.textContent(".dialoog .foutregel"),
    "Deze code kent de winkel niet, of hij is al gebruikt of verlopen. Maak in Morvan een nieuwe code.");
  await page.fill("#kv-dialoog-code", b.code);
  await page.click(".dialoog footer button:text-is('Koppelen')");
  await wachtOpMelding(page, "Gekoppeld met Kaas.example");
  assert.equal(await page.locator(".dialoog").count(), 0);
  await wacht(page, () => /^2 winkels · deze computer heet Kassa proef$/.test(document.querySelector(".balk .wie .klein").textContent));
  const eerste = (await b.computers())[0];
  assert.equal(eerste.naam, "Kassa proef");

  // The second shop forgets this computer; a job wakes its poll, and the
  // program learns it when it fetches the content.
  await b.beheer("POST", "ontkoppelen?computer=" + eerste.id);
  await b.zetInRij({ printer: o.printerSleutel, formaat: "zpl", computer: eerste.id }, "^XA^XZ");
  const tweede = page.locator('.instelling[data-nummer="2"]');
  await tweede.locator("button", { hasText: "Opnieuw koppelen" }).waitFor({ timeout: 15000 });
  assert.equal(await tweede.locator(".hint").textContent(), b.api + " · kent deze computer niet meer");
  assert.equal(await page.locator(".sein.rood").first().textContent(),
    "Kaas.example kent deze computer niet meer. Deze computer is in Morvan losgekoppeld. Koppel hem opnieuw onder Instellingen.");
  assert.equal(await tweede.locator("button", { hasText: "Weghalen" }).count(), 1);

  await tweede.locator("button", { hasText: "Opnieuw koppelen" }).click();
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Opnieuw koppelen");
  assert.equal(await page.textContent(".dialoog .inhoud p"),
    "Maak in Morvan een nieuwe code en typ hem hieronder. De code maak je in Morvan onder Instellingen › Printers › Computers › Computer koppelen.");
  assert.equal(await page.inputValue("#kv-dialoog-adres"), b.api);
  await page.fill("#kv-dialoog-code", await b.nieuweCode());
  await page.click(".dialoog footer button:text-is('Koppelen')");
  await wachtOpMelding(page, "Gekoppeld met Kaas.example");
  await tweede.locator("button", { hasText: "Loskoppelen" }).waitFor();
  assert.equal(await page.locator(".sein.rood").count(), 0);

  await tweede.locator("button", { hasText: "Loskoppelen" }).click();
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Loskoppelen van Kaas.example?");
  assert.equal(await page.textContent(".dialoog .inhoud"),
    "De kavelo krijgt dan geen opdrachten meer van Kaas.example, en de sleutel voor die winkel wordt gewist. De andere winkels gaan gewoon door." +
    " Wil je weer printen, dan koppel je opnieuw met een nieuwe code." +
    "In Morvan staat deze computer daarna op niet verbonden; daar haal je hem weg.");
  await page.click(".dialoog footer button.gevaar");
  await wachtOpMelding(page, "Losgekoppeld van Kaas.example");
  await tweede.waitFor({ state: "detached" });
  const pcs = await b.computers();
  assert.equal(pcs.length, 2);
  assert.ok(pcs.every((c) => c.ontkoppeld), JSON.stringify(pcs));
  // The bar shows the shop that is left, not the last address (Kaas.example's).
  assert.equal((await k.stand()).adres, b.api);
  await wacht(page, (t) => document.querySelector(".balk .wie .klein").textContent === t, a.api + " · deze computer heet Kassa proef");
  await ctx.close();
});

test("rood als het programma gedood wordt, weer weg als het terug is; een nieuwe versie laadt de pagina opnieuw", async () => {
  const { k } = await gekoppeld();
  const { ctx, page } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  await page.evaluate(() => { window.oudePagina = true; });

  await k.stop("SIGKILL");
  await wacht(page, () => /De kavelo op de achtergrond reageert niet\./.test(document.body.textContent));
  assert.equal(await page.locator(".sein.rood").first().textContent(),
    "De kavelo op de achtergrond reageert niet. Is hij gestopt? Open Morvan Kavelo opnieuw om hem te starten:" +
    " uit het menu met programma's, of met kavelo in een terminal. Deze pagina gaat daarna vanzelf verder.");
  // What cannot work now is grey and does nothing: no green "Verbonden",
  // no "Klaar", and a click sends no command (it could only fail).
  const grijs = () => page.evaluate(() => ({
    pillen: [...document.querySelectorAll("#app .pil")].map((p) => p.className + ":" + p.textContent),
    knoppen: [...document.querySelectorAll("#app button:not(.tab)")].filter((b) => b.getAttribute("aria-disabled") !== "true").map((b) => b.textContent),
  }));
  assert.deepEqual(await grijs(), {
    pillen: ["pil :Proef", "pil :Onbekend", "pil :Onbekend", "pil :Onbekend"], knoppen: [],
  });
  const verzoeken = [];
  page.on("request", (r) => { if (r.url().includes("/api/") && !r.url().endsWith("/api/live")) verzoeken.push(r.url()); });
  await page.click("#kv-zoek", { force: true });
  await page.click("#kv-tab-instellingen");
  await page.click("#kv-pauze", { force: true });
  assert.deepEqual(verzoeken, []);
  assert.equal(await page.locator(".melding").count(), 0);
  // Same folder: same port and token, so the page's address holds; its
  // stream reconnects by itself.
  const oud = k.adres;
  await k.start();
  assert.equal(k.adres, oud);
  await wacht(page, () => !/reageert niet/.test(document.body.textContent), null, 15000);
  assert.equal(await page.evaluate(() => window.oudePagina), true, "the page was loaded again");
  assert.equal(await page.getAttribute("#kv-pauze", "aria-disabled"), null);
  await wacht(page, () => document.querySelector(".balk .pil:not(.blauw)").textContent === "Verbonden");

  // After an update the program that comes back has another version: the
  // page loads itself again, from that program.
  await k.stop("SIGTERM");
  const geladen = page.waitForEvent("load", { timeout: 15000 });
  await k.start(o.nieuweVersie());
  await geladen;
  await page.waitForSelector(".balk");
  assert.equal(await page.evaluate(() => window.oudePagina), undefined);
  assert.equal((await k.stand()).versie, omgeving.NIEUWE_VERSIE);
  await ctx.close();
});

// In the program's own window the page can have the background process
// started again: the window offers the script message channel "kavelo"
// (tests/venster tests the window's side); here a stand-in for it starts
// the real program again. Its answer "" means it runs, a sentence that it
// does not.
test("in het venster van het programma: opnieuw starten als de kavelo op de achtergrond weg is", async () => {
  const { k } = await gekoppeld();
  const { ctx, page, log } = await open(browser, null);
  const gevraagd = [];
  let lukt = false;
  await page.exposeFunction("kvVensterStart", async (vraag) => {
    gevraagd.push(vraag);
    if (!lukt) return "De kavelo op de achtergrond start niet. Meer staat in het logboek.";
    await k.start();
    return "";
  });
  await page.addInitScript(() => {
    window.webkit = { messageHandlers: { kavelo: { postMessage: (m) => window.kvVensterStart(m) } } };
  });
  await page.goto(k.adres);
  await page.waitForSelector(".balk");
  assert.equal(await page.locator("#kv-herstart").count(), 0, "nothing to start while it runs");

  await k.stop("SIGKILL");
  await wacht(page, () => /De kavelo op de achtergrond reageert niet\./.test(document.body.textContent));
  assert.equal(await page.locator(".sein.rood").first().textContent(),
    "De kavelo op de achtergrond reageert niet. Is hij gestopt? Dit venster kan hem opnieuw starten.Opnieuw starten");
  // It does not start: the window's sentence, in red; the offer stays.
  await page.click("#kv-herstart");
  await wacht(page, () => document.querySelector(".melding.fout") !== null);
  assert.equal(await page.textContent(".melding.fout"), "De kavelo op de achtergrond start niet. Meer staat in het logboek.");
  assert.equal(await page.getAttribute("#kv-herstart", "aria-disabled"), null);

  // It starts: the page is with the program again at once.
  lukt = true;
  await page.click("#kv-herstart");
  await wachtOpMelding(page, "De kavelo op de achtergrond draait weer", 20000);
  await wacht(page, () => !/reageert niet/.test(document.body.textContent));
  await wacht(page, () => document.querySelector(".balk .pil:not(.blauw)").textContent === "Verbonden", null, 15000);
  assert.deepEqual(gevraagd, ["start", "start"]);
  assert.equal((await k.stand()).gekoppeld, true);
  assert.deepEqual(log.dialogen, []);
  await ctx.close();
});

test("een vijandige pagina krijgt niets gedaan: no-cors, formulieren, text/plain, een baken en DNS-rebinding", async () => {
  const { w, k } = await gekoppeld();
  const voor = { stand: await k.stand(), instellingen: fs.readFileSync(path.join(k.map, "instellingen.json"), "utf8") };
  const api = k.adres + "api/";
  const kwaad = http.createServer((q, r) => {
    r.setHeader("Content-Type", "text/html; charset=utf-8");
    r.end(omgeving.VijandigePagina(api, [["pauze", { aan: true }], ["naam", { naam: "Gekaapt" }], ["loskoppelen", { nummer: 1 }]]));
  });
  await new Promise((r) => kwaad.listen(0, "127.0.0.1", r));
  try {
    const { ctx, page } = await open(browser, null);
    const antwoorden = [];
    ctx.on("response", (r) => { if (r.url().startsWith(k.adres)) antwoorden.push(r.request().method() + " " + r.status()); });
    await page.goto(`http://127.0.0.1:${kwaad.address().port}/`);
    const uitkomst = await page.evaluate(() => window.pogingen);
    await totDat(() => antwoorden.length >= 15, 5000, "the hostile requests at the window server");
    await page.waitForTimeout(300);
    // Every request that got through the browser was refused by the server;
    // the one that needs a preflight never left the browser.
    assert.ok(antwoorden.every((a) => /^(POST 403|OPTIONS 405)$/.test(a)), antwoorden.join(", "));
    assert.ok(uitkomst.every((u) => u === "opaque" || u === "geweigerd"), JSON.stringify(uitkomst));
    assert.ok(uitkomst.includes("geweigerd"));

    // DNS rebinding: a name of the attacker's that now resolves to this
    // computer. The server refuses the name at once, and what a script of
    // that origin then sends (same-origin, so no CORS stands in its way) is
    // refused as well.
    const poort = new URL(k.adres).port;
    const pad = new URL(k.adres).pathname;
    const { ctx: ctx2, page: page2 } = await open(browser, null);
    const eerste = await page2.goto(`http://kwaad.test:${poort}${pad}`);
    assert.equal(eerste.status(), 403);
    assert.equal(await eerste.text(), "niet voor dit adres\n");
    const pogingen = await page2.evaluate(async (pad) => Promise.all([
      fetch(pad + "api/pauze", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"aan":true}' }),
      fetch(pad + "api/stand"),
    ].map((p) => p.then(async (a) => a.status + " " + (await a.text())))), pad);
    assert.deepEqual(pogingen, ["403 niet voor dit adres\n", "403 niet voor dit adres\n"]);
    await ctx2.close();
    await ctx.close();

    const na = await k.stand();
    assert.equal(na.gepauzeerd, false, "a hostile page paused printing");
    assert.equal(na.computer, voor.stand.computer);
    assert.deepEqual(na.winkels.map((x) => x.nummer), voor.stand.winkels.map((x) => x.nummer));
    assert.equal(fs.readFileSync(path.join(k.map, "instellingen.json"), "utf8"), voor.instellingen);
    assert.equal((await w.computers())[0].ontkoppeld, false);
  } finally {
    kwaad.close();
  }
});

test("de CSP houdt een ingevoegd inline script en een inline handler tegen, en meldt het", async () => {
  const { k } = await gekoppeld();
  const { ctx, page, log } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  const uitkomst = await page.evaluate(async () => {
    const schendingen = [];
    document.addEventListener("securitypolicyviolation", (e) => schendingen.push(e.violatedDirective));
    const s = document.createElement("script");
    s.textContent = "window.geraakt = 1; alert('inline');";
    document.body.append(s);
    const b = document.createElement("button");
    b.setAttribute("onclick", "window.geraakt = 2");
    document.body.append(b);
    b.click();
    const plaatje = document.createElement("img");
    plaatje.src = "http://127.0.0.1:9/p.png";
    document.body.append(plaatje);
    await new Promise((r) => setTimeout(r, 200));
    return { geraakt: window.geraakt, schendingen };
  });
  assert.equal(uitkomst.geraakt, undefined);
  assert.ok(uitkomst.schendingen.includes("script-src-elem"), JSON.stringify(uitkomst.schendingen));
  assert.ok(uitkomst.schendingen.includes("script-src-attr"), JSON.stringify(uitkomst.schendingen));
  assert.ok(uitkomst.schendingen.includes("img-src"), JSON.stringify(uitkomst.schendingen));
  assert.deepEqual(log.dialogen, []);
  assert.ok(log.console.some((r) => /Content Security Policy/.test(r)), log.console.join("\n"));
  await ctx.close();
});

// English words and the words of a transport, a print system or a library,
// which a technical detail would bring into a Dutch window.
const ENGELS = [/fail/i, /error/i, /refused/i, /timeout/i, /timed out/i, /couldn['’]?t/i, /scheduler/i, /dial (tcp|unix)/i,
  /connection/i, /connect:/i, /exit status/i, /not running/i, /no such file/i, /unable/i, /invalid/i, /denied/i,
  /unreachable/i, /not found/i, /unavailable/i, /internal server/i, /\bHTTP\b/, /\b(Get|Post|Put) "/, /lpstat/i,
  /\bcurl\b/i, /pdfium/i, /spng/i, /errno/i, /\bport \d+/i];

// Every text of the page a user can read: what is shown, and the names,
// titles and placeholders of its elements.
async function allesOpDePagina(page) {
  return page.evaluate(() => {
    const uit = [document.title, document.body.innerText];
    for (const e of document.querySelectorAll("[title],[aria-label],[placeholder],[alt]")) {
      for (const a of ["title", "aria-label", "placeholder", "alt"]) if (e.getAttribute(a)) uit.push(e.getAttribute(a));
    }
    return uit.join("\n");
  });
}

async function geenEngels(page, waar) {
  const tekst = await allesOpDePagina(page);
  const gevonden = ENGELS.filter((p) => p.test(tekst)).map((p) => {
    const i = tekst.search(p);
    return p + " in «" + tekst.slice(Math.max(0, i - 60), i + 60).replace(/\n/g, " ⏎ ") + "»";
  });
  assert.deepEqual(gevonden, [], waar);
}

test("met een dode winkel, zonder printsysteem en met mislukte opdrachten is elke tekst Nederlands", async () => {
  const w = await o.Winkel("Proefwinkel");
  const k = await o.Kavelo({
    rechtstreeks: [
      { adres: `socket://127.0.0.1:${o.printerPoort}`, naam: "Labels balie", taal: "zpl", soort: "label",
        breedte_mm: 62, hoogte_mm: 29, dpi: 203 },
      // Nobody listens there: the printer is not reachable.
      { adres: "socket://127.0.0.1:9", naam: "Labels magazijn", taal: "zpl", soort: "label",
        breedte_mm: 62, hoogte_mm: 29, dpi: 203 },
    ],
  }, { CUPS_SERVER: path.join(o.wortel, "geen-cups.sock") });
  const j = await k.opdracht("koppel", { adres: w.api, code: w.code, naam: "Kassa proef" });
  assert.equal(j.status, 200, JSON.stringify(j));
  const { ctx, page, log } = await open(browser, k.adres);
  await page.waitForSelector(".balk");

  // Jobs that fail in every way the program itself finds out about. They
  // wait in the shop while printing is paused, so that the shop's fault
  // can be set for the one it is meant for.
  assert.equal((await k.opdracht("pauze", { aan: true })).status, 200);
  await w.zetInRij({ printer: o.printerSleutel, formaat: "pdf", document: "Geen pdf" }, "^XA^FDgeen pdf^FS^XZ");
  await w.zetInRij({ printer: o.printerSleutel, formaat: "pdf", document: "Kapotte pdf" }, "%PDF-1.4 kapot");
  await w.zetInRij({ printer: o.printerSleutel, formaat: "png", document: "Kapot plaatje" },
    Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), Buffer.from("geen plaatje")]));
  const weg = await w.zetInRij({ printer: o.printerSleutel, formaat: "zpl", document: "Niet op te halen" }, "^XA^XZ");
  await w.beheer("POST", "storingen", JSON.stringify({ eindpunt: "inhoud", opdracht: weg, status: 500, aantal: 1 }));
  await w.zetInRij({ printer: "net:127.0.0.1:9", formaat: "zpl", document: "Wacht op de printer" }, "^XA^XZ");
  assert.equal((await k.opdracht("pauze", { aan: false })).status, 200);
  await totDat(async () => {
    const s = (await k.stand()).opdrachten ?? [];
    return s.filter((x) => x.stand === "fout").length === 4 && s.some((x) => x.stand === "wacht");
  }, 20000, "four failed and one waiting");
  // The shop got the same sentences as the page.
  const meldingen = ((await k.stand()).opdrachten ?? []).map((x) => x.melding).filter(Boolean);
  for (const m of meldingen) assert.ok(!ENGELS.some((p) => p.test(m)), m);

  // Then the shop goes away.
  await new Promise((r) => { w.kind.once("exit", r); w.kind.kill("SIGKILL"); });
  await wacht(page, () => /Geen verbinding met de winkel\./.test(document.body.textContent), null, 15000);
  await wacht(page, () => /Printers zoeken lukt nu niet\./.test(document.body.textContent), null, 15000);
  for (const tab of ["printers", "opdrachten", "instellingen"]) {
    await page.click("#kv-tab-" + tab);
    await geenEngels(page, "tab " + tab);
  }
  await page.click("#kv-tab-opdrachten");
  await page.click("#kv-filter-mislukt");
  await geenEngels(page, "the failed jobs");
  // What a click while the shop is gone answers.
  await page.locator('td.acties button:text-is("Opnieuw")').first().click();
  await wacht(page, () => document.querySelector(".melding.fout") !== null, null, 15000);
  await geenEngels(page, "after Opnieuw without a shop");
  // The detail is in the log, one click away from the signal.
  const knop = page.locator('.sein[data-sleutel="winkel-1"] button:text-is("Logboek openen")');
  assert.equal(await knop.count(), 1);
  await knop.click();
  await wachtOpMelding(page, "Het logboek opent in een eigen venster");
  assert.ok(o.geroepen("xdg-open").endsWith(path.join(k.map, "Logs", "kavelo.log") + "\n"), o.geroepen("xdg-open"));
  const logboek = k.log();
  assert.match(logboek, /Couldn't connect to server|Failed to connect/);
  assert.match(logboek, /lpstat zegt/);
  assert.match(logboek, /pdfium/);

  // The background process stops: what the page says then.
  await k.stop("SIGKILL");
  await wacht(page, () => /reageert niet/.test(document.body.textContent));
  await page.click("#kv-tab-instellingen");
  await page.click("#kv-pauze", { force: true });
  await geenEngels(page, "with the background process gone");
  assert.deepEqual(log.dialogen, []);
  await ctx.close();

  // Pairing with a shop that is not there.
  const nieuw = await o.Kavelo({ laatste_adres: "http://127.0.0.1:9" }, { CUPS_SERVER: path.join(o.wortel, "geen-cups.sock") });
  const { ctx: ctx2, page: koppel } = await open(browser, nieuw.adres);
  await koppel.waitForSelector("form.koppelen");
  await koppel.fill("#kv-code", "ZZZZ-ZZZZ");
  await koppel.click("#kv-koppelen");
  await wacht(koppel, () => document.getElementById("kv-koppelfout").textContent !== "", null, 15000);
  await geenEngels(koppel, "pairing with a dead shop");
  await ctx2.close();
});

// A greyscale PNG of breedte × hoogte pixels, black where zwart(x, y).
function maakPng(breedte, hoogte, zwart) {
  const rijen = Buffer.alloc((breedte + 1) * hoogte);
  for (let y = 0; y < hoogte; y++) {
    for (let x = 0; x < breedte; x++) rijen[y * (breedte + 1) + 1 + x] = zwart(x, y) ? 0 : 255;
  }
  const stuk = (soort, data) => {
    const lengte = Buffer.alloc(4);
    lengte.writeUInt32BE(data.length);
    const inhoud = Buffer.concat([Buffer.from(soort, "latin1"), data]);
    const som = Buffer.alloc(4);
    som.writeUInt32BE(zlib.crc32(inhoud));
    return Buffer.concat([lengte, inhoud, som]);
  };
  const kop = Buffer.alloc(13);
  kop.writeUInt32BE(breedte, 0);
  kop.writeUInt32BE(hoogte, 4);
  kop[8] = 8;  // 8 bits of grey
  return Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), stuk("IHDR", kop),
    stuk("IDAT", zlib.deflateSync(rijen)), stuk("IEND", Buffer.alloc(0))]);
}

// A shipping label of 62 × 29 mm at 203 dpi: lines of "text" and a bar code.
const LABEL = maakPng(496, 232, (x, y) =>
  (x < 6 || y < 6 || x >= 490 || y >= 226) ||
  (x >= 24 && y >= 24 && y < 100 && (y - 24) % 19 < 11 && x < 120 + ((y * 37) % 300)) ||
  (x >= 24 && x < 472 && y >= 120 && y < 206 && Math.floor((x - 24) / 3) % ((x >> 5) % 3 + 2) === 0));

// PNG files as black (1) and white (0) pixels, decoded by the browser.
async function pixels(browser, pngs) {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  const uit = await page.evaluate(async (lijst) => Promise.all(lijst.map(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const zwart = [];
    for (let i = 0; i < d.length; i += 4) zwart.push(d[i] < 128 ? 1 : 0);
    return { breedte: c.width, hoogte: c.height, zwart };
  })), pngs.map((p) => p.toString("base64")));
  await ctx.close();
  return uit;
}

// The reduction of a page to at most 240 pixels wide, by nearest neighbour,
// as the program makes its previews.
function verklein({ breedte, hoogte, zwart }) {
  const b = Math.min(breedte, 240);
  const h = breedte > 240 ? Math.max(1, Math.floor((hoogte * 240 * 2 + breedte) / (2 * breedte))) : hoogte;
  const uit = [];
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < b; x++) {
      uit.push(zwart[Math.floor((2 * y + 1) * hoogte / (2 * h)) * breedte + Math.floor((2 * x + 1) * breedte / (2 * b))]);
    }
  }
  return { breedte: b, hoogte: h, zwart: uit };
}

test("voorbeelden: het eerste blad van elk label zoals de printer het kreeg, groot met zijn maat, en niets bij een kapot of een pad", async () => {
  const { w, k } = await gekoppeld();
  const { ctx, page, log } = await open(browser, k.adres);
  await page.waitForSelector(".balk");
  await page.click("#kv-tab-opdrachten");
  const voor = o.printerBanen();
  await w.zetInRij({ printer: o.printerSleutel, formaat: "png", document: "Verzendlabel 10240" }, LABEL);
  await w.zetInRij({ printer: o.printerSleutel, formaat: "zpl", document: "Al in Zebra-taal" }, "^XA^FDzpl^FS^XZ");
  await totDat(() => o.printerBanen() === voor + 2, 15000, "both jobs at the test printer");
  const s = await totDat(async () => {
    const t = await k.stand();
    return (t.opdrachten ?? []).filter((x) => x.stand === "geprint").length === 2 && t;
  }, 15000, "both printed");
  const label = s.opdrachten.find((x) => x.document === "Verzendlabel 10240");
  const zpl = s.opdrachten.find((x) => x.document === "Al in Zebra-taal");
  await totDat(async () => ((await k.stand()).opdrachten ?? []).find((x) => x.sleutel === label.sleutel).voorbeeld,
    10000, "the preview in the state");
  assert.equal((await k.stand()).opdrachten.find((x) => x.sleutel === label.sleutel).maat, "62 × 29 mm");
  assert.equal((await k.stand()).opdrachten.find((x) => x.sleutel === zpl.sleutel).voorbeeld, false,
    "ZPL as it came is not drawn by the program");

  // The thumbnail beside the document, loaded.
  const rij = page.locator(`tr[data-sleutel="${label.sleutel}"]`);
  await wacht(page, (sl) => {
    const img = document.querySelector(`tr[data-sleutel="${CSS.escape(sl)}"] .voorbeeld-knop img`);
    return img && img.complete && img.naturalWidth > 0;
  }, label.sleutel, 10000);
  assert.equal(await page.locator(`tr[data-sleutel="${zpl.sleutel}"] .voorbeeld-knop`).count(), 0);

  // Pixel for pixel what the test printer received, reduced as said.
  const adres = k.adres + "api/voorbeeld?sleutel=" + encodeURIComponent(label.sleutel);
  const antwoord = await fetch(adres);
  assert.equal(antwoord.status, 200);
  assert.equal(antwoord.headers.get("content-type"), "image/png");
  assert.equal(antwoord.headers.get("cache-control"), "no-store");
  assert.equal(antwoord.headers.get("x-content-type-options"), "nosniff");
  assert.match(antwoord.headers.get("content-security-policy"), /^default-src 'self'; img-src 'self';/);
  const voorbeeld = Buffer.from(await antwoord.arrayBuffer());
  // The job the program drew is a ZPL graphic (^GF); the test printer keeps
  // the first page of each job it got as PNG beside it.
  const getekend = fs.readdirSync(o.banen).filter((n) => /^opdracht-\d+\.bin$/.test(n)).sort()
    .filter((n) => fs.readFileSync(path.join(o.banen, n), "latin1").includes("^GF"));
  const gekregen = fs.readFileSync(path.join(o.banen, getekend[getekend.length - 1].replace(".bin", "-1.png")));
  const [v, p] = await pixels(browser, [voorbeeld, gekregen]);
  assert.deepEqual([p.breedte, p.hoogte], [496, 232], "the label as the printer printed it");
  const verwacht = verklein(p);
  assert.deepEqual([v.breedte, v.hoogte], [verwacht.breedte, verwacht.hoogte]);
  let anders = 0;
  for (let i = 0; i < v.zwart.length; i++) anders += v.zwart[i] !== verwacht.zwart[i];
  assert.equal(anders, 0, "pixels that differ from the printer's");
  assert.ok(v.zwart.reduce((a, b) => a + b, 0) > 1000, "a label with something on it");

  // A click, or Enter on the thumbnail, opens it full size with the label's
  // size and the printer; Escape gives the focus back.
  await rij.locator(".voorbeeld-knop").click();
  await page.waitForSelector(".dialoog .voorbeeld-groot img");
  await wacht(page, () => document.querySelector(".voorbeeld-groot img").naturalWidth === 240);
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Verzendlabel 10240");
  assert.equal(await page.textContent(".voorbeeld-groot figcaption"), "62 × 29 mm · Labels balie");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".sluier", { state: "detached" });
  await rij.locator(".voorbeeld-knop").focus();
  await page.keyboard.press("Enter");
  await page.waitForSelector(".dialoog .voorbeeld-groot");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".sluier", { state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement.className), "voorbeeld-knop");

  // Labels carry addresses: this user's only.
  const map = path.join(k.map, "voorbeelden");
  const naam = crypto.createHash("sha256").update(label.sleutel).digest("hex").slice(0, 32) + ".png";
  assert.equal(fs.statSync(map).mode & 0o777, 0o700);
  assert.equal(fs.statSync(path.join(map, naam)).mode & 0o777, 0o600);
  assert.deepEqual(fs.readFileSync(path.join(map, naam)), voorbeeld);

  // The key chooses the file, never a path from the request.
  for (const pad of ["api/voorbeeld?sleutel=" + encodeURIComponent("../instellingen.json"),
    "api/voorbeeld?sleutel=" + encodeURIComponent(path.join(map, naam)), "api/voorbeeld?sleutel=" + naam,
    "api/voorbeeld/" + naam, "api/voorbeeld/%2e%2e/%2e%2e/instellingen.json", "voorbeelden/" + naam]) {
    const r = await fetch(k.adres + pad);
    assert.equal(r.status, 404, pad);
    assert.equal(await r.text(), "niet gevonden\n", pad);
  }
  await ctx.close();

  // Damaged on disk: no image, and no error either.
  const bytes = fs.readFileSync(path.join(map, naam));
  bytes[bytes.length - 20] ^= 0x55;
  fs.writeFileSync(path.join(map, naam), bytes);
  const { ctx: ctx2, page: page2, log: log2 } = await open(browser, k.adres);
  await page2.waitForSelector(".balk");
  await page2.click("#kv-tab-opdrachten");
  await page2.locator(`tr[data-sleutel="${label.sleutel}"]`).waitFor();
  await wacht(page2, (sl) => document.querySelector(`tr[data-sleutel="${CSS.escape(sl)}"] .voorbeeld-knop`) === null,
    label.sleutel);
  assert.equal(await page2.locator(".melding").count(), 0);
  assert.equal(await page2.locator("td.document.met-voorbeeld").count(), 0);
  assert.ok(log2.missend.every((a) => a.includes("api/voorbeeld")), log2.missend.join(", "));
  assert.match(k.log(), /een voorbeeld is niet te tonen/);
  assert.deepEqual(log.dialogen, []);
  await ctx2.close();
});

test("licht en donker, met schermafdrukken", async () => {
  const { w, k } = await gekoppeld();
  await w.zetInRij({ printer: o.printerSleutel, formaat: "zpl", document: "Pakbon 10234" }, "^XA^FDPakbon^FS^XZ");
  await w.zetInRij({ printer: o.printerSleutel, formaat: "png", document: "Verzendlabel 10235" }, LABEL);
  await w.zetInRij({ printer: o.printerSleutel, formaat: "pdf", document: "Label kapot" }, "^XA^FDkapot^FS^XZ");
  await totDat(async () => {
    const s = (await k.stand()).opdrachten ?? [];
    return s.filter((x) => x.stand === "geprint").length === 2 && s.some((x) => x.voorbeeld) && s.some((x) => x.stand === "fout");
  }, 15000, "two jobs printed, one with a preview, and one failed");
  for (const [schema, naam] of [["light", "licht"], ["dark", "donker"]]) {
    const { ctx, page } = await open(browser, k.adres, { colorScheme: schema });
    await page.waitForSelector(".balk");
    const achtergrond = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(achtergrond, schema === "light" ? "rgb(255, 255, 255)" : "rgb(22, 25, 32)");
    const letter = await page.evaluate(async () => { await document.fonts.ready; return document.fonts.check("14px Inter"); });
    assert.equal(letter, true);
    if (ARTEFACTEN) {
      fs.mkdirSync(ARTEFACTEN, { recursive: true });
      await page.screenshot({ path: path.join(ARTEFACTEN, `programma-${naam}-printers.png`), fullPage: true });
      await page.click("#kv-tab-opdrachten");
      await wacht(page, () => [...document.querySelectorAll(".voorbeeld-knop img")].some((i) => i.complete && i.naturalWidth > 0));
      await page.screenshot({ path: path.join(ARTEFACTEN, `programma-${naam}-opdrachten.png`), fullPage: true });
      await page.click(".voorbeeld-knop");
      await page.waitForSelector(".dialoog .voorbeeld-groot img");
      await wacht(page, () => document.querySelector(".voorbeeld-groot img").naturalWidth > 0);
      await page.screenshot({ path: path.join(ARTEFACTEN, `programma-${naam}-voorbeeld.png`) });
      await page.keyboard.press("Escape");
      await page.click("#kv-tab-instellingen");
      await page.screenshot({ path: path.join(ARTEFACTEN, `programma-${naam}-instellingen.png`), fullPage: true });
    }
    await ctx.close();
  }
  // Forced light wins over a dark system, and forced dark over a light one.
  for (const [thema, schema, kleur] of [["licht", "dark", "rgb(255, 255, 255)"], ["donker", "light", "rgb(22, 25, 32)"]]) {
    const { ctx, page } = await open(browser, k.adres + "?thema=" + thema, { colorScheme: schema });
    await page.waitForSelector(".balk");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), kleur);
    await ctx.close();
  }
});
