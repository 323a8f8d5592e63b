// Figures of the window page against the real program, printed for the
// report and never asserted: the first render after a load, the delay from
// a change in the service to the page, and the processor time of the
// background process with 20 idle live streams open.
//
// Run by bench/web/meet.sh (release build); by hand:
//   KAVELO=... PROEFWINKEL=... PROEFPRINTER=... [KAVELO_METING_S=30] node --test bench/web/metingen.js
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const { startBrowser, wacht } = require("../../tests/web/hulp");
const omgeving = require("../../tests/web/omgeving");

const SECONDEN = Number(process.env.KAVELO_METING_S || 30);

let browser;
let o;
before(async () => {
  o = await omgeving.Begin();
  browser = await startBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (o) await o.Eind();
});

function mediaan(lijst) {
  const s = [...lijst].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
const ms = (lijst) => lijst.map((d) => d.toFixed(0)).join(", ") + ` ms (mediaan ${mediaan(lijst).toFixed(0)})`;

// utime + stime of a process, in seconds.
function processortijd(pid, tik) {
  const velden = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(velden[11]) + Number(velden[12])) / tik;
}

async function rust(pid, seconden, tik) {
  const voor = processortijd(pid, tik);
  const begin = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconden * 1000));
  const duur = Number(process.hrtime.bigint() - begin) / 1e9;
  return { procent: ((processortijd(pid, tik) - voor) / duur) * 100, duur };
}

test("metingen tegen het echte programma", async () => {
  const w = await o.Winkel("Proefwinkel");
  const k = await o.Kavelo();
  assert.equal((await k.opdracht("koppel", { adres: w.api, code: w.code, naam: "Kassa proef" })).status, 200);

  const ctx = await browser.newContext({ viewport: { width: 920, height: 700 } });
  const page = await ctx.newPage();
  await page.addInitScript(() => {
    new MutationObserver(() => {
      if (!window.kvGetekend && document.querySelector(".balk")) window.kvGetekend = performance.now();
    }).observe(document, { subtree: true, childList: true });
  });

  // The first render: from the start of the navigation, and from the end
  // of DOMContentLoaded (the script has run; the state comes over the stream).
  const vanStart = [];
  const naGeladen = [];
  for (let i = 0; i < 6; i++) {
    await page.goto(k.adres);
    await page.waitForSelector(".balk");
    const t = await page.evaluate(() => ({
      geladen: performance.getEntriesByType("navigation")[0].domContentLoadedEventEnd,
      getekend: window.kvGetekend,
    }));
    if (i === 0) continue;  // the first load also starts the browser's network stack
    vanStart.push(t.getekend);
    naGeladen.push(t.getekend - t.geladen);
  }
  console.log(`# eerste tekening na het begin van het laden: ${ms(vanStart)}`);
  console.log(`# eerste tekening na DOMContentLoaded: ${ms(naGeladen)}`);

  // A change in the service (pause on, pause off, sent by the page as the
  // button does) until the page shows it; and from the command's answer,
  // by which time the service has changed.
  const totPagina = [];
  const naAntwoord = [];
  for (let i = 0; i < 10; i++) {
    const aan = i % 2 === 0;
    const t = await page.evaluate(async (aan) => {
      const gezien = () => /Gepauzeerd\./.test(document.querySelector(".seinen").textContent) === aan;
      const begin = performance.now();
      let getoond = 0;
      const kijker = new MutationObserver(() => { if (!getoond && gezien()) getoond = performance.now(); });
      kijker.observe(document.getElementById("app"), { subtree: true, childList: true, characterData: true });
      const r = await fetch("api/pauze", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ aan }) });
      const beantwoord = performance.now();
      if (!r.ok) throw new Error("pauze: " + r.status);
      while (!getoond) await new Promise((z) => setTimeout(z, 5));
      kijker.disconnect();
      return { totPagina: getoond - begin, naAntwoord: getoond - beantwoord };
    }, aan);
    totPagina.push(t.totPagina);
    naAntwoord.push(t.naAntwoord);
  }
  console.log(`# van opdracht tot pagina: ${ms(totPagina)}`);
  console.log(`# van het antwoord op de opdracht tot pagina: ${ms(naAntwoord)}`);
  await wacht(page, () => !/Gepauzeerd\./.test(document.querySelector(".seinen").textContent));
  await ctx.close();

  // Processor time of the background process while idle: first without a
  // page, then with 20 live streams open.
  const tik = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
  await new Promise((r) => setTimeout(r, 2000));  // the start's own work is done
  const zonder = await rust(k.pid, SECONDEN, tik);
  console.log(`# rust zonder stromen: ${zonder.procent.toFixed(2)} % van een kern over ${zonder.duur.toFixed(1)} s`);
  const stromen = [];
  for (let i = 0; i < 20; i++) {
    await new Promise((klaar, mis) => {
      const q = http.get(k.adres + "api/live", (r) => { r.once("data", () => klaar()); });
      q.on("error", mis);
      stromen.push(q);
    });
  }
  const met = await rust(k.pid, SECONDEN, tik);
  console.log(`# rust met 20 open stromen: ${met.procent.toFixed(2)} % van een kern over ${met.duur.toFixed(1)} s`);
  for (const q of stromen) q.destroy();
});
