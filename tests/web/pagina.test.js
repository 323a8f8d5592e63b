// Browser tests of the window page: Debian's Chromium, headless, driven by
// playwright-core, against the real window server over a stand-in service
// (tools/proefvenster).
//
//   PROEFVENSTER=build/dev/tools/proefvenster/proefvenster node --test tests/web/
//
// ARTEFACTEN names a folder for the light and dark screenshots.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const PROGRAMMA = process.env.PROEFVENSTER;
const ARTEFACTEN = process.env.ARTEFACTEN || "";

function chromiumPad() {
  for (const map of (process.env.PATH || "").split(":")) {
    const p = path.join(map, "chromium");
    if (fs.existsSync(p)) return p;
  }
  return "/usr/bin/chromium";
}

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
  browser = await chromium.launch({
    executablePath: chromiumPad(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
});
after(async () => { if (browser) await browser.close(); });

// A page on the window with its console and dialogs recorded.
async function open(adres, opties = {}) {
  const ctx = await browser.newContext({ viewport: { width: 920, height: 700 }, ...opties });
  const page = await ctx.newPage();
  const log = { console: [], dialogen: [], schendingen: [] };
  page.on("console", (m) => log.console.push(m.type() + ": " + m.text()));
  page.on("pageerror", (e) => log.console.push("pageerror: " + e.message));
  page.on("dialog", (d) => { log.dialogen.push(d.message()); d.dismiss(); });
  await page.goto(adres);
  return { ctx, page, log };
}

async function stand(adres) {
  const r = await fetch(adres + "api/stand");
  return r.json();
}

function melding(page) { return page.locator(".melding").last(); }

// Polls a condition in the page. (Playwright's waitForFunction evaluates a
// string, which the page's CSP rightly refuses.)
async function wacht(page, vraag, arg, ms = 5000) {
  const eind = Date.now() + ms;
  for (;;) {
    if (await page.evaluate(vraag, arg)) return;
    if (Date.now() > eind) throw new Error("wacht tevergeefs op " + vraag.toString());
    await new Promise((r) => setTimeout(r, 50));
  }
}

function wachtOpMelding(page, tekst) {
  return wacht(page, (t) => (document.querySelector(".melding") || {}).textContent === t, tekst);
}

test("de pagina tekent de toestand en een naam met markup blijft tekst", async () => {
  const v = await startVenster();
  try {
    const begin = Date.now();
    const { ctx, page, log } = await open(v.adres);
    await page.waitForSelector(".balk");
    const eerste = await page.evaluate(() => performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd);
    const getekend = await page.evaluate(() => performance.now());
    console.log(`# eerste tekening ${getekend.toFixed(0)} ms na het begin van de navigatie (DOMContentLoaded ${eerste.toFixed(0)} ms; ${Date.now() - begin} ms met het openen)`);

    const rij = page.locator('[data-sleutel="cups:Brother_QL"] .titel');
    assert.equal(await rij.textContent(), "<img src=x onerror=alert(1)>");
    // Only the mark is an image; no markup from the state was parsed.
    assert.equal(await page.locator("img").count(), 1);
    assert.equal(await page.locator("img.merk").count(), 1);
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

    const fouten = log.console.filter((r) => !r.includes("favicon") && !r.includes("404"));
    assert.deepEqual(fouten, []);
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("de CSP houdt een ingevoegd inline script en een inline handler tegen", async () => {
  const v = await startVenster();
  try {
    const { ctx, page, log } = await open(v.adres);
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
      plaatje.src = "https://kwaad.example/p.png";
      document.body.append(plaatje);
      await new Promise((r) => setTimeout(r, 200));
      return { geraakt: window.geraakt, schendingen };
    });
    assert.equal(uitkomst.geraakt, undefined);
    assert.ok(uitkomst.schendingen.some((d) => d.startsWith("script-src")), JSON.stringify(uitkomst.schendingen));
    assert.ok(uitkomst.schendingen.some((d) => d.startsWith("img-src")), JSON.stringify(uitkomst.schendingen));
    assert.deepEqual(log.dialogen, []);
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("koppelen met een foute code en daarna met de goede", async () => {
  const v = await startVenster(["--leeg"]);
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector("form.koppelen");
    assert.equal(await page.locator("h1").textContent(), "Koppel deze computer met je winkel");
    // The address is filled in, so the code field has the focus.
    assert.equal(await page.evaluate(() => document.activeElement.id), "kv-code");
    assert.equal(await page.inputValue("#kv-adres"), "https://bakkerij-jansen.example");
    assert.equal(await page.inputValue("#kv-computer"), "Kassa achter");

    await page.fill("#kv-code", "FOUT12");
    await page.click("#kv-koppelen");
    assert.equal(await page.textContent("#kv-koppelen"), "Even geduld");
    assert.equal(await page.isDisabled("#kv-koppelen"), true);
    await wacht(page, () => document.getElementById("kv-koppelfout").textContent !== "");
    assert.equal(await page.textContent("#kv-koppelfout"),
      "Deze code kent de winkel niet, of hij is al gebruikt of verlopen. Maak in Morvan een nieuwe code.");
    assert.equal(await page.textContent("#kv-koppelen"), "Koppelen");

    await page.fill("#kv-code", "ABC123");
    await page.click("#kv-koppelen");
    await page.waitForSelector(".balk");
    assert.equal(await melding(page).textContent(), "Gekoppeld met bakkerij-jansen.example");
    assert.equal(await page.locator(".balk strong").textContent(), "bakkerij-jansen.example");
    assert.equal(await page.locator(".balk .wie .klein").textContent(), "bakkerij-jansen.example · deze computer heet Kassa achter");
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("dialogen: sluiten op elke manier, en een proefafdruk met zijn melding", async () => {
  const v = await startVenster();
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    const proef = page.locator('[data-sleutel="cups:Zebra_ZD421"] button', { hasText: "Proefafdruk" });

    for (const sluit of ["Escape", "sluier", "kruis", "Annuleren"]) {
      await proef.click();
      await page.waitForSelector(".dialoog");
      assert.equal(await page.textContent("#kv-dialoogtitel"), "Proefafdruk op Verzendlabels?");
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Annuleren");
      if (sluit === "Escape") await page.keyboard.press("Escape");
      if (sluit === "sluier") await page.mouse.click(5, 5);
      if (sluit === "kruis") await page.click('.dialoog button[aria-label="Sluiten"]');
      if (sluit === "Annuleren") await page.click(".dialoog footer button:text-is('Annuleren')");
      await page.waitForSelector(".sluier", { state: "detached" });
    }

    await proef.click();
    assert.match(await page.textContent(".dialoog .inhoud"),
      /^Dit print echt: één label met de naam van de printer, het papier en de tijd\. Zo zie je meteen of het label recht op de rol staat\.Of het gelukt is, zie je onder Opdrachten\.$/);
    await page.click(".dialoog footer button:text-is('Proefafdruk')");
    await wachtOpMelding(page, "Proefafdruk gestuurd naar Verzendlabels");

    // Remove a direct printer (danger dialog) and its message.
    await page.click('[data-sleutel="net:192.0.2.40:9100"] button[aria-label="Weghalen"]');
    assert.equal(await page.textContent("#kv-dialoogtitel"), "Bonprinter balie weghalen?");
    await page.click(".dialoog footer button.gevaar");
    await wachtOpMelding(page, "Bonprinter balie is weggehaald");
    await page.waitForSelector('[data-sleutel="net:192.0.2.40:9100"]', { state: "detached" });
    // Without direct printers the cross column is gone.
    assert.equal(await page.locator(".printers.met-kruis").count(), 0);
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("een tweede klik op Zoek opnieuw terwijl de eerste loopt doet niets", async () => {
  const v = await startVenster();
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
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
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("het naamveld houdt getypte tekst terwijl er standen binnenkomen", async () => {
  const v = await startVenster();
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    await page.click("#kv-tab-instellingen");
    await page.click("#kv-naam");
    await page.fill("#kv-naam", "Kassa voor");
    for (let i = 0; i < 5; i++) {
      v.stuur("verander");
      await page.waitForTimeout(150);
    }
    assert.equal(await page.inputValue("#kv-naam"), "Kassa voor");
    await page.keyboard.press("Enter");
    await wachtOpMelding(page, "Bewaard: deze computer heet nu Kassa voor");
    await wacht(page, () => /deze computer heet Kassa voor/.test(document.querySelector(".balk").textContent));
    assert.equal((await stand(v.adres)).computer, "Kassa voor");

    // Leaving the field by clicking a tab saves the name and switches the tab.
    await page.fill("#kv-naam", "Kassa midden");
    await page.click("#kv-tab-opdrachten");
    await wachtOpMelding(page, "Bewaard: deze computer heet nu Kassa midden");
    assert.equal(await page.getAttribute("#kv-tab-opdrachten", "aria-selected"), "true");
    assert.equal((await stand(v.adres)).computer, "Kassa midden");
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("een andere versie laadt de pagina opnieuw", async () => {
  const v = await startVenster();
  try {
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    await page.evaluate(() => { window.oudePagina = true; });
    const geladen = page.waitForEvent("load");
    const begin = Date.now();
    v.stuur("versie 1.7.0");
    await geladen;
    await page.waitForSelector(".balk");
    console.log(`# herladen na een nieuwe versie: ${Date.now() - begin} ms`);
    assert.equal(await page.evaluate(() => window.oudePagina), undefined);
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

test("rood als de achtergrond niet reageert, weer weg als hij terug is", async () => {
  const map = fs.mkdtempSync(path.join(os.tmpdir(), "proefvenster-"));
  let v = await startVenster(["--map", map]);
  try {
    const poort = new URL(v.adres).port;
    const { ctx, page } = await open(v.adres);
    await page.waitForSelector(".balk");
    await stopVenster(v);
    await wacht(page, () => /De kavelo op de achtergrond reageert niet\./.test(document.body.textContent));
    assert.match(await page.locator(".sein.rood").first().textContent(),
      /^De kavelo op de achtergrond reageert niet\. Is hij gestopt\? Open Morvan Kavelo opnieuw om hem te starten\.$/);
    // Same folder, same port: same address; the stream reconnects by itself.
    v = await startVenster(["--map", map, "--poort", poort]);
    await wacht(page, () => !/reageert niet/.test(document.body.textContent), null, 15000);
    await ctx.close();
  } finally {
    await stopVenster(v);
    fs.rmSync(map, { recursive: true, force: true });
  }
});

test("een vijandige pagina op een andere poort krijgt niets gedaan, ook met het teken", async () => {
  const v = await startVenster();
  const doel = v.adres + "api/pauze";
  const kwaad = http.createServer((q, r) => {
    r.setHeader("Content-Type", "text/html; charset=utf-8");
    r.end(`<!doctype html><body><form id="f" method="POST" action="${doel}" enctype="text/plain" target="stil">` +
      `<input name='{"aan":true,"x":"' value='"}'></form><iframe name="stil"></iframe><script>
      window.pogingen = Promise.allSettled([
        fetch(${JSON.stringify(doel)}, { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: '{"aan":true}' }),
        fetch(${JSON.stringify(doel)}, { method: "POST", mode: "no-cors", body: '{"aan":true}' }),
        fetch(${JSON.stringify(doel)}, { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"aan":true}' }),
        fetch(${JSON.stringify(doel)}, { method: "POST", mode: "no-cors", headers: { "Content-Type": "application/json" }, body: '{"aan":true}' }),
      ]).then((r) => r.map((x) => x.status));
      document.getElementById("f").submit();
    </script>`);
  });
  await new Promise((r) => kwaad.listen(0, "127.0.0.1", r));
  try {
    const ctx = await browser.newContext();
    const page = await ctx.newPage();
    await page.goto(`http://127.0.0.1:${kwaad.address().port}/`);
    await page.evaluate(() => window.pogingen);
    await page.waitForTimeout(500);
    const s = await stand(v.adres);
    assert.equal(s.gepauzeerd, false, "a hostile page paused printing");
    await ctx.close();
  } finally {
    kwaad.close();
    await stopVenster(v);
  }
});

test("licht en donker", async () => {
  const v = await startVenster();
  try {
    for (const [schema, naam] of [["light", "licht"], ["dark", "donker"]]) {
      const { ctx, page } = await open(v.adres, { colorScheme: schema });
      await page.waitForSelector(".balk");
      const achtergrond = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(achtergrond, schema === "light" ? "rgb(255, 255, 255)" : "rgb(22, 25, 32)");
      const letter = await page.evaluate(async () => { await document.fonts.ready; return document.fonts.check("14px Inter"); });
      assert.equal(letter, true);
      if (ARTEFACTEN) {
        fs.mkdirSync(ARTEFACTEN, { recursive: true });
        await page.screenshot({ path: path.join(ARTEFACTEN, `venster-${naam}.png`), fullPage: true });
      }
      await ctx.close();
    }
    // Forced light wins over a dark system.
    const { ctx, page } = await open(v.adres + "?thema=licht", { colorScheme: "dark" });
    await page.waitForSelector(".balk");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(255, 255, 255)");
    await ctx.close();
  } finally {
    await stopVenster(v);
  }
});

// Figures for the report, not assertions: the first render, the delay from
// a change to the page, and the cost of idle live streams.
test("metingen", async () => {
  const v = await startVenster();
  try {
    const ctx = await browser.newContext({ viewport: { width: 920, height: 700 } });
    const page = await ctx.newPage();
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (!window.kvGetekend && document.querySelector(".balk")) window.kvGetekend = performance.now();
        const b = document.querySelector(".balk");
        if (b && window.kvZoek && !window.kvGezien && b.textContent.includes(window.kvZoek)) window.kvGezien = performance.now();
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await page.goto(v.adres);
    await page.waitForSelector(".balk");
    const t = await page.evaluate(() => ({
      geladen: performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd,
      getekend: window.kvGetekend,
    }));
    console.log(`# eerste tekening: ${t.getekend.toFixed(1)} ms na het begin, ${(t.getekend - t.geladen).toFixed(1)} ms na DOMContentLoaded`);

    const vertragingen = [];
    for (let i = 0; i < 5; i++) {
      const s = await stand(v.adres);
      s.computer = "Kassa " + i;
      await page.evaluate((n) => { window.kvZoek = n; window.kvGezien = 0; }, "heet Kassa " + i);
      const begin = await page.evaluate(() => performance.now());
      v.stuur("toestand " + JSON.stringify(s));
      await wacht(page, () => window.kvGezien > 0);
      vertragingen.push((await page.evaluate(() => window.kvGezien)) - begin);
    }
    console.log(`# van verandering tot pagina: ${vertragingen.map((d) => d.toFixed(0)).join(", ")} ms`);
    await ctx.close();

    // 20 idle live streams: the server's processor time over 5 s.
    const stromen = [];
    for (let i = 0; i < 20; i++) {
      await new Promise((klaar) => {
        const q = http.get(v.adres + "api/live", { headers: { Host: new URL(v.adres).host } }, (r) => {
          r.once("data", () => klaar());
        });
        stromen.push(q);
      });
    }
    const tikken = () => {
      const velden = fs.readFileSync(`/proc/${v.kind.pid}/stat`, "utf8").split(") ")[1].split(" ");
      return Number(velden[11]) + Number(velden[12]);  // utime + stime, in clock ticks
    };
    const voor = tikken();
    const begin = Date.now();
    await new Promise((r) => setTimeout(r, 5000));
    const na = tikken();
    const seconden = (Date.now() - begin) / 1000;
    const procent = ((na - voor) / 100 / seconden) * 100;  // 100 ticks a second on Linux
    console.log(`# 20 open live streams, rust: ${procent.toFixed(2)} % van een kern over ${seconden.toFixed(1)} s`);
    for (const q of stromen) q.destroy();
  } finally {
    await stopVenster(v);
  }
});
