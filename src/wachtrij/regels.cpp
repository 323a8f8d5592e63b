/*
 * Answers small questions for the queue from the arguments alone and keeps no state, so calls can
 * come in any order. The document check looks at a bounded start of the content and returns an
 * empty error or a Weigering. The timing rules build on one another: ophaalPauze takes its wait
 * from terugval and lets the shop's own wait lengthen it. verbindingZin bounds its sentence with
 * ingekort.
 */
#include "wachtrij/regels.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "kern/aanhalen.h"
#include "motor/fout.h"

namespace kavelo::wachtrij {
namespace {

// The first n bytes (or all of them).
std::string_view begin(std::string_view s, std::size_t n) {
  return s.substr(0, std::min(n, s.size()));
}

bool bevatZonderHoofdletters(std::string_view hooi, std::string_view naald) {
  // The cast matters: std::tolower is undefined for negative values other than EOF, and document
  // bytes from 0x80 up can be negative as a char.
  auto klein = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(hooi.begin(), hooi.end(), naald.begin(), naald.end(),
                     [&](char a, char b) { return klein(a) == klein(b); }) != hooi.end();
}

}  // namespace

kern::Fout controleer(std::string_view formaat, std::string_view inhoud) {
  if (formaat == "pdf") {
    // The marker may follow other bytes but must lie wholly within the first 1024: at offset 1019
    // it still counts, at 1020 its last byte falls outside.
    if (begin(inhoud, 1024).find("%PDF-") != std::string_view::npos) return {};
    return Weiger("Het document is geen pdf.");
  }
  if (formaat == "png") {
    static constexpr std::string_view kHandtekening("\x89PNG\r\n\x1a\n", 8);
    if (inhoud.starts_with(kHandtekening)) return {};
    return Weiger("Het document is geen png.");
  }
  if (formaat == "zpl") {
    if (bevatZonderHoofdletters(begin(inhoud, 4096), "^XA")) return {};
    return Weiger("Het document is geen Zebra-taal.");
  }
  if (formaat == "escpos") {
    // ESC @, the reset command every receipt starts with.
    if (inhoud.starts_with("\x1b@")) return {};
    return Weiger("Het document is geen bontaal.");
  }
  return Weiger("Een document in formaat {} kan de kavelo niet printen.", kern::Aanhalen(formaat));
}

std::string verbindingZin(const kern::Fout& fout) {
  return ingekort(motor::Zin(fout));
}

std::string oorzaakVan(const kern::Fout& fout) {
  // Each cause is compared with the outermost text, not with the error just above it. A cause with
  // an empty text counts as contained and is passed over.
  for (kern::Fout c = fout.Oorzaak(); c; c = c.Oorzaak()) {
    if (fout.Tekst().find(c.Tekst()) == std::string::npos) return c.Tekst();
  }
  return {};
}

std::int64_t eigenNummerNa(std::int64_t microsNu, std::int64_t laatste) {
  std::int64_t n = -microsNu;
  if (n >= laatste) n = laatste - 1;
  return n;
}

bool teMeldenNu(const Klus& k, const kern::Tijd& nu, kern::Duur hartslag) {
  // Comes before the Klaar() test, so that a finished job still gets its final state reported.
  if (k.Gemeld != k.teMelden()) return true;
  if (k.Klaar()) return false;
  // Compared by adding, not by subtracting: the zero time of a record that
  // was never reported lies further back than a difference can hold.
  return nu >= k.GemeldOp.Plus(std::chrono::duration_cast<std::chrono::nanoseconds>(hartslag));
}

kern::Duur terugval(const std::vector<kern::Duur>& tabel, int n) {
  if (tabel.empty()) return kern::Duur::zero();
  // A negative n becomes 0 before the cast, which would otherwise make it a huge index and pick
  // the last entry.
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), tabel.size() - 1);
  return tabel[i];
}

kern::Duur ophaalPauze(const Tijden& t, int n, const kern::Fout& fout) {
  kern::Duur d = terugval(t.Terugval, n);
  if (const motor::Fout* m = motor::AlsFout(fout); m && m->Na > d) d = std::min<kern::Duur>(m->Na, kLangsteNa);
  return d;
}

std::string ingekort(std::string_view tekst, std::size_t max) {
  static constexpr std::string_view kWeggelaten = "…";
  if (tekst.size() <= max) return std::string(tekst);
  if (max < kWeggelaten.size()) return {};
  // For "a€€" and max 6, n starts at 3, inside the first €, and steps back to 1, giving "a…".
  std::size_t n = max - kWeggelaten.size();
  // Back to the first byte of the character that would be cut: continuation
  // bytes are 10xxxxxx.
  while (n > 0 && (static_cast<unsigned char>(tekst[n]) & 0xC0) == 0x80) --n;
  return std::string(tekst.substr(0, n)) + std::string(kWeggelaten);
}

std::string duurTekst(kern::Duur d) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(d).count();
  if (ns == 0) return "0s";
  const bool min = ns < 0;
  // Adding 1 before negating keeps the most negative count in range; negating it directly would
  // overflow.
  std::uint64_t u = min ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  std::string uit = min ? "-" : "";
  // Below a second in the largest whole unit, with its fraction.
  auto deel = [](std::uint64_t v, std::uint64_t eenheid, std::string_view naam) {
    std::string s = std::to_string(v / eenheid);
    if (std::uint64_t rest = v % eenheid) {
      std::string f = std::to_string(rest);
      // Restores the leading zeros a number loses: 1050000 ns leaves 50000, padded to 050000 and
      // trimmed to 05, so 1.05ms and not 1.5ms.
      f.insert(0, std::to_string(eenheid).size() - 1 - f.size(), '0');
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += "." + f;
    }
    return s + std::string(naam);
  };
  if (u < 1000) return uit + std::to_string(u) + "ns";
  if (u < 1000000) return uit + deel(u, 1000, "µs");
  if (u < 1000000000) return uit + deel(u, 1000000, "ms");
  const std::uint64_t uren = u / 3600000000000ULL;
  u %= 3600000000000ULL;
  const std::uint64_t minuten = u / 60000000000ULL;
  u %= 60000000000ULL;
  if (uren > 0) uit += std::to_string(uren) + "h";
  if (uren > 0 || minuten > 0) uit += std::to_string(minuten) + "m";
  return uit + deel(u, 1000000000, "s");
}

}  // namespace kavelo::wachtrij
