// Browser tests of the window page: Debian's Chromium, headless, driven by
// playwright-core, against the real window server over a stand-in service
// (tools/proefvenster), for the states that the real program does not reach
// on this computer: several shops of which one is unreachable, printers of
// every kind, a queue to repair and a printer found in the network. What the
// real program shows is tested in programma.test.js.
//
//   PROEFVENSTER=build/dev/tools/proefvenster/proefvenster node --test tests/web/pagina.test.js
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const http = require("node:http");
const { startBrowser, open: openIn, wacht, wachtOpMelding, totDat } = require("./hulp");
const { startVenster, stopVenster, metVenster, zetToestand, lastig } = require("./venster");

const PROGRAMMA = process.env.PROEFVENSTER;

let browser;
before(async () => {
  assert.ok(PROGRAMMA, "PROEFVENSTER is not set");
  browser = await startBrowser();
});
after(async () => { if (browser) await browser.close(); });

function open(adres, opties) { return openIn(browser, adres, opties); }

test("de pagina tekent de toestand van twee winkels en printers van elke soort", async () => {
  const v = await startVenster();
  try {
    const { ctx, page, log } = await open(v.adres);
    await page.waitForSelector(".balk");

    assert.deepEqual(log.dialogen, []);

    assert.equal(await page.locator(".balk strong").textContent(), "Bakkerij Jansen en kaas.example");
    assert.match(await page.locator(".balk").textContent(), /2 winkels · deze computer heet Kassa achter/);
    assert.match(await page.locator(".sein.rood").first().textContent(),
      /^Geen verbinding met de winkel \(kaas\.example\)\. De kavelo probeert het vanzelf opnieuw\./);
    // One direct printer: every row has the cross column, the queue rows an empty one.
    assert.equal(await page.locator(".printers.met-kruis").count(), 2);
    assert.equal(await page.locator('[data-sleutel="cups:HP_LaserJet"] .alleen-icoon.onzichtbaar').count(), 1);
    assert.equal(await page.locator('[data-sleutel="net:192.0.2.40:9100"] button[title="Weghalen"]').count(), 1);
    assert.match(await page.locator('[data-sleutel="cups:Oude_Zebra"]').textContent(), /papier en taal nog onbekend · /);

    await page.click("#kv-tab-opdrachten");
    assert.match(await page.locator("tr", { hasText: "Pakbon 10233" }).textContent(), /Wacht: printer kan nu niet/);
    assert.match(await page.locator(".kop").first().textContent(), /4 opdrachten op deze computer/);

    // Every file the page asks for is there, its icon too.
    assert.deepEqual(log.console, []);
    assert.deepEqual(log.missend, []);
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("herstellen van een wachtrij en toevoegen van een gevonden printer, met hun dialoog en meldingen", async () => {
  const v = await startVenster();
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    const oud = page.locator('[data-sleutel="cups:Oude_Zebra"]');
    assert.match(await oud.locator(".uitleg").textContent(), /^Deze wachtrij stuurt ruwe data naar poort 631/);
    await oud.locator("button", { hasText: "Herstellen" }).click();
    assert.equal(await page.textContent("#kv-dialoogtitel"), "Oude Zebra herstellen");
    assert.equal(await page.textContent(".dialoog .inhoud"),
      "Deze printer krijgt nu ruwe data op poort 631. Dat is de poort voor gewoon netwerkprinten, dus zo komt er waarschijnlijk niets uit." +
      "De kavelo vraagt de printer eerst zelf wat hij is en wat hij kan lezen; dat print niets. Daarna print hij er rechtstreeks naartoe. De wachtrij op deze computer blijft zoals hij is.");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Annuleren");
    await page.route("**/api/herstel", async (r) => { await new Promise((t) => setTimeout(t, 300)); await r.continue(); });
    await page.click(".dialoog footer button:text-is('Herstellen')");
    await wachtOpMelding(page, "De kavelo vraagt Oude Zebra wat hij is");
    await wachtOpMelding(page, "Oude Zebra is hersteld: de kavelo print er nu rechtstreeks naartoe");
    // Repaired: a direct printer now, and removing it says the queue comes back.
    await page.locator('.printers.met-kruis [data-sleutel="cups:Oude_Zebra"] button[title="Weghalen"]').click();
    assert.equal(await page.textContent("#kv-dialoogtitel"), "Oude Zebra weghalen?");
    assert.equal(await page.textContent(".dialoog .inhoud"),
      "De kavelo print dan weer via de wachtrij op deze computer, en die werkt waarschijnlijk niet.");
    await page.keyboard.press("Escape");

    const gevonden = page.locator(".lijst.gevonden .rij", { hasText: "TSC TE210" });
    assert.equal(await gevonden.locator(".onder").textContent(), "labels · TSC-taal (TSPL) · 192.0.2.51");
    assert.match(await page.locator(".kop", { hasText: "In het netwerk gevonden" }).textContent(), /nog niet op deze computer/);
    await gevonden.locator("button", { hasText: "Toevoegen" }).click();
    await wachtOpMelding(page, "TSC TE210 is toegevoegd en staat zo ook in Morvan");
    await page.waitForSelector(".lijst.gevonden", { state: "detached" });
    assert.equal(await page.locator('[data-sleutel="net:192.0.2.51:9100"] .titel').textContent(), "TSC TE210");
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("zelf bijwerken: de schakelaar, zijn uitleg en meldingen", async () => {
  const v = await startVenster();
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    await page.click("#kv-tab-instellingen");
    const rij = page.locator(".instelling", { hasText: "Zelf bijwerken" });
    assert.equal(await page.getAttribute("#kv-bijwerken", "aria-checked"), "true");
    assert.match(await rij.locator(".hint").textContent(), /^versie \S+, de nieuwste; alleen een versie die door Morvan is ondertekend$/);
    await page.click("#kv-bijwerken");
    await wachtOpMelding(page, "De kavelo werkt zichzelf niet meer bij");
    await wacht(page, () => document.getElementById("kv-bijwerken").getAttribute("aria-checked") === "false");
    assert.match(await rij.locator(".hint").textContent(), /^versie \S+; de kavelo blijft zoals hij is$/);
    await page.click("#kv-bijwerken");
    await wachtOpMelding(page, "De kavelo werkt zichzelf voortaan bij");
    await wacht(page, () => document.getElementById("kv-bijwerken").getAttribute("aria-checked") === "true");
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("zelf bijwerken dat niet kan: de versie en waarom, zonder schakelaar", async () => {
  await metVenster(async (v) => {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    await page.click("#kv-tab-instellingen");
    await page.waitForSelector("#kv-bijwerken");
    for (const [woord, waarom] of [
      ["pakket", "Updates komen met de updates van het systeem."],
      ["geen_app", "Deze kavelo kan zichzelf niet bijwerken: hij staat niet in een app-map."],
    ]) {
      await zetToestand(v, (s) => { s.bijwerken = { aan: true, stand: woord, nieuw: "", tekst: "" }; });
      await page.waitForSelector("#kv-bijwerken", { state: "detached" });
      const rij = page.locator(".instelling", { hasText: "Versie" });
      assert.match(await rij.locator(".hint").textContent(),
        new RegExp("^Morvan Kavelo \\S+ op .+\\. " + waarom.replace(/[.:]/g, "\\$&") + "$"), woord);
      assert.equal(await page.locator(".instelling", { hasText: "Zelf bijwerken" }).count(), 0, woord);
      // Back to a state that can update: the switch returns.
      await zetToestand(v, (s) => { s.bijwerken = { aan: true, stand: "nieuwste", nieuw: "", tekst: "" }; });
      await page.waitForSelector("#kv-bijwerken");
    }
    await ctx.close();
  });
});

// A live stream held open from outside the browser, as another tab would;
// resolves once its first event came.
function houdStroom(adres) {
  return new Promise((klaar, mis) => {
    const q = http.get(adres + "api/live", { agent: false }, (r) => {
      if (r.statusCode !== 200) return mis(new Error("api/live gaf " + r.statusCode));
      r.once("data", () => klaar(q));
    });
    q.on("error", mis);
  });
}

test("een pagina boven het aantal live stromen probeert het met groeiende tussenpozen opnieuw en komt dan binnen", async () => {
  const v = await startVenster();
  const stromen = [];
  try {
    // Every place for a live stream taken (the server keeps 32).
    for (let i = 0; i < 32; i++) stromen.push(await houdStroom(v.adres));
    const { ctx, page } = await open(null);
    const pogingen = [];  // when the page asked for the stream
    const antwoorden = [];
    page.on("request", (r) => { if (r.url().endsWith("/api/live")) pogingen.push(Date.now()); });
    page.on("response", (r) => { if (r.url().endsWith("/api/live")) antwoorden.push(r.status()); });
    await page.goto(v.adres);
    // The browser's event-stream client gives up after a 503; the page
    // itself tries again.
    await totDat(() => antwoorden.length >= 3, 20000, "three tries of the live stream");
    assert.deepEqual(antwoorden.slice(0, 3), [503, 503, 503]);
    // Not at once, and longer each time: the page waits at least 0.75 s
    // and then 1.5 s before it asks again (a slow machine only makes the
    // pauses longer).
    assert.ok(pogingen[1] - pogingen[0] >= 700, `${pogingen[1] - pogingen[0]} ms`);
    assert.ok(pogingen[2] - pogingen[1] >= 1400, `${pogingen[2] - pogingen[1]} ms`);
    assert.equal(await page.locator(".balk").count(), 0);
    // Not a white page: the page says why it waits.
    assert.equal(await page.locator(".sein").textContent(),
      "Te veel vensters open. Sluit een ander venster of tabblad van Morvan Kavelo. Dit venster probeert het zelf opnieuw en toont dan de kavelo.");

    // A place comes free: the page gets its stream and shows the state.
    stromen.shift().destroy();
    await page.waitForSelector(".balk", { timeout: 30000 });
    assert.equal(antwoorden[antwoorden.length - 1], 200);
    await ctx.close();
  } finally {
    for (const q of stromen) q.destroy();
    await stopVenster(v);
  }
});

// Records the text of every message the page shows, in window.kvMeldingen.
function houdMeldingenBij() {
  window.kvMeldingen = [];
  new MutationObserver((lijst) => {
    for (const m of lijst) {
      for (const n of m.addedNodes) {
        if (n.classList && n.classList.contains("melding")) window.kvMeldingen.push(n.textContent);
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

// Opens a dialog, lets the thing it is about disappear from the state (as
// when another window or the shop got there first), waits until the page
// shows that, and confirms.
async function naVerdwijnen(page, v, { open, verander, weg, bevestig }) {
  await open();
  await page.waitForSelector(".dialoog");
  await zetToestand(v, verander);
  await page.waitForSelector(weg, { state: "detached" });
  await page.click(bevestig);
}

const zonderPrinter = (sleutel) => (s) => { s.printers = s.printers.filter((p) => p.sleutel !== sleutel); };
const BON = "net:192.0.2.40:9100";
const ZEBRA = "cups:Oude_Zebra";

const MISLUKT = [
  {
    naam: "proefafdruk op een printer die intussen weg is",
    doe: (page, v) => naVerdwijnen(page, v, {
      open: () => page.locator(`[data-sleutel="${BON}"] button`, { hasText: "Proefafdruk" }).click(),
      verander: zonderPrinter(BON), weg: `[data-sleutel="${BON}"]`,
      bevestig: ".dialoog footer button:text-is('Proefafdruk')",
    }),
    meldingen: ["Deze printer staat niet op deze computer."],
  },
  {
    // The failure replaces the message that the repair began with.
    naam: "herstellen van een wachtrij die intussen weg is",
    doe: (page, v) => naVerdwijnen(page, v, {
      open: () => page.locator(`[data-sleutel="${ZEBRA}"] button`, { hasText: "Herstellen" }).click(),
      verander: zonderPrinter(ZEBRA), weg: `[data-sleutel="${ZEBRA}"]`,
      bevestig: ".dialoog footer button:text-is('Herstellen')",
    }),
    meldingen: ["De kavelo vraagt Oude Zebra wat hij is", "Deze printer staat niet op deze computer."],
  },
  {
    naam: "weghalen van een printer die intussen weg is",
    doe: (page, v) => naVerdwijnen(page, v, {
      open: () => page.locator(`[data-sleutel="${BON}"] button[title="Weghalen"]`).click(),
      verander: zonderPrinter(BON), weg: `[data-sleutel="${BON}"]`,
      bevestig: ".dialoog footer button.gevaar",
    }),
    meldingen: ["Deze printer staat er niet meer."],
  },
  {
    naam: "loskoppelen van een winkel die intussen weg is",
    doe: async (page, v) => {
      await page.click("#kv-tab-instellingen");
      await naVerdwijnen(page, v, {
        open: () => page.locator('.instelling[data-nummer="2"] button', { hasText: "Loskoppelen" }).click(),
        verander: (s) => { s.winkels = s.winkels.filter((w) => w.nummer !== 2); },
        weg: '.instelling[data-nummer="2"]',
        bevestig: ".dialoog footer button.gevaar",
      });
    },
    meldingen: ["Deze winkel staat niet (meer) op deze computer."],
  },
  {
    // The field shows the computer's name again afterwards.
    naam: "een lege naam voor de computer",
    doe: async (page) => {
      await page.click("#kv-tab-instellingen");
      await page.fill("#kv-naam", "");
      await page.keyboard.press("Enter");
    },
    meldingen: ["Een naam heeft 1 tot 80 tekens."],
    daarna: async (page) => assert.equal(await page.inputValue("#kv-naam"), "Kassa achter"),
  },
  {
    // The background process went away between the last state and the click.
    naam: "geen antwoord van de achtergrond",
    doe: async (page) => {
      await page.route("**/api/pauze", (r) => r.abort("connectionrefused"));
      await page.click("#kv-tab-instellingen");
      await page.click("#kv-pauze");
    },
    meldingen: ["De kavelo op de achtergrond reageert niet. Probeer het opnieuw als hij weer draait."],
  },
  {
    naam: "een antwoord zonder fout erin",
    doe: async (page) => {
      await page.route("**/api/pauze", (r) => r.fulfill({ status: 502, contentType: "text/plain", body: "Bad Gateway\n" }));
      await page.click("#kv-tab-instellingen");
      await page.click("#kv-pauze");
    },
    meldingen: ["Dat lukte niet."],
  },
];

for (const geval of MISLUKT) {
  test("een opdracht die mislukt toont wat de dienst zegt, in rood: " + geval.naam, async () => metVenster(async (v) => {
    const { ctx, page, log } = await open(null);
    await page.addInitScript(houdMeldingenBij);
    await page.goto(v.adres);
    await page.waitForSelector(".balk");
    await geval.doe(page, v);
    const laatste = geval.meldingen[geval.meldingen.length - 1];
    await wachtOpMelding(page, laatste);
    assert.deepEqual(await page.evaluate(() => window.kvMeldingen), geval.meldingen);
    const m = page.locator(".melding");
    assert.equal(await m.count(), 1);
    assert.equal(await m.getAttribute("role"), "alert");
    assert.equal(await m.evaluate((e) => getComputedStyle(e).backgroundColor), "rgb(208, 59, 59)");
    if (geval.daarna) await geval.daarna(page);
    assert.deepEqual(log.console.filter((r) => !/Failed to load resource/.test(r)), []);
    await ctx.close();
  }));
}

test("meldingen: goed blijft 2,6 s, fout 6 s, en een nieuwe vervangt de oude met haar eigen tijd", async () => metVenster(async (v) => {
  const { ctx, page } = await open(null);
  await ctx.clock.install();
  await page.goto(v.adres);
  await page.waitForSelector(".balk");
  await page.click("#kv-tab-instellingen");
  await ctx.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  const er = () => page.locator(".melding").allTextContents();

  await page.click("#kv-pauze");
  await wachtOpMelding(page, "Gepauzeerd: opdrachten wachten in Morvan");
  await ctx.clock.runFor(2500);
  assert.deepEqual(await er(), ["Gepauzeerd: opdrachten wachten in Morvan"]);
  await ctx.clock.runFor(200);
  assert.deepEqual(await er(), []);

  // A failure 2 s after a success: the success's end does not take it away.
  await wacht(page, () => document.getElementById("kv-pauze").textContent === "Verder gaan");
  await page.click("#kv-pauze");
  await wachtOpMelding(page, "De kavelo print weer");
  await ctx.clock.runFor(2000);
  await page.fill("#kv-naam", "");
  await page.keyboard.press("Enter");
  await wachtOpMelding(page, "Een naam heeft 1 tot 80 tekens.");
  assert.deepEqual(await er(), ["Een naam heeft 1 tot 80 tekens."]);
  await ctx.clock.runFor(5800);
  assert.deepEqual(await er(), ["Een naam heeft 1 tot 80 tekens."]);
  await ctx.clock.runFor(400);
  assert.deepEqual(await er(), []);
  await ctx.close();
}));

const ADRESSEN = [
  {
    // The last address (for pairing again) is that of the shop unpaired
    // before; the bar shows the shop that is left.
    naam: "één winkel op https, het laatste adres van een andere",
    verander: (s) => { s.winkels = s.winkels.slice(0, 1); s.adres = "https://kaas.example"; },
    balk: "bakkerij-jansen.example · deze computer heet Kassa adres",
    rijen: ["bakkerij-jansen.example · verbonden"],
  },
  {
    naam: "één winkel op http",
    verander: (s) => {
      s.winkels = [{ ...s.winkels[0], adres: "http://bakkerij-jansen.example:8080" }];
      s.adres = s.winkels[0].adres;
    },
    balk: "http://bakkerij-jansen.example:8080 · deze computer heet Kassa adres",
    rijen: ["http://bakkerij-jansen.example:8080 · verbonden"],
  },
  {
    naam: "twee winkels op https",
    verander: () => {},
    balk: "2 winkels · deze computer heet Kassa adres",
    rijen: ["bakkerij-jansen.example · verbonden", "kaas.example · niet verbonden"],
  },
];

test("een sleutelhanger op slot: gekoppeld, één oranje sein, in de balk en bij elke winkel", async () => metVenster(async (v) => {
  const { ctx, page } = await open(v.adres);
  await page.waitForSelector(".balk");
  const tekst = "De sleutelhanger is op slot. Ontgrendel hem om te printen.";
  await zetToestand(v, (s) => {
    for (const w of s.winkels) Object.assign(w, { verbinding: "sleutelhanger_op_slot", verbinding_tekst: tekst });
    Object.assign(s, { verbinding: "sleutelhanger_op_slot", verbinding_tekst: s.winkels[0].naam + ": " + tekst });
  });
  await wacht(page, () => /Sleutelhanger op slot/.test(document.querySelector(".balk .pillen").textContent));
  assert.equal(await page.locator(".balk .pil.oranje").textContent(), "Sleutelhanger op slot");
  // The main screen stays, with one signal for the one keyring of both
  // shops (beside the stand-in's failed job), and nothing says that a shop
  // forgot this computer.
  const seinen = (await page.locator(".seinen .sein").allTextContents()).filter((t) => !/mislukt vandaag/.test(t));
  assert.deepEqual(seinen, [
    "De sleutelhanger is op slot. Ontgrendel hem om te printen. De kavelo blijft gekoppeld en kijkt elke halve minuut of hij open is.",
  ]);
  assert.equal(await page.locator(".seinen .sein.oranje").count(), 1);
  assert.doesNotMatch(await page.textContent("body"), /kent deze computer niet meer|Koppel deze computer met je winkel/);
  await page.click("#kv-tab-instellingen");
  assert.deepEqual(await page.locator(".instelling[data-nummer] .hint").allTextContents(),
    ["bakkerij-jansen.example · de sleutelhanger is op slot", "kaas.example · de sleutelhanger is op slot"]);
  assert.deepEqual(await page.locator(".instelling[data-nummer] .knoppen").allTextContents(), ["Loskoppelen", "Loskoppelen"]);
  await ctx.close();
}));

for (const geval of ADRESSEN) {
  test("het adres van een winkel: zonder https://, ander schema voluit: " + geval.naam, async () => metVenster(async (v) => {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    // The new name shows that the page has the new state.
    await zetToestand(v, (s) => { geval.verander(s); s.computer = "Kassa adres"; });
    await wacht(page, () => / heet Kassa adres$/.test(document.querySelector(".balk .wie .klein").textContent));
    assert.equal(await page.locator(".balk .wie .klein").textContent(), geval.balk);
    await page.click("#kv-tab-instellingen");
    assert.deepEqual(await page.locator(".instelling[data-nummer] .hint").allTextContents(), geval.rijen);
    await ctx.close();
  }));
}

// The chosen tab, read back from the page: which tab is selected and what
// its panel shows.
async function gekozenTab(page) {
  const tab = await page.evaluate(() => document.querySelector('.tab[aria-selected="true"]').id.replace("kv-tab-", ""));
  assert.equal(await page.getAttribute("[role=tabpanel]", "aria-labelledby"), "kv-tab-" + tab);
  return tab;
}

const TABBLADEN = [
  { naam: "de gekozen tab blijft na herladen", kies: "instellingen", naHerladen: "instellingen", bewaard: { "kv-tab": "instellingen" } },
  {
    naam: "een onbekende bewaarde tab", vooraf: "kapot",
    kies: "opdrachten", naHerladen: "opdrachten", bewaard: { "kv-tab": "opdrachten" },
  },
  {
    // As a browser that refuses the page its storage.
    naam: "zonder local storage",
    init: () => Object.defineProperty(window, "localStorage", {
      configurable: true, get() { throw new DOMException("Access is denied for this document.", "SecurityError"); },
    }),
    kies: "opdrachten", naHerladen: "printers",
  },
  {
    naam: "bewaren lukt niet",
    init: () => { Storage.prototype.setItem = () => { throw new DOMException("vol", "QuotaExceededError"); }; },
    kies: "opdrachten", naHerladen: "printers", bewaard: {},
  },
];

for (const geval of TABBLADEN) {
  test("de tab in local storage: " + geval.naam, async () => metVenster(async (v) => {
    const vooraf = geval.vooraf && {
      storageState: { cookies: [], origins: [{ origin: new URL(v.adres).origin, localStorage: [{ name: "kv-tab", value: geval.vooraf }] }] },
    };
    const { ctx, page, log } = await open(null, vooraf);
    if (geval.init) await page.addInitScript(geval.init);
    await page.goto(v.adres);
    await page.waitForSelector(".balk");
    assert.equal(await gekozenTab(page), "printers");
    await page.click("#kv-tab-" + geval.kies);
    assert.equal(await gekozenTab(page), geval.kies);
    await page.reload();
    await page.waitForSelector(".balk");
    assert.equal(await gekozenTab(page), geval.naHerladen);
    if (geval.bewaard) {
      // Nothing but the tab is kept.
      const opslag = await page.evaluate(() => ({
        lokaal: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
        sessie: sessionStorage.length, koekjes: document.cookie,
        }));
        assert.deepEqual(opslag, { lokaal: geval.bewaard, sessie: 0, koekjes: "" });
      }
      assert.deepEqual(log.console.filter((r) => !/Failed to load resource: .* 404/.test(r)), []);
      await ctx.close();
  }));
}

test("mislukte opdrachten: een sein op elke tab, tellingen per stand, het filter Mislukt en alle opnieuw na één vraag", async () => metVenster(async (v) => {
  const { ctx, page } = await open(v.adres);
  await page.waitForSelector(".balk");
  const s = await zetToestand(v, lastig);
  await wacht(page, () => /4 opdrachten mislukt vandaag\./.test(document.body.textContent));
  // On every tab; its button leads to them.
  for (const tab of ["printers", "instellingen", "opdrachten"]) {
    await page.click("#kv-tab-" + tab);
    assert.equal(await page.locator('.sein[data-sleutel="mislukt"] .sein-tekst').textContent(),
      "4 opdrachten mislukt vandaag. Ze staan onder Opdrachten.");
  }
  assert.deepEqual(await page.locator(".kop").first().locator(".hint").allTextContents(),
    ["12 opdrachten op deze computer", "4 geprint · 5 mislukt · 2 wacht · 1 bezig"]);
  await page.click("#kv-tab-printers");
  await page.click('.sein[data-sleutel="mislukt"] button:text-is("Bekijken")');
  assert.equal(await page.getAttribute("#kv-tab-opdrachten", "aria-selected"), "true");
  assert.equal(await page.getAttribute("#kv-filter-mislukt", "aria-pressed"), "true");
  // Only the failed ones, newest first as the state has them.
  const fout = s.opdrachten.filter((o) => o.stand === "fout").map((o) => o.sleutel);
  assert.deepEqual(await page.locator("tbody tr").evaluateAll((r) => r.map((x) => x.dataset.sleutel)), fout);
  assert.equal(await page.locator('.sein[data-sleutel="mislukt"] button').count(), 0);

  // All of them again: one question, one command; the one already offered
  // again and the one that cannot go again are left.
  const verzoeken = [];
  page.on("request", (r) => { if (r.url().endsWith("/api/opnieuw_mislukt")) verzoeken.push(r.postData()); });
  await page.click("#kv-alle-opnieuw");
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Alle mislukte opnieuw printen?");
  assert.equal(await page.textContent(".dialoog .inhoud"),
    "3 mislukte opdrachten van vandaag gaan opnieuw naar hun printer. Elke opdracht gaat één keer; wat al opnieuw is gestuurd, slaat de kavelo over.");
  await page.click(".dialoog footer button:text-is('Alle opnieuw')");
  await wachtOpMelding(page, "3 opdrachten gaan opnieuw naar de printer");
  assert.deepEqual(verzoeken, ["{}"]);
  await wacht(page, () => /1 opdracht mislukt vandaag\./.test(document.body.textContent));
  assert.equal(await page.locator("#kv-alle-opnieuw").count(), 0);
  assert.equal(await page.locator("tr", { hasText: "Is opnieuw gestuurd." }).count(), 4);
  await ctx.close();
}));

test("opnieuw: een geprinte opdracht vraagt het één keer, een mislukte niet; elke knop noemt zijn opdracht", async () => metVenster(async (v) => {
  const { ctx, page } = await open(v.adres);
  await page.waitForSelector(".balk");
  await page.click("#kv-tab-opdrachten");
  const namen = await page.locator("td.acties button").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label")));
  assert.deepEqual(namen, ["Opnieuw: Bon 8812 van 13:40", "Opnieuw: Proefafdruk van 11:02"]);

  const verzoeken = [];
  page.on("request", (r) => { if (r.url().endsWith("/api/opnieuw")) verzoeken.push(JSON.parse(r.postData()).sleutel); });
  await page.click('tr:has-text("Bon 8812") button:text-is("Opnieuw")');
  await wachtOpMelding(page, "Bon 8812 gaat opnieuw naar Bonprinter balie");
  assert.equal(await page.locator(".dialoog").count(), 0);
  assert.deepEqual(verzoeken, ["https://kaas.example#3#2026-12-02T10:00:00Z#12"]);

  await page.click('tr:has-text("Proefafdruk") button:text-is("Opnieuw")');
  assert.equal(await page.textContent("#kv-dialoogtitel"), "Nog een keer printen?");
  assert.equal(await page.textContent(".dialoog .inhoud"),
    "Proefafdruk is om 11:02 al geprint op Verzendlabels. Print je hem opnieuw, dan komt hij er nog een keer uit.");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".sluier", { state: "detached" });
  assert.equal(verzoeken.length, 1);
  await page.click('tr:has-text("Proefafdruk") button:text-is("Opnieuw")');
  await page.click(".dialoog footer button:text-is('Opnieuw printen')");
  await wachtOpMelding(page, "Proefafdruk gaat opnieuw naar Verzendlabels");
  assert.deepEqual(verzoeken, ["https://kaas.example#3#2026-12-02T10:00:00Z#12", "https://bakkerij-jansen.example#7#2026-12-01T09:00:00Z#-1"]);
  await ctx.close();
}));

const verbonden = (s) => { for (const w of s.winkels) { w.verbinding = "verbonden"; w.verbinding_tekst = ""; } };

// What the page says in a state; each case changes the stand-in's rich
// state, and reads one place of the page.
const TEKSTEN = [
  {
    naam: "de volgende stap onder een printer die niet bereikbaar is, een open klep en labels op",
    verander: lastig,
    lees: (page) => page.locator(".rij .stap").allTextContents(),
    verwacht: ["Zet de printer aan en kijk de kabel of het netwerk na.", "Doe de klep van de printer dicht.", "Leg nieuwe labels in de printer."],
  },
  {
    naam: "een wachtende opdracht zegt wat te doen en dat hij vanzelf print",
    verander: lastig,
    tab: "opdrachten",
    lees: (page) => page.locator("td.stand .stap").allTextContents(),
    verwacht: ["Zet de printer aan en kijk de kabel of het netwerk na. De opdracht print vanzelf zodra de printer terug is.",
      "De opdracht print vanzelf zodra de printer terug is."],
  },
  {
    // The shop is connected, a printer is red: the bar does not say all is well.
    naam: "de bovenbalk bij een rode printer terwijl de winkel verbonden is",
    verander: (s) => { verbonden(s); s.printers = s.printers.filter((p) => p.stand !== "let_op"); },
    lees: (page) => page.locator(".balk .pil").evaluateAll((p) => p.map((x) => x.className + ":" + x.textContent)),
    verwacht: ["pil groen:Verbonden", "pil rood:1 printer vraagt aandacht"],
  },
  {
    naam: "alleen rechtstreekse printers: wat er in plaats van printers op deze computer is",
    verander: (s) => { s.printers = s.printers.filter((p) => p.rechtstreeks); },
    lees: (page) => page.locator(".lijst .leeg-tekst").allTextContents(),
    verwacht: ["Op deze computer staan geen printers. De kavelo print rechtstreeks naar de printer hieronder."],
  },
  {
    // Unpaired by the shop: the pairing screen, and today's jobs below it.
    naam: "na loskoppelen door de winkel blijven de opdrachten van vandaag te zien",
    verander: (s) => {
      for (const w of s.winkels) { w.koppeling_weg = true; w.verbinding = "koppeling_weg"; w.weg_tekst = "Deze computer is in Morvan losgekoppeld."; }
      s.gekoppeld = false;
      s.koppeling_weg = true;
    },
    lees: (page) => page.locator("#kv-koppelopdrachten tbody tr td.document > div:first-child").allTextContents(),
    verwacht: ["Verzendlabel 10234", "Pakbon 10233", "Bon 8812", "Proefafdruk"],
  },
  {
    naam: "de koppelcode heeft de vorm van de codes van de winkel, en het sein staat los van de tekst",
    verander: (s) => { s.winkels = []; s.gekoppeld = false; s.proef = true; },
    lees: (page) => page.evaluate(() => ({
      placeholder: document.getElementById("kv-code").placeholder,
      ruimte: document.querySelector("form.koppelen p").getBoundingClientRect().top -
        document.getElementById("kv-koppelseinen").getBoundingClientRect().bottom,
    })),
    verwacht: { placeholder: "zoals 3JB6-KE8P", ruimte: 16 },
  },
];

for (const geval of TEKSTEN) {
  test("wat de pagina zegt: " + geval.naam, async () => metVenster(async (v) => {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    await page.evaluate(() => { window.kvOud = document.getElementById("app").innerHTML; });
    await zetToestand(v, geval.verander);
    await wacht(page, () => document.getElementById("app").innerHTML !== window.kvOud);
    if (geval.tab) await page.click("#kv-tab-" + geval.tab);
    assert.deepEqual(await geval.lees(page), geval.verwacht);
    await ctx.close();
  }));
}
