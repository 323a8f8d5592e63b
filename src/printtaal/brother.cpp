// Brother QL raster writer. Each raster line covers all pins of the print
// head; the printable area of the roll sits Rechts pins in, and the line is
// mirrored because the head's first pin prints the label's right edge.
#include <algorithm>
#include <bit>
#include <vector>

#include "printtaal/intern/herhaal.h"
#include "printtaal/intern/packbits.h"
#include "printtaal/rol.h"
#include "printtaal/schrijf.h"

namespace kavelo::printtaal {

namespace {

// Where the flag "not the first page of the job" lies in a page's bytes.
constexpr std::size_t kNietEerste = 15;

void pagina(const raster::Beeld& b, const BrotherRol& rol, bool eerste, bool laatste, std::vector<std::uint8_t>& lijn,
            std::vector<std::uint8_t>& gepakt, std::string& uit) {
  const bool label = rol.LengteMM > 0;
  const std::uint32_t rijen = static_cast<std::uint32_t>(b.Hoogte());
  const char info[] = {
      '\x1b',
      'i',
      'a',
      '\x01',  // raster mode
      '\x1b',
      'i',
      'z',
      static_cast<char>(label ? 0x8E : 0x86),  // valid fields
      static_cast<char>(label ? 0x0B : 0x0A),  // media type
      static_cast<char>(rol.BreedteMM & 0xFF),
      static_cast<char>(rol.LengteMM & 0xFF),
      static_cast<char>(rijen & 0xFF),
      static_cast<char>((rijen >> 8) & 0xFF),
      static_cast<char>((rijen >> 16) & 0xFF),
      static_cast<char>(rijen >> 24),
      static_cast<char>(eerste ? 0 : 1),
      '\0',
      '\x1b',
      'i',
      'M',
      '\x40',  // automatic cut
      '\x1b',
      'i',
      'A',
      '\x01',  // cut after every label
      '\x1b',
      'i',
      'K',
      '\x08',  // cut at the end
      '\x1b',
      'i',
      'd',
      static_cast<char>(label ? 0 : 35),
      '\0',  // margin in dots
  };
  static_assert(kNietEerste < sizeof info);
  uit.append(info, sizeof info);
  if (rol.Compressie) uit += "M\x02";

  const std::int64_t kolommen = std::min(b.Breedte(), rol.Punten);
  const std::int64_t hoogste = rol.Rechts + rol.Punten - 1;  // pin of page column 0
  for (std::int64_t y = 0; y < b.Hoogte(); ++y) {
    if (rol.Compressie && b.Leeg(y)) {
      uit.push_back('Z');
      continue;
    }
    std::fill(lijn.begin(), lijn.end(), 0);
    const auto rij = b.RijVan(y);
    for (std::int64_t i = 0; i * 8 < kolommen; ++i) {
      for (std::uint8_t v = rij[static_cast<std::size_t>(i)]; v != 0; v = static_cast<std::uint8_t>(v & (v - 1))) {
        const std::int64_t k = i * 8 + 7 - std::countr_zero(v);
        if (k >= kolommen) continue;
        const std::int64_t pin = hoogste - k;
        lijn[static_cast<std::size_t>(pin / 8)] |= static_cast<std::uint8_t>(0x80 >> (pin % 8));
      }
    }
    const std::vector<std::uint8_t>* data = &lijn;
    if (rol.Compressie) {
      gepakt.clear();
      packBits(lijn, gepakt);
      data = &gepakt;
    }
    uit.push_back('g');
    uit.push_back('\0');
    uit.push_back(static_cast<char>(data->size()));
    uit.append(reinterpret_cast<const char*>(data->data()), data->size());
  }
  uit.push_back(laatste ? '\x1a' : '\x0c');
}

}  // namespace

bool BrotherRol::Klopt() const {
  return Pinnen > 0 && Pinnen % 8 == 0 && Pinnen / 8 <= 255 && Rechts >= 0 && Punten >= 0 && Rechts + Punten <= Pinnen;
}

kern::Uitkomst<std::string> brother(const Opdracht& o, std::size_t max) {
  std::string uit;
  if (o.Beelden.empty()) return uit;
  const BrotherRol rol = o.Brother.Pinnen == 0 ? ZoekBrotherRol(static_cast<std::int64_t>(o.BreedteMM),
                                                                static_cast<std::int64_t>(o.HoogteMM), false, true)
                                               : o.Brother;
  if (!rol.Klopt()) return uit;

  uit.assign(400, '\0');
  uit += "\x1b\x40";
  const std::size_t kop = uit.size();
  std::vector<std::uint8_t> lijn(static_cast<std::size_t>(rol.Pinnen / 8)), gepakt;
  const std::size_t n = static_cast<std::size_t>(o.aantal());
  for (std::size_t i = 0; i < o.Beelden.size(); ++i) {
    pagina(o.Beelden[i], rol, i == 0, n == 1 && i == o.Beelden.size() - 1, lijn, gepakt, uit);
    if (uit.size() > max) return kern::Mis(teLang(max));
  }
  if (n == 1) return uit;
  // Every later set is the first one's bytes but for two: its first page is
  // not the job's first, and only the very last page ends the job.
  const std::size_t set = uit.size() - kop;
  if (set > (max - kop) / n) return kern::Mis(teLang(max));
  uit.reserve(kop + set * n);
  for (std::size_t k = 1; k < n; ++k) {
    uit.append(uit.data() + kop, set);
    uit[kop + k * set + kNietEerste] = 1;
  }
  uit.back() = '\x1a';
  return uit;
}

std::string Brother(const Opdracht& o) {
  return onbegrensd(brother(o, kOnbegrensd));
}

}  // namespace kavelo::printtaal
