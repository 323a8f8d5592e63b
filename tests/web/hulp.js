// What the browser tests of the window page share: the browser, a page with
// its console and dialogs recorded, and waiting inside the page.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

function chromiumPad() {
  for (const map of (process.env.PATH || "").split(":")) {
    const p = path.join(map, "chromium");
    if (fs.existsSync(p)) return p;
  }
  return "/usr/bin/chromium";
}

// Debian's Chromium, headless; extra: more command-line switches; namen:
// names that resolve to this computer ("kwaad.test"). Every other name
// resolves to nothing, so the browser's own requests (sign-in, updates,
// the clock) never reach the network's name server.
function startBrowser(extra = [], namen = []) {
  const regels = [...namen.map((n) => `MAP ${n} 127.0.0.1`), "MAP * ~NOTFOUND", "EXCLUDE localhost", "EXCLUDE 127.0.0.1"];
  return chromium.launch({
    executablePath: chromiumPad(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--host-resolver-rules=" + regels.join(", "), ...extra],
  });
}

// A page on the window with its console, its dialogs and the addresses it
// missed (404) recorded.
async function open(browser, adres, opties = {}) {
  const ctx = await browser.newContext({ viewport: { width: 920, height: 700 }, ...opties });
  const page = await ctx.newPage();
  const log = { console: [], dialogen: [], missend: [] };
  page.on("response", (r) => { if (r.status() === 404) log.missend.push(r.url()); });
  page.on("console", (m) => log.console.push(m.type() + ": " + m.text()));
  page.on("pageerror", (e) => log.console.push("pageerror: " + e.message));
  page.on("dialog", (d) => { log.dialogen.push(d.message()); d.dismiss().catch(() => {}); });
  if (adres) await page.goto(adres);
  return { ctx, page, log };
}

function melding(page) { return page.locator(".melding").last(); }

// Polls a condition in the page. (Playwright's waitForFunction evaluates a
// string, which the page's CSP rightly refuses.) A TypeError in the page (an
// element or a field that is not there yet) counts as "not yet"; any other
// error ends the wait.
async function wacht(page, vraag, arg, ms = 5000) {
  const eind = Date.now() + ms;
  let laatste = null;
  for (;;) {
    try {
      if (await page.evaluate(vraag, arg)) return;
    } catch (e) {
      if (!/TypeError/.test(String(e && e.message))) throw e;
      laatste = e;
    }
    if (Date.now() > eind) {
      throw new Error("wacht tevergeefs op " + vraag.toString() + " " + JSON.stringify(arg) +
        (laatste ? " (laatst: " + laatste.message.split("\n")[0] + ")" : ""));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Waits until the message at the bottom of the window reads tekst.
function wachtOpMelding(page, tekst, ms = 5000) {
  return wacht(page, (t) => [...document.querySelectorAll(".melding")].some((m) => m.textContent === t), tekst, ms);
}

// Waits in node until f() gives a truthy value (awaited), and returns it.
// Waits until f gives a true value. A TypeError inside f (a field of the
// state that is still null or missing) counts as "not yet", not as the end
// of the wait; the last one is in the message when the time runs out. Any
// other error ends the wait at once.
async function totDat(f, ms = 5000, wat = "") {
  const eind = Date.now() + ms;
  let laatste = null;
  for (;;) {
    try {
      const v = await f();
      if (v) return v;
    } catch (e) {
      if (!(e instanceof TypeError)) throw e;
      laatste = e;
    }
    if (Date.now() > eind) {
      throw new Error("wacht tevergeefs" + (wat ? " op " + wat : "") + ": " + f.toString() +
        (laatste ? " (laatst: " + laatste.message + ")" : ""));
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

module.exports = { startBrowser, open, melding, wacht, wachtOpMelding, totDat };
