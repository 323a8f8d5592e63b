// The peers of the browser tests do not outlive the test process: a run
// that is killed (as ctest does at its time limit) leaves no cupsd, test
// printer, test shop or program running.
//
//   KAVELO=... PROEFWINKEL=... PROEFPRINTER=... node --test tests/web/omgeving.test.js
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { totDat } = require("./hulp");

// A test process that starts every kind of peer, tells their process ids
// and folders, and waits to be killed.
const RUN = `
  const omgeving = require(${JSON.stringify(path.join(__dirname, "omgeving.js"))});
  (async () => {
    const o = await omgeving.Begin();
    await o.Winkel("Proefwinkel");
    await o.Kavelo();
    console.log(JSON.stringify({ pids: [...o.lopend].map((k) => k.pid), mappen: [o.wortel, o.cups] }));
    setInterval(() => {}, 1000);
  })().catch((e) => { console.error(e); process.exit(1); });`;

// Running: it exists and is not a zombie waiting for its reaper.
function leeft(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1][0] !== "Z";
  } catch {
    return false;
  }
}

// Some running process names one of these folders in its arguments.
function bezigIn(mappen) {
  for (const p of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    let regel = "";
    try { regel = fs.readFileSync(`/proc/${p}/cmdline`, "utf8"); } catch { continue; }
    if (leeft(p) && mappen.some((m) => regel.includes(m))) return true;
  }
  return false;
}

test("een gedood testproces laat geen cupsd, proefprinter, proefwinkel of kavelo achter", async () => {
  const kind = spawn(process.execPath, ["-e", RUN], { stdio: ["ignore", "pipe", "inherit"] });
  const gegeven = await new Promise((goed, mis) => {
    let uit = "";
    kind.stdout.on("data", (d) => {
      uit += d;
      if (uit.includes("\n")) goed(JSON.parse(uit.split("\n")[0]));
    });
    kind.on("exit", (code) => mis(new Error("the test process stopped: " + code)));
  });
  assert.equal(gegeven.pids.length, 4, JSON.stringify(gegeven));
  try {
    kind.kill("SIGKILL");
    await totDat(() => gegeven.pids.every((p) => !leeft(p)), 5000, "the peers to end with their test process")
      .catch(() => assert.fail("still running: " + gegeven.pids.filter(leeft).join(", ")));
  } finally {
    for (const p of gegeven.pids.filter(leeft)) process.kill(p, "SIGKILL");
    // The program's own helper ("kavelo vertaal <folder>") may still finish
    // its cache after its program is gone; the folders go after it.
    await totDat(() => !bezigIn(gegeven.mappen), 10000, "the program's helpers").catch(() => {});
    for (const m of gegeven.mappen) fs.rmSync(m, { recursive: true, force: true });
  }
});

// A wait on the state treats a field that is still null as "not yet": the
// program's first snapshots have "opdrachten": null until a job arrives.
test("totDat wacht door een veld dat nog null is heen", async () => {
  const standen = [{ opdrachten: null }, { opdrachten: null }, { opdrachten: [{ stand: "geprint" }] }];
  let i = 0;
  const stand = async () => standen[Math.min(i++, standen.length - 1)];
  assert.ok(await totDat(async () => (await stand()).opdrachten.some((x) => x.stand === "geprint"), 2000, "a job"));
  // Any other error still ends the wait at once.
  await assert.rejects(totDat(() => { throw new Error("kapot"); }, 2000), /kapot/);
  // And a field that stays null fails at the time limit, saying why.
  await assert.rejects(totDat(async () => ({ opdrachten: null }).opdrachten.length, 200, "niets"),
    /wacht tevergeefs op niets.*laatst: .*null/);
});
