// ZPL graphic field data: the Z64 form (zlib, base64, CRC-16) both ways, and
// the ASCII hexadecimal form with run-length letters for reading.
#include "printtaal/intern/gf.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "kern/aanhalen.h"

namespace kavelo::printtaal {

namespace {

constexpr std::array<std::uint16_t, 256> maakCrcTabel() {
  std::array<std::uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[static_cast<std::size_t>(i)] = c;
  }
  return t;
}
constexpr auto kCrcTabel = maakCrcTabel();

constexpr char kAlfabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Waarde(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding required, as the Z64 form writes it.
kern::Uitkomst<std::vector<std::uint8_t>> uitBase64(std::string_view t) {
  std::vector<std::uint8_t> uit;
  uit.reserve(t.size() / 4 * 3);
  for (std::size_t i = 0; i < t.size(); i += 4) {
    if (t.size() - i < 4) return kern::Mis(kern::Foutf("base64: ongeldige gegevens op byte {}", t.size()));
    int w[4];
    int opvulling = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = t[i + static_cast<std::size_t>(j)];
      // "=" only at the end of the last group, and only as its last one or two characters.
      if (c == '=' && j >= 2 && i + 4 == t.size() && (j == 3 || t[i + 3] == '=')) {
        w[j] = 0;
        ++opvulling;
        continue;
      }
      w[j] = base64Waarde(c);
      if (w[j] < 0 || opvulling > 0)
        return kern::Mis(kern::Foutf("base64: ongeldige gegevens op byte {}", i + static_cast<std::size_t>(j)));
    }
    const std::uint32_t v = static_cast<std::uint32_t>(w[0] << 18 | w[1] << 12 | w[2] << 6 | w[3]);
    uit.push_back(static_cast<std::uint8_t>(v >> 16));
    if (opvulling < 2) uit.push_back(static_cast<std::uint8_t>(v >> 8));
    if (opvulling < 1) uit.push_back(static_cast<std::uint8_t>(v));
  }
  return uit;
}

struct Inflater {
  z_stream z{};
  bool klaar = false;
  Inflater() { klaar = inflateInit(&z) == Z_OK; }
  ~Inflater() {
    if (klaar) inflateEnd(&z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// Inflates a zlib stream, but never more than max + 1 bytes.
kern::Uitkomst<std::vector<std::uint8_t>> inflateer(std::span<const std::uint8_t> in, std::size_t max) {
  Inflater inf;
  if (!inf.klaar) return kern::Mis(kern::Fout::Nieuw("zlib: geen geheugen"));
  inf.z.next_in = const_cast<Bytef*>(in.data());
  inf.z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 0x7FFFFFFF));
  const std::size_t plafond = max == SIZE_MAX ? max : max + 1;
  std::vector<std::uint8_t> uit;
  constexpr std::size_t kStap = 64 << 10;
  for (;;) {
    if (uit.size() >= plafond) return uit;
    const std::size_t oud = uit.size();
    const std::size_t stap = std::min(kStap, plafond - oud);
    // Grow only by what is really coming out, never by an announced size.
    uit.resize(oud + stap);
    inf.z.next_out = uit.data() + oud;
    inf.z.avail_out = static_cast<uInt>(stap);
    const int r = inflate(&inf.z, Z_NO_FLUSH);
    uit.resize(oud + stap - inf.z.avail_out);
    if (r == Z_STREAM_END) return uit;
    if (r == Z_OK) continue;
    if (r == Z_BUF_ERROR && inf.z.avail_in == 0) return kern::Mis(kern::Fout::Nieuw("zlib: de stroom is afgebroken"));
    if (r == Z_MEM_ERROR) return kern::Mis(kern::Fout::Nieuw("zlib: geen geheugen"));
    return kern::Mis(kern::Foutf("zlib: {}", inf.z.msg != nullptr ? inf.z.msg : "ongeldige gegevens"));
  }
}

int hexWaarde(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Builds rows of the hexadecimal form, never keeping more than plafond bytes.
class RijBouwer {
 public:
  RijBouwer(std::int64_t rij, std::size_t plafond) : rij_(rij), plafond_(plafond) {}

  // Appends n bytes of value v, finishing rows as they fill up. False once
  // the ceiling is reached.
  bool Voeg(std::uint8_t v, std::size_t n) {
    while (n > 0) {
      if (uit_.size() >= plafond_) return false;
      std::size_t deel = std::min(n, plafond_ - uit_.size());
      if (rij_ > 0) deel = std::min(deel, static_cast<std::size_t>(rij_) - (uit_.size() - begin_));
      uit_.insert(uit_.end(), deel, v);
      n -= deel;
      if (rij_ > 0 && uit_.size() - begin_ == static_cast<std::size_t>(rij_)) Rond();
    }
    return uit_.size() < plafond_;
  }
  // Fills the rest of the current row with v and finishes it.
  bool Vul(std::uint8_t v) {
    const std::size_t in = uit_.size() - begin_;
    if (rij_ > 0 && in < static_cast<std::size_t>(rij_)) return Voeg(v, static_cast<std::size_t>(rij_) - in);
    Rond();
    return uit_.size() < plafond_;
  }
  // Drops the current row and repeats the last finished one.
  bool Herhaal() {
    uit_.resize(begin_);
    const std::size_t n = std::min(begin_ - laatste_, plafond_ - uit_.size());
    // The copy lies before the new end, so the ranges never overlap.
    uit_.resize(begin_ + n);
    std::copy_n(uit_.begin() + static_cast<std::ptrdiff_t>(laatste_), n,
                uit_.begin() + static_cast<std::ptrdiff_t>(begin_));
    laatste_ = begin_;
    begin_ = uit_.size();
    return uit_.size() < plafond_;
  }
  bool HeeftRij() const { return heeftRij_; }
  // Bytes in the current, unfinished row.
  std::int64_t RijLengte() const { return static_cast<std::int64_t>(uit_.size() - begin_); }
  bool Vol() const { return uit_.size() >= plafond_; }
  std::vector<std::uint8_t> Neem() { return std::move(uit_); }

 private:
  void Rond() {
    laatste_ = begin_;
    begin_ = uit_.size();
    heeftRij_ = true;
  }

  std::int64_t rij_;
  std::size_t plafond_;
  std::vector<std::uint8_t> uit_;
  std::size_t begin_ = 0;    // start of the current (unfinished) row
  std::size_t laatste_ = 0;  // start of the last finished row; it ends at begin_
  bool heeftRij_ = false;
};

kern::Uitkomst<std::vector<std::uint8_t>> leesHex(std::string_view t, std::int64_t rij, std::size_t max) {
  const std::size_t plafond = max == SIZE_MAX ? max : max + 1;
  RijBouwer b(rij, plafond);
  // Enough repeated digits to pass the ceiling; a larger count changes nothing.
  const std::uint64_t maxTelling = std::min<std::uint64_t>(std::uint64_t{plafond} * 2 + 2, std::uint64_t{1} << 62);
  std::uint64_t telling = 0;
  int halve = -1;  // a first digit waiting for its second
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= 'G' && c <= 'Y') {
      telling = std::min(maxTelling, telling + static_cast<std::uint64_t>(c - 'F'));
    } else if (c >= 'g' && c <= 'z') {
      telling = std::min(maxTelling, telling + static_cast<std::uint64_t>(c - 'f') * 20);
    } else if (c == ',' || c == '!') {
      // A half byte is completed with the fill.
      const std::uint8_t vul = c == ',' ? 0x00 : 0xFF;
      if (halve >= 0) {
        const bool rijVol = b.RijLengte() + 1 == rij;
        if (!b.Voeg(static_cast<std::uint8_t>(halve << 4 | (vul & 0x0F)), 1)) break;
        halve = -1;
        // The completed byte may have ended the row; then the fill is done.
        if (rijVol) continue;
      }
      if (!b.Vul(vul)) break;
    } else if (c == ':') {
      if (!b.HeeftRij()) return kern::Mis(kern::Fout::Nieuw("^GFA: een : zonder rij ervoor"));
      halve = -1;
      if (!b.Herhaal()) break;
    } else {
      const int v = hexWaarde(c);
      if (v < 0)
        return kern::Mis(kern::Foutf("^GFA: {} is geen hexadecimaal cijfer", kern::Aanhalen(std::string(1, c))));
      std::uint64_t n = std::max<std::uint64_t>(telling, 1);
      telling = 0;
      if (halve >= 0) {
        if (!b.Voeg(static_cast<std::uint8_t>(halve << 4 | v), 1)) break;
        halve = -1;
        --n;
      }
      if (!b.Voeg(static_cast<std::uint8_t>(v << 4 | v), static_cast<std::size_t>(n / 2))) break;
      if (n % 2 == 1) halve = v;
    }
    if (b.Vol()) break;
  }
  return b.Neem();
}

}  // namespace

std::uint16_t crc16(std::string_view data) {
  std::uint16_t crc = 0;
  for (char c : data) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTabel[((crc >> 8) ^ static_cast<std::uint8_t>(c)) & 0xFF]);
  }
  return crc;
}

std::string base64(std::span<const std::uint8_t> d) {
  std::string uit;
  uit.reserve((d.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= d.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
    uit.push_back(kAlfabet[v >> 18]);
    uit.push_back(kAlfabet[(v >> 12) & 63]);
    uit.push_back(kAlfabet[(v >> 6) & 63]);
    uit.push_back(kAlfabet[v & 63]);
  }
  if (d.size() - i == 1) {
    const std::uint32_t v = static_cast<std::uint32_t>(d[i] << 16);
    uit.push_back(kAlfabet[v >> 18]);
    uit.push_back(kAlfabet[(v >> 12) & 63]);
    uit += "==";
  } else if (d.size() - i == 2) {
    const std::uint32_t v = static_cast<std::uint32_t>(d[i] << 16 | d[i + 1] << 8);
    uit.push_back(kAlfabet[v >> 18]);
    uit.push_back(kAlfabet[(v >> 12) & 63]);
    uit.push_back(kAlfabet[(v >> 6) & 63]);
    uit.push_back('=');
  }
  return uit;
}

std::string z64(std::span<const std::uint8_t> data) {
  uLongf lengte = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> stroom(lengte);
  // compress2 only fails for lack of memory or a too small buffer, neither
  // possible with compressBound's size; an empty field is still a field.
  if (compress2(stroom.data(), &lengte, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) lengte = 0;
  stroom.resize(lengte);
  std::string tekst = base64(stroom);
  return fmt::format(":Z64:{}:{:04X}", tekst, crc16(tekst));
}

kern::Uitkomst<std::vector<std::uint8_t>> leesGF(std::string_view tekst, std::int64_t rijBytes, std::size_t max) {
  constexpr std::string_view kZ64 = ":Z64:";
  if (!tekst.starts_with(kZ64)) return leesHex(tekst, rijBytes, max);
  const std::string_view rest = tekst.substr(kZ64.size());
  const std::size_t dp = rest.rfind(':');
  if (dp == std::string_view::npos) return kern::Mis(kern::Fout::Nieuw("Z64: de CRC klopt niet"));
  const std::string_view data = rest.substr(0, dp);
  std::string crc(rest.substr(dp + 1));
  std::transform(crc.begin(), crc.end(), crc.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  if (fmt::format("{:04x}", crc16(data)) != crc) return kern::Mis(kern::Fout::Nieuw("Z64: de CRC klopt niet"));
  auto stroom = uitBase64(data);
  if (!stroom) return kern::Mis(stroom.error());
  return inflateer(*stroom, max);
}

}  // namespace kavelo::printtaal
