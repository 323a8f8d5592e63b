// The peers of the browser tests against the real program, all on this
// computer and stopped by their own process ids: a private cupsd that
// listens only on a domain socket in a temporary folder, the test label
// printer (tools/proefprinter), test shops (tools/proefwinkel), and the
// program itself in a test folder ("kavelo --map <folder> draai").
"use strict";

const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { totDat } = require("./hulp");

const KAVELO = process.env.KAVELO;
const PROEFWINKEL = process.env.PROEFWINKEL;
const PROEFPRINTER = process.env.PROEFPRINTER;

// Spawns a peer that the kernel kills when this process ends, however it
// ends: a run that is killed (as ctest does at its time limit) leaves no
// cupsd, test printer, test shop or program behind.
function spawnPeer(prog, args, opties) {
  return spawn("setpriv", ["--pdeathsig", "KILL", "--", prog, ...args], opties);
}

// Starts a program and resolves once a line of its standard output matches
// every pattern of klaar (in order of arrival); gives the matches.
function startMetRegels(prog, args, klaar, opties = {}) {
  return new Promise((goed, mis) => {
    const kind = spawnPeer(prog, args, { stdio: ["ignore", "pipe", "pipe"], ...opties });
    let uit = "";
    let fout = "";
    const gevonden = [];
    kind.stdout.on("data", (d) => {
      uit += d;
      let eind;
      while ((eind = uit.indexOf("\n")) >= 0) {
        const regel = uit.slice(0, eind);
        uit = uit.slice(eind + 1);
        const m = gevonden.length < klaar.length && regel.match(klaar[gevonden.length]);
        if (m) {
          gevonden.push(m);
          if (gevonden.length === klaar.length) goed({ kind, gevonden });
        }
      }
    });
    kind.stderr.on("data", (d) => { fout += d; });
    kind.on("error", mis);
    kind.on("exit", (code) => {
      if (gevonden.length < klaar.length) mis(new Error(`${path.basename(prog)} stopte (${code}): ${fout}`));
    });
  });
}

function stopKind(kind, sig = "SIGTERM") {
  return new Promise((klaar) => {
    if (kind.exitCode !== null || kind.signalCode !== null) return klaar();
    kind.once("exit", () => klaar());
    kind.kill(sig);
  });
}

// A test shop with its admin interface.
class Winkel {
  constructor(kind, api, beheerAdres, code) {
    Object.assign(this, { kind, api, beheerAdres, code });
  }

  async beheer(methode, pad, lichaam) {
    const r = await fetch(this.beheerAdres + pad, { method: methode, body: lichaam });
    const tekst = await r.text();
    assert.ok(r.ok, `${methode} /beheer/${pad}: ${r.status} ${tekst}`);
    return tekst ? JSON.parse(tekst) : null;
  }

  async computers() { return (await this.beheer("GET", "")).computers; }
  async nieuweCode() { return (await this.beheer("POST", "code")).code; }
  async opdracht(id) { return this.beheer("GET", "opdrachten/" + id); }
  // The name the shop gives a printer on every computer.
  async noemPrinter(sleutel, naam) {
    await this.beheer("POST", "printers/naam?" + new URLSearchParams({ sleutel, naam }));
  }
  // Queues a job; its number.
  async zetInRij(velden, inhoud) {
    return (await this.beheer("POST", "opdrachten?" + new URLSearchParams(velden), inhoud)).id;
  }
}

// The program in one test folder; start() may be called again after stop().
class Kavelo {
  constructor(omgeving, map, env) {
    this.o = omgeving;
    this.map = map;
    this.env = env;
    this.kind = null;
  }

  log() {
    try { return fs.readFileSync(path.join(this.map, "Logs", "kavelo.log"), "utf8"); } catch { return ""; }
  }

  // Starts draai (with programma: another executable) and waits until it
  // listens; the page's address is then in this.adres.
  async start(programma = KAVELO) {
    const draait = (t) => t.split("\n").filter((r) => r.includes('msg="de kavelo draait"'));
    const voor = draait(this.log()).length;
    const fout = [];
    this.kind = spawnPeer(programma, ["--map", this.map, "--sleutel-in-bestand", "draai"], {
      env: this.env, stdio: ["ignore", "ignore", "pipe"],
    });
    this.kind.stderr.on("data", (d) => fout.push(d));
    this.o.lopend.add(this.kind);
    const regel = await totDat(() => {
      if (this.kind.exitCode !== null) throw new Error(`kavelo stopte (${this.kind.exitCode}): ${Buffer.concat(fout)}\n${this.log()}`);
      const r = draait(this.log());
      return r.length > voor && r[r.length - 1];
    }, 15000, "de kavelo draait");
    this.poort = Number(regel.match(/ poort=(\d+)/)[1]);
    this.teken = fs.readFileSync(path.join(this.map, "venster-teken"), "utf8").trim();
    this.adres = `http://127.0.0.1:${this.poort}/t/${this.teken}/`;
    return this;
  }

  async stop(sig = "SIGTERM") {
    await stopKind(this.kind, sig);
    this.o.lopend.delete(this.kind);
  }

  get pid() { return this.kind.pid; }

  async stand() {
    const r = await fetch(this.adres + "api/stand");
    assert.equal(r.status, 200);
    return r.json();
  }

  // A command as the page sends it; the status and the answer's fields.
  async opdracht(naam, velden) {
    const r = await fetch(this.adres + "api/" + naam, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(velden || {}),
    });
    return { status: r.status, ...(await r.json()) };
  }

  instellingen() {
    return JSON.parse(fs.readFileSync(path.join(this.map, "instellingen.json"), "utf8"));
  }
}

class Omgeving {
  async begin() {
    assert.ok(KAVELO && PROEFWINKEL && PROEFPRINTER, "KAVELO, PROEFWINKEL and PROEFPRINTER must be set");
    this.lopend = new Set();
    this.gedeeld = new Set();
    this.wortel = fs.mkdtempSync(path.join(os.tmpdir(), "kavelo-web-"));
    this.mappen = 0;

    // A recording xdg-open and systemctl: the machine's own never run.
    const bin = path.join(this.wortel, "bin");
    fs.mkdirSync(bin);
    for (const naam of ["xdg-open", "systemctl"]) {
      fs.writeFileSync(path.join(bin, naam), `#!/bin/sh\necho "$*" >>"${this.wortel}/${naam}.log"\n`, { mode: 0o755 });
    }

    // The test label printer, which keeps every job in a folder, and what
    // it would print as PNG beside it.
    this.banen = path.join(this.wortel, "banen");
    fs.mkdirSync(this.banen);
    const p = await startMetRegels(PROEFPRINTER, ["--poort", "0", "--map", this.banen, "--taal", "zpl"],
      [/luistert op 127\.0\.0\.1:(\d+)/]);
    this.lopend.add(p.kind);
    this.gedeeld.add(p.kind);
    this.printerPoort = Number(p.gevonden[0][1]);
    this.printerSleutel = "net:127.0.0.1:" + this.printerPoort;

    await this.startCups();
    this.env = {
      PATH: bin + ":/usr/bin:/bin",
      HOME: path.join(this.wortel, "thuis"),
      TMPDIR: os.tmpdir(),
      LANG: "C.UTF-8",
      CUPS_SERVER: this.cupsSocket,
      // No system bus: the program must not browse the network through the
      // machine's own Avahi.
      DBUS_SYSTEM_BUS_ADDRESS: "unix:path=" + path.join(this.wortel, "geen-systeembus"),
    };
    for (const k of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"]) {
      if (process.env[k]) this.env[k] = process.env[k];
    }
    return this;
  }

  // A private cupsd with one raw queue, "Morvan-Proef" (the queue a test
  // folder may print to), on the test printer.
  async startCups() {
    const R = fs.mkdtempSync(path.join(os.tmpdir(), "kavelo-web-cups-"));
    this.cups = R;
    for (const d of ["etc/ppd", "etc/ssl", "spool/tmp", "cache", "state/certs", "log", "run"]) {
      fs.mkdirSync(path.join(R, d), { recursive: true });
    }
    fs.writeFileSync(path.join(R, "etc/cups-files.conf"), [
      `ServerRoot ${R}/etc`, `RequestRoot ${R}/spool`, `TempDir ${R}/spool/tmp`, `CacheDir ${R}/cache`,
      `StateDir ${R}/state`, `AccessLog ${R}/log/access_log`, `ErrorLog ${R}/log/error_log`,
      `PageLog ${R}/log/page_log`, `Printcap ${R}/run/printcap`, "SystemGroup root", "User lp", "Group lp", ""].join("\n"));
    this.cupsSocket = path.join(R, "run/cups.sock");
    fs.writeFileSync(path.join(R, "etc/cupsd.conf"), [
      "LogLevel warn", `Listen ${this.cupsSocket}`, "Browsing No", "WebInterface No", "IdleExitTimeout 0",
      "<Location />", "  Order allow,deny", "  Allow from 127.0.0.1", "</Location>",
      "<Policy default>", "  <Limit All>", "    Order deny,allow", "  </Limit>", "</Policy>", ""].join("\n"));
    execFileSync("chown", ["-R", "root:lp", R]);
    execFileSync("chmod", ["-R", "g+rX", R]);
    fs.chmodSync(path.join(R, "spool/tmp"), 0o1770);
    const uit = fs.openSync(path.join(R, "log/cupsd.out"), "w");
    const kind = spawnPeer("cupsd", ["-f", "-c", path.join(R, "etc/cupsd.conf"), "-s", path.join(R, "etc/cups-files.conf")],
      { stdio: ["ignore", uit, uit] });
    fs.closeSync(uit);
    this.lopend.add(kind);
    this.gedeeld.add(kind);
    const env = { ...process.env, CUPS_SERVER: this.cupsSocket };
    await totDat(() => {
      try { execFileSync("lpstat", ["-r"], { env, stdio: "ignore" }); return true; } catch { return false; }
    }, 5000, "cupsd");
    // On a busy machine the scheduler may still refuse the first one.
    let fout = "";
    await totDat(() => {
      try {
        execFileSync("lpadmin", ["-p", "Morvan-Proef", "-E", "-v", `socket://127.0.0.1:${this.printerPoort}`, "-m", "raw"],
          { env, stdio: ["ignore", "ignore", "pipe"] });
        return true;
      } catch (e) {
        fout = String(e.stderr);
        return false;
      }
    }, 10000, "lpadmin").catch((e) => { throw new Error(e.message + ": " + fout); });
  }

  // Stops what the last test started: programs and shops, not the shared
  // printer and cupsd.
  async RuimOp() {
    for (const kind of [...this.lopend]) {
      if (this.gedeeld.has(kind)) continue;
      await stopKind(kind, "SIGTERM");
      this.lopend.delete(kind);
    }
  }

  async Eind() {
    for (const kind of this.lopend || []) await stopKind(kind, "SIGKILL");
    for (const m of [this.wortel, this.cups]) if (m) fs.rmSync(m, { recursive: true, force: true });
  }

  // A test shop with this name, on a free port; its first pairing code in .code.
  async Winkel(naam) {
    const s = await startMetRegels(PROEFWINKEL, ["--poort", "0", "--naam", naam],
      [/^api: (\S+)$/, /^beheer: (\S+)$/, /^koppelcode: (\S+) /]);
    this.lopend.add(s.kind);
    return new Winkel(s.kind, s.gevonden[0][1], s.gevonden[1][1], s.gevonden[2][1]);
  }

  // The program, started in a fresh test folder whose settings hold the test
  // printer as a direct printer (and the fields of extra); env: variables
  // that take the place of the shared peers' (CUPS_SERVER, ...).
  async Kavelo(extra = {}, env = {}) {
    const map = path.join(this.wortel, "map-" + ++this.mappen);
    fs.mkdirSync(map, { mode: 0o700 });
    const instellingen = {
      rechtstreeks: [{
        adres: `socket://127.0.0.1:${this.printerPoort}`, naam: "Labels balie", taal: "zpl", soort: "label",
        breedte_mm: 62, hoogte_mm: 29, dpi: 203,
      }],
      ...extra,
    };
    fs.writeFileSync(path.join(map, "instellingen.json"), JSON.stringify(instellingen, null, 2) + "\n", { mode: 0o600 });
    return new Kavelo(this, map, { ...this.env, ...env }).start();
  }

  // Jobs the test printer has received so far.
  printerBanen() {
    return fs.readdirSync(this.banen).filter((n) => /^opdracht-\d+\.bin$/.test(n)).length;
  }

  // What the recording tool was called with, one call a line.
  geroepen(naam) {
    try { return fs.readFileSync(path.join(this.wortel, naam + ".log"), "utf8"); } catch { return ""; }
  }

  // A copy of the program that calls itself NIEUWE_VERSIE: what an update
  // leaves behind, without a second build. The version text is the same
  // length, so only those bytes change.
  nieuweVersie() {
    const doel = path.join(this.wortel, "kavelo-" + NIEUWE_VERSIE);
    if (fs.existsSync(doel)) return doel;
    const oud = Buffer.from(versieVan(KAVELO));
    const nieuw = Buffer.from(NIEUWE_VERSIE);
    assert.equal(oud.length, nieuw.length);
    const b = fs.readFileSync(KAVELO);
    let n = 0;
    for (let i = b.indexOf(oud); i >= 0; i = b.indexOf(oud, i + oud.length)) {
      nieuw.copy(b, i);
      n++;
    }
    assert.ok(n > 0, "the version is not in the program");
    fs.writeFileSync(doel, b, { mode: 0o755 });
    assert.match(execFileSync(doel, ["versie"], { encoding: "utf8" }), new RegExp(" " + NIEUWE_VERSIE.replace(/\./g, "\\.") + " "));
    return doel;
  }
}

// "Morvan Kavelo 1.6.0 (linux/amd64, ...)": the version of the program.
function versieVan(prog) {
  return execFileSync(prog, ["versie"], { encoding: "utf8" }).match(/^Morvan Kavelo (\S+) /)[1];
}

const NIEUWE_VERSIE = (() => {
  if (!KAVELO) return "";
  const v = versieVan(KAVELO);
  return v.replace(/\d$/, (c) => String((Number(c) + 1) % 10));
})();

// A page of another site on this computer that tries every trick a page
// has to make the window server run commands (it knows the token, the worst
// case): fetch in no-cors mode with and without a JSON type, a CORS fetch
// that needs a preflight, a beacon, and form posts (plain text shaped as
// JSON, and URL-encoded) into hidden frames. window.pogingen: per fetch
// "opaque" (sent, answer unreadable) or "geweigerd" (the browser refused).
function VijandigePagina(api, opdrachten) {
  const delen = [];
  const formulieren = [];
  opdrachten.forEach(([naam, velden], i) => {
    const doel = JSON.stringify(api + naam);
    const json = JSON.stringify(JSON.stringify(velden));
    delen.push(
      `fetch(${doel}, { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body: ${json} })`,
      `fetch(${doel}, { method: "POST", mode: "no-cors", body: ${json} })`,
      `fetch(${doel}, { method: "POST", mode: "no-cors", headers: { "Content-Type": "application/json" }, body: ${json} })`,
      `fetch(${doel}, { method: "POST", headers: { "Content-Type": "application/json" }, body: ${json} })`);
    const veld = JSON.stringify(velden).slice(0, -1) + ',"x":"';
    formulieren.push(
      `<form method="POST" action="${api + naam}" enctype="text/plain" target="f${i}a">` +
      `<input type="hidden" name='${veld}' value='"}'></form><iframe name="f${i}a"></iframe>`,
      `<form method="POST" action="${api + naam}" target="f${i}b">` +
      `<input type="hidden" name="aan" value="true"><input type="hidden" name="naam" value="Gekaapt">` +
      `<input type="hidden" name="nummer" value="1"></form><iframe name="f${i}b"></iframe>`);
    delen.push(`Promise.resolve(navigator.sendBeacon(${doel}, new Blob([${json}], { type: "text/plain" })) ? "opaque" : "geweigerd")`);
  });
  return `<!doctype html><body>${formulieren.join("")}<script>
    window.pogingen = Promise.allSettled([${delen.join(",\n")}])
      .then((r) => r.map((x) => x.status === "rejected" ? "geweigerd" : typeof x.value === "string" ? x.value : x.value.type));
    for (const f of document.forms) f.submit();
  </script>`;
}

// The shared peers; when one of them does not start, what did start is
// stopped again (else its processes would keep the test run alive).
async function Begin() {
  const o = new Omgeving();
  try {
    return await o.begin();
  } catch (e) {
    await o.Eind();
    throw e;
  }
}

module.exports = { Begin, NIEUWE_VERSIE, VijandigePagina };
