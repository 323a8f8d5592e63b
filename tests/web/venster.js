// The window server over the stand-in service (tools/proefvenster), as the
// browser tests of pagina.test.js and vorm.test.js use it: start, stop,
// replace its state, and a state with everything that is hard to lay out.
"use strict";

const { spawn } = require("node:child_process");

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

// Runs werk with a fresh window server over the stand-in, and stops it.
async function metVenster(werk, args) {
  const v = await startVenster(args);
  try {
    await werk(v);
  } finally {
    await stopVenster(v);
  }
}

// Replaces the stand-in's state by its current one as changed by verander.
async function zetToestand(v, verander) {
  const s = await (await fetch(v.adres + "api/stand")).json();
  verander(s);
  v.stuur("toestand " + JSON.stringify(s));
  return s;
}

const WOORD20 = "Magazijnlabelprinter";  // a word of 20 letters

// What a shop owner's day puts on the page: long names (one a word of 20
// letters), printers in trouble, and a dozen jobs of which four failed
// (one already offered again, one whose shop no longer runs). Applied to a
// state that has it already, it changes nothing.
function lastig(s) {
  if (s.printers.some((p) => p.naam.includes(WOORD20))) return;
  s.printers.push(
    {
      sleutel: "net:192.0.2.60:9100", naam: "Zebra magazijn", naam_in_morvan: "", wachtrij: "", soort: "label",
      taal: "Zebra-taal (ZPL)", papier: "Labels 102 × 152 mm", verbinding: "Netwerk 192.0.2.60, poort 9100, rechtstreeks",
      standaard: false, stand: "fout", stand_tekst: "Niet bereikbaar", uitleg: "", rechtstreeks: true, proef: true,
      herstel: false, hersteld: false,
    },
    {
      sleutel: "net:192.0.2.61:9100", naam: "Bonprinter (proef)", naam_in_morvan: "", wachtrij: "", soort: "bon",
      taal: "Bontaal (ESC/POS)", papier: "Bonrol 80 mm", verbinding: "Netwerk 192.0.2.61, poort 9100, rechtstreeks",
      standaard: false, stand: "fout", stand_tekst: "Klep open", uitleg: "", rechtstreeks: true, proef: true,
      herstel: false, hersteld: false,
    },
    {
      sleutel: "net:192.0.2.62:9100", naam: WOORD20 + " verzendafdeling", naam_in_morvan: "", wachtrij: "", soort: "label",
      taal: "Zebra-taal (ZPL)", papier: "Labels 102 × 152 mm", verbinding: "Netwerk 192.0.2.62, poort 9100, rechtstreeks",
      standaard: false, stand: "let_op", stand_tekst: "Labels op", uitleg: "", rechtstreeks: true, proef: true,
      herstel: false, hersteld: false,
    });
  const basis = s.opdrachten[0];
  const extra = [
    ["14:30", "Verzendlabel 10240 " + WOORD20, "Zebra magazijn", "wacht", "Niet bereikbaar", true],
    ["14:28", "Pakbon 10239", "Zebra magazijn", "fout", "De printer antwoordt niet op 192.0.2.60:9100.", true],
    ["14:25", "Factuur 2026-0412", "HP LaserJet Pro", "geprint", "", true],
    ["14:21", "Bon 8820", "Bonprinter (proef)", "fout", "Printen lukte niet: de klep van de printer staat open.", true],
    ["14:15", "Verzendlabel 10238", "Verzendlabels", "fout", "Het document is geen pdf.", false],
    ["14:12", "Retourlabel 311", "Verzendlabels", "geprint", "", true],
    ["14:10", "Pakbon 10237", WOORD20 + " verzendafdeling", "fout", "Labels op.", true],
    ["14:08", "Verzendlabel 10236", "Verzendlabels", "geprint", "", true],
  ];
  // What the program drew for the label and receipt printers has a preview;
  // a document that could not be read was never drawn.
  const maat = { "Zebra magazijn": "102 × 152 mm", "Bonprinter (proef)": "80 × 120 mm", Verzendlabels: "102 × 152 mm",
    [WOORD20 + " verzendafdeling"]: "62 × 29 mm" };
  s.opdrachten.unshift(...extra.map(([tijd, document, printer, stand, melding, opnieuw], i) => ({
    ...basis, sleutel: "https://bakkerij-jansen.example#7#2026-12-01T09:00:00Z#" + (50 + i), tijd, document, printer,
    stand, melding, opnieuw, door: "Anna", eigen: false, winkel: "Bakkerij Jansen", opnieuw_gevraagd: false,
    voorbeeld: printer in maat && !melding.startsWith("Het document"), maat: maat[printer] || "",
  })));
  // Offered again already.
  s.opdrachten.find((o) => o.document === "Pakbon 10237").opnieuw_gevraagd = true;
}

module.exports = { startVenster, stopVenster, metVenster, zetToestand, lastig, WOORD20 };
