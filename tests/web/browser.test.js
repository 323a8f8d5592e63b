// The browser of these tests talks to this computer only: Chromium's own
// requests (sign-in, component updates, its clock) resolve no name and open
// no connection elsewhere. Its net log tells what it did.
//
//   node --test tests/web/browser.test.js
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { startBrowser } = require("./hulp");

function loopback(adres) {
  return /^(127\.\d+\.\d+\.\d+|\[::1\]):\d+$/.test(adres);
}

test("de browser van de tests vraagt geen namen op en verbindt alleen met deze computer", async () => {
  const map = fs.mkdtempSync(path.join(os.tmpdir(), "kavelo-web-netlog-"));
  const server = http.createServer((q, r) => r.end("<!doctype html><p>hier"));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  try {
    const log = path.join(map, "net.json");
    const browser = await startBrowser(["--log-net-log=" + log], ["kwaad.test"]);
    const page = await browser.newPage();
    for (const host of ["127.0.0.1", "kwaad.test"]) {
      await page.goto(`http://${host}:${server.address().port}/`);
      assert.equal(await page.textContent("p"), "hier");
    }
    // Chromium starts its own requests in the first seconds after its start.
    await page.waitForTimeout(6000);
    await browser.close();

    const net = JSON.parse(fs.readFileSync(log, "utf8"));
    const soort = Object.fromEntries(Object.entries(net.constants.logEventTypes).map(([k, v]) => [v, k]));
    const udpNaar = new Map();
    const buiten = [];
    for (const e of net.events) {
      const p = e.params || {};
      const s = soort[e.type];
      if (s === "HOST_RESOLVER_MANAGER_JOB" && p.host) buiten.push("lookup " + p.host);
      if (s === "TCP_CONNECT_ATTEMPT" && p.address && !loopback(p.address)) buiten.push("tcp " + p.address);
      if (s === "UDP_CONNECT" && p.address) udpNaar.set(e.source.id, p.address);
      // A UDP socket that is only connected sends nothing (Chromium probes
      // its own address that way); one that sends does.
      if (s === "UDP_BYTES_SENT" && udpNaar.has(e.source.id) && !loopback(udpNaar.get(e.source.id))) {
        buiten.push("udp " + udpNaar.get(e.source.id));
      }
    }
    assert.deepEqual([...new Set(buiten)], []);
  } finally {
    server.close();
    fs.rmSync(map, { recursive: true, force: true });
  }
});
