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
const { spawn } = require("node:child_process");
const { startBrowser, open: openIn, wacht, wachtOpMelding, totDat } = require("./hulp");

const PROGRAMMA = process.env.PROEFVENSTER;

// The window server with the stand-in service; resolves with its address.
function startVenster(args = []) {
  return new Promise((klaar, mis) => {
    const kind = spawn(PROGRAMMA, ["--stdin", ...args], { stdio: ["pipe", "pipe", "pipe"] });
    let uit = "";
    const fouten = [];
    kind.stderr.on("data", (d) => fouten.push(d));
    kind.fouten = fouten;
    kind.stdout.on("data", (d) => {
      uit += d;
      const regel = uit.split("\n")[0];
      if (uit.includes("\n")) klaar({ kind, adres: regel, stuur: (t) => kind.stdin.write(t + "\n") });
    });
    kind.on("error", mis);
    kind.on("exit", (code) => { if (!uit.includes("\n")) mis(new Error("proefvenster stopte: " + code)); });
  });
}

// Ends the window server by the end of its input; it must stop cleanly,
// also when it is a sanitizer build.
function stopVenster(v) {
  return new Promise((klaar, mis) => {
    const na = () => {
      const fout = Buffer.concat(v.kind.fouten.map((d) => Buffer.from(d))).toString();
      if (v.kind.exitCode !== 0 || /Sanitizer|runtime error/.test(fout)) {
        mis(new Error(`proefvenster stopte met ${v.kind.exitCode}:\n${fout}`));
      } else {
        klaar();
      }
    };
    if (v.kind.exitCode !== null) return na();
    v.kind.on("exit", na);
    v.kind.stdin.end();
  });
}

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
    assert.equal(await page.locator('[data-sleutel="net:192.0.2.40:9100"] button[aria-label="Weghalen"]').count(), 1);
    assert.match(await page.locator('[data-sleutel="cups:Oude_Zebra"]').textContent(), /papier en taal nog onbekend · /);

    await page.click("#kv-tab-opdrachten");
    assert.match(await page.locator("tr", { hasText: "Pakbon 10233" }).textContent(), /Wacht: printer kan nu niet/);
    assert.match(await page.locator(".kop").first().textContent(), /4 opdrachten op deze computer/);

    assert.deepEqual(log.console.filter((r) => !/Failed to load resource: .* 404/.test(r)), []);
    assert.deepEqual(log.missend.filter((u) => !u.endsWith("/favicon.ico")), []);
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
    await page.locator('.printers.met-kruis [data-sleutel="cups:Oude_Zebra"] button[aria-label="Weghalen"]').click();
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
