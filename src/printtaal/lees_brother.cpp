// Brother QL raster reader: command by command, each page checked against
// its print information and the roll it names.
#include <bit>
#include <optional>
#include <vector>

#include "printtaal/lees.h"
#include "printtaal/intern/lezen.h"
#include "printtaal/intern/packbits.h"
#include "printtaal/rol.h"

namespace kavelo::printtaal {

namespace {

// The page being read: its roll, the announced and the read lines.
class Pagina {
 public:
  // A new page on the roll of the print information.
  void Begin(const BrotherRol& rol, std::int64_t aangekondigd) {
    rol_ = rol;
    aangekondigd_ = aangekondigd;
    gezien_ = true;
  }
  // One bit per pin: 1296 pins make 162 bytes.
  std::int64_t Bytes() const { return rol_.Pinnen / 8; }

  // One raster line of Bytes() bytes, mirrored into a row of the image.
  kern::Fout Lijn(std::span<const std::uint8_t> lijn, Budget& budget) {
    // Rounded up to whole bytes: a roll of 602 dots needs 76 bytes per row.
    const std::int64_t rij = (rol_.Punten + 7) / 8;
    if (auto f = budget.Neem(1, rij)) return f;
    const std::size_t begin = punten_.size();
    punten_.resize(begin + static_cast<std::size_t>(rij));
    const std::int64_t hoogste = rol_.Rechts + rol_.Punten - 1;
    for (std::size_t i = 0; i < lijn.size(); ++i) {
      // v & (v - 1) clears the lowest set bit, so the loop runs once per black dot: 0xA0, 0x80,
      // done. Within a byte the highest pin comes first, which is why a stray pin is compared with
      // the one already kept.
      for (std::uint8_t v = lijn[i]; v != 0; v = static_cast<std::uint8_t>(v & (v - 1))) {
        // The top bit of a byte is its lowest pin: 0x80 in byte 0 is pin 0, and 0x01 in byte 89 is
        // pin 719.
        const std::int64_t pin = static_cast<std::int64_t>(i) * 8 + 7 - std::countr_zero(v);
        if (pin < rol_.Rechts || pin > hoogste) {
          // The first stray pin by line, then by pin, is the one reported.
          if (!buiten_ || (buiten_->first == lijnen_ && pin < buiten_->second)) buiten_ = {lijnen_, pin};
          continue;
        }
        // The highest printable pin becomes column 0. With Rechts 12 and Punten 696, pin 707 lands
        // in the top bit of the first byte, and pin 12 gives k = 695, the lowest bit of byte 86.
        const std::int64_t k = hoogste - pin;
        punten_[begin + static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
      }
    }
    ++lijnen_;
    return {};
  }

  // Ends the page: the image, or the first thing wrong with it.
  kern::Uitkomst<raster::Beeld> Rond() {
    if (!gezien_ || aangekondigd_ != lijnen_) {
      return kern::Mis(kern::Foutf("de pagina heeft {} regels; ESC i z zei {}", lijnen_, gezien_ ? aangekondigd_ : 0));
    }
    if (buiten_) return kern::Mis(kern::Foutf("pin {} buiten de drukbreedte is zwart", buiten_->second));
    auto b = raster::Beeld::Uit(rol_.Punten, lijnen_, std::move(punten_));
    *this = Pagina{};
    // The reset also clears gezien_, so the next page fails here unless it brings its own ESC i z.
    return std::move(*b);
  }

 private:
  BrotherRol rol_;
  bool gezien_ = false;
  std::int64_t aangekondigd_ = 0;
  std::int64_t lijnen_ = 0;
  std::vector<std::uint8_t> punten_;
  std::optional<std::pair<std::int64_t, std::int64_t>> buiten_;  // line and pin of the first stray black pin
};

}  // namespace

// Recognises the command at i and moves i past its full length, so that line data is never
// searched for commands. Lines gather in pagina until 0x0C or 0x1A closes it. The compression mode
// lives outside the page and stays in force for later pages.
kern::Uitkomst<Gelezen> LeesBrother(std::string_view data, bool breed, std::size_t max) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t n = data.size();
  constexpr std::size_t kNullen = 400;
  bool begin = n >= kNullen + 2 && d[kNullen] == 0x1B && d[kNullen + 1] == 0x40;
  for (std::size_t i = 0; begin && i < kNullen; ++i) begin = d[i] == 0;
  if (!begin) return kern::Mis(kern::Fout::Nieuw("het begint niet met 400 nullen en ESC @"));

  Gelezen uit;
  Budget budget(max);
  Pagina pagina;
  bool compressie = false;
  std::vector<std::uint8_t> leeg;
  // lengte may be longer than v: the bytes after v are arguments that must be present but are not
  // compared. The subtraction cannot wrap, as i is below n whenever this is called.
  const auto is = [&](std::size_t i, std::initializer_list<std::uint8_t> v, std::size_t lengte) {
    if (n - i < lengte) return false;
    std::size_t j = 0;
    for (std::uint8_t b : v) {
      if (d[i + j++] != b) return false;
    }
    return true;
  };
  std::size_t i = kNullen + 2;
  while (i < n) {
    const std::uint8_t c = d[i];
    if (is(i, {0x1B, 0x69, 0x61, 0x01}, 4)) {
      i += 4;
    } else if (is(i, {0x1B, 0x69, 0x7A}, 13)) {
      const std::int64_t b = d[i + 5], l = d[i + 6];
      const BrotherRol rol = ZoekBrotherRol(b, l, breed, true);
      // The lookup result counts only when it has exactly the sizes asked for.
      if (rol.BreedteMM != b || rol.LengteMM != l) {
        return kern::Mis(kern::Foutf("ESC i z noemt een onbekende rol van {} × {} mm", b, l));
      }
      // Four bytes, lowest first: 2C 01 00 00 is 300 lines. They are widened before the shift, so
      // a high last byte cannot make the count negative.
      const std::int64_t regels = static_cast<std::int64_t>(d[i + 7]) | static_cast<std::int64_t>(d[i + 8]) << 8 |
                                  static_cast<std::int64_t>(d[i + 9]) << 16 |
                                  static_cast<std::int64_t>(d[i + 10]) << 24;
      pagina.Begin(rol, regels);
      leeg.assign(static_cast<std::size_t>(pagina.Bytes()), 0);
      i += 13;
    } else if (is(i, {0x1B, 0x69, 0x4D}, 4) || is(i, {0x1B, 0x69, 0x41}, 4) || is(i, {0x1B, 0x69, 0x4B}, 4)) {
      i += 4;
    } else if (is(i, {0x1B, 0x69, 0x64}, 5)) {
      i += 5;
    } else if (c == 'M' && n - i >= 2) {
      // Only mode 2 means PackBits; any other value turns it off.
      compressie = d[i + 1] == 2;
      i += 2;
    } else if (c == 'Z') {
      if (!compressie) return kern::Mis(kern::Fout::Nieuw("de opdracht Z mag alleen met TIFF-compressie"));
      // An empty line takes the same path as a sent one, so it counts as a line and costs its row.
      if (auto f = pagina.Lijn(leeg, budget)) return kern::Mis(f);
      i += 1;
    } else if (c == 'g' && n - i >= 3) {
      const std::size_t lengte = d[i + 2];
      if (n - i - 3 < lengte) return kern::Mis(kern::Fout::Nieuw("een regel is afgebroken"));
      std::span<const std::uint8_t> lijn(d + i + 3, lengte);
      std::vector<std::uint8_t> uitgepakt;
      if (compressie) {
        auto u = pakUit(lijn);
        if (!u) return kern::Mis(u.error());
        // lijn only points at the bytes. uitgepakt owns them and is declared outside this block so
        // that they still exist when Lijn reads them.
        uitgepakt = std::move(*u);
        lijn = uitgepakt;
      }
      if (static_cast<std::int64_t>(lijn.size()) != pagina.Bytes()) {
        return kern::Mis(kern::Foutf("een regel heeft {} bytes, geen {}", lijn.size(), pagina.Bytes()));
      }
      if (auto f = pagina.Lijn(lijn, budget)) return kern::Mis(f);
      // lengte is the size in the stream, which under compression differs from lijn.size().
      i += 3 + lengte;
    } else if (c == 0x0C || c == 0x1A) {
      if (auto f = budget.NeemBeeld()) return kern::Mis(f);
      auto b = pagina.Rond();
      if (!b) return kern::Mis(b.error());
      uit.Beelden.push_back(std::move(*b));
      uit.Aantallen.push_back(1);
      ++i;
      // i already stands past the end mark, so i < n means that more bytes follow.
      if (c == 0x1A && i < n) return kern::Mis(kern::Fout::Nieuw("er staat nog iets na Control-Z"));
    } else {
      return kern::Mis(kern::Foutf("onbekend teken {:#x} op {}", c, i));
    }
  }
  // A stream that ends on 0x0C has complete pages but no final 0x1A, and is refused too.
  if (uit.Beelden.empty() || d[n - 1] != 0x1A) return kern::Mis(kern::Fout::Nieuw("geen afgesloten pagina"));
  return uit;
}

}  // namespace kavelo::printtaal
