/*
 * Checks an archive without writing anything. ControleerZip finds the end record at the tail,
 * loads the central directory it points to and walks the entries in order. For each entry it reads
 * the local header through Bestand, which tells where the data begins, then counts the unpacked
 * bytes and, for a link, reads the target. Names and links gather in two sets, and paths are
 * tested against the links only after the walk, because a link may be listed after the entries
 * under it. The first error ends the check.
 */
#include "bijwerken/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "kern/aanhalen.h"
#include "kern/bestand.h"

namespace kavelo::bijwerken::detail {
namespace {

constexpr std::uint32_t kEinde = 0x06054b50;     // end of central directory
constexpr std::uint32_t kEinde64 = 0x07064b50;   // zip64 locator
constexpr std::uint32_t kCentraal = 0x02014b50;  // central directory entry
constexpr std::uint32_t kLokaal = 0x04034b50;    // local header
constexpr std::size_t kMaxCentraal = 64u << 20;
constexpr std::size_t kMaxLinkdoel = 4096;

// Zip numbers are little-endian and can stand at any offset, so they are put together byte by byte
// instead of through a cast pointer. The caller must have checked that the bytes are there.
std::uint16_t u16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift: an unsigned char becomes an int, and a top byte of 0x80
// or more shifted by 24 would reach the sign bit.
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Owns one read-only descriptor. Every read names its own offset, so no caller depends on a file
// position that another has left behind.
class Bestand {
 public:
  explicit Bestand(const std::string& pad) : fd_(::open(pad.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Bestand() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  // A failed fstat gives 0, which ControleerZip then turns down as too short.
  std::uint64_t Grootte() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // Delivers exactly n bytes or fails: a short read is continued and the end of the file counts as
  // failure. After a failure uit still has size n but is only partly filled, so look at the result
  // first.
  bool Lees(std::uint64_t plek, std::size_t n, std::vector<unsigned char>& uit) const {
    uit.resize(n);
    std::size_t gedaan = 0;
    while (gedaan < n) {
      const ssize_t r = ::pread(fd_, uit.data() + gedaan, n - gedaan, static_cast<off_t>(plek + gedaan));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      gedaan += static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  int fd_;
};

kern::Fout geenZip(std::string_view waarom) {
  return kern::Fout::Nieuw("de nieuwe versie is geen goed zip-archief: " + std::string(waarom));
}

// One trailing slash, the mark of a folder, is taken off before the parts are checked: "a/b/"
// passes, while "a//b", "./a", "a/../b" and "a//" fail on an empty or dotted part.
bool gewoonPad(std::string_view naam) {
  if (naam.empty() || naam.front() == '/') return false;
  for (unsigned char c : naam) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  if (naam.back() == '/') naam.remove_suffix(1);
  std::size_t begin = 0;
  for (;;) {
    // On the last part find gives npos; min turns that into the size, which the test below uses to
    // end the loop.
    const std::size_t eind = std::min(naam.find('/', begin), naam.size());
    const std::string_view deel = naam.substr(begin, eind - begin);
    if (deel.empty() || deel == "." || deel == "..") return false;
    if (eind == naam.size()) return true;
    begin = eind + 1;
  }
}

// The name in an Info-ZIP Unicode path field (0x7075) of these extra
// fields, when there is one. unzip writes the entry under that name.
std::optional<std::string> unicodeNaam(const unsigned char* p, std::size_t n) {
  // A field is a two-byte kind, a two-byte length and that many bytes. The loop condition covers
  // the four header bytes, the break a length that runs past the end.
  for (std::size_t i = 0; i + 4 <= n;) {
    const std::uint16_t soort = u16(p + i);
    const std::size_t lengte = u16(p + i + 2);
    if (i + 4 + lengte > n) break;
    // A field too short to hold a name gives an empty string rather than nullopt: that differs
    // from every name gewoonPad accepts, so ControleerZip refuses the entry.
    if (soort == 0x7075) {
      // version (1 byte), CRC-32 of the header name, the name
      if (lengte < 5) return std::string();
      return std::string(reinterpret_cast<const char*>(p + i + 4 + 5), lengte - 5);
    }
    i += 4 + lengte;
  }
  return std::nullopt;
}

// An entry's local header: where its data begins, and its extra fields.
struct Lokaal {
  std::uint64_t data = 0;
  std::vector<unsigned char> extra;
};

// The 30 fixed bytes are followed by the name and the extra fields, with the lengths this header
// gives itself. For plek 1000, a 9-byte name and 28 extra bytes, the extra fields begin at 1039
// and the data at 1067.
kern::Uitkomst<Lokaal> lokaleKop(const Bestand& b, std::uint32_t plek) {
  std::vector<unsigned char> kop;
  if (!b.Lees(plek, 30, kop) || u32(kop.data()) != kLokaal) return kern::Mis(geenZip("een lokale kop ontbreekt"));
  const std::size_t naam = u16(kop.data() + 26);
  const std::size_t extra = u16(kop.data() + 28);
  Lokaal l;
  // Added in 64 bits, because plek can lie so close to 2^32 that a 32-bit sum would wrap.
  l.data = std::uint64_t{plek} + 30 + naam + extra;
  if (extra > 0 && !b.Lees(std::uint64_t{plek} + 30 + naam, extra, l.extra))
    return kern::Mis(geenZip("een lokale kop ontbreekt"));
  return l;
}

// The number of bytes an entry's data unpacks to, counted up to grens + 1:
// unzip writes what the data holds, whatever size the entry claims.
kern::Uitkomst<std::uint64_t> uitgepaktTot(const Bestand& b, std::uint64_t data, std::uint16_t methode,
                                           std::uint32_t gepakt, std::uint64_t grens) {
  // Stored data is not compressed, so its packed size is the answer and nothing has to be read.
  if (methode == 0) return std::uint64_t{gepakt};
  z_stream z{};
  // Negative window bits select raw deflate: data in a zip has no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return kern::Mis(geenZip("zlib"));
  std::vector<unsigned char> in, uit(1 << 16);
  std::uint64_t gelezen = 0, totaal = 0;
  // Stopping once grens is passed keeps a small entry that swells to gigabytes cheap. The total
  // can overshoot by at most one buffer of 65536 bytes, which is fine for a caller that only asks
  // whether it is larger.
  while (totaal <= grens) {
    // Refill only when zlib has used everything, because next_in points into the buffer that Lees
    // overwrites.
    if (z.avail_in == 0 && gelezen < gepakt) {
      const std::size_t stuk = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 16, gepakt - gelezen));
      if (!b.Lees(data + gelezen, stuk, in)) break;
      gelezen += stuk;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(stuk);
    }
    z.next_out = uit.data();
    z.avail_out = static_cast<uInt>(uit.size());
    // Output still held inside zlib comes out even when all input is in;
    // Z_BUF_ERROR says that nothing more can come.
    const int r = inflate(&z, Z_NO_FLUSH);
    totaal += uit.size() - z.avail_out;
    // Bytes that came out together with the final code, Z_STREAM_END included, have been added
    // already.
    if (r != Z_OK) break;
  }
  inflateEnd(&z);
  return totaal;
}

// The target of a link entry, from its data.
kern::Uitkomst<std::string> linkdoel(const Bestand& b, std::uint64_t data, std::uint16_t methode, std::uint32_t gepakt,
                                     std::uint32_t grootte) {
  // Both sizes are only claims, so they are limited before anything is allocated. Deflate can make
  // short text longer, hence the wider limit of 2 * 4096 + 64 = 8256 packed bytes.
  if (grootte > kMaxLinkdoel || gepakt > kMaxLinkdoel * 2 + 64) return kern::Mis(geenZip("een link is te lang"));
  std::vector<unsigned char> ruw;
  if (!b.Lees(data, gepakt, ruw)) return kern::Mis(geenZip("de inhoud van een link ontbreekt"));
  if (methode == 0) return std::string(ruw.begin(), ruw.end());
  std::string uit(grootte, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return kern::Mis(geenZip("zlib"));
  z.next_in = ruw.data();
  z.avail_in = static_cast<uInt>(ruw.size());
  z.next_out = reinterpret_cast<Bytef*>(uit.data());
  z.avail_out = static_cast<uInt>(uit.size());
  // The buffer has exactly the claimed size, so one Z_FINISH call must reach the end of the
  // stream; a target longer or shorter than claimed fails the test below.
  const int r = inflate(&z, Z_FINISH);
  const auto uitgepakt = z.total_out;
  inflateEnd(&z);
  if (r != Z_STREAM_END || uitgepakt != grootte) return kern::Mis(geenZip("een link is niet uit te pakken"));
  return uit;
}

}  // namespace

// Any ".." is refused rather than worked out, even in "a/../b", because where it leads depends on
// whether a is itself a link. Unlike in gewoonPad, empty parts and "." pass, as they lead nowhere.
// A zero byte is refused because a C string would end there.
bool BinnenLink(std::string_view doel) {
  if (doel.empty() || doel.front() == '/' || doel.find('\0') != std::string_view::npos) return false;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t eind = std::min(doel.find('/', begin), doel.size());
    if (doel.substr(begin, eind - begin) == "..") return false;
    if (eind >= doel.size()) return true;
    begin = eind + 1;
  }
}

kern::Fout ControleerZip(const std::string& pad, const Zipgrenzen& grenzen) {
  Bestand b(pad);
  if (!b.Open()) return kern::SysteemFout("open", pad, errno);
  const std::uint64_t grootte = b.Grootte();
  // 22 bytes is an end record without a comment; below that, the subtraction for the search would
  // wrap.
  if (grootte < 22) return geenZip("het is te kort");

  // The end record is in the last 22 bytes plus at most 65535 of comment.
  const std::size_t staart = static_cast<std::size_t>(std::min<std::uint64_t>(grootte, 22 + 65535));
  std::vector<unsigned char> s;
  if (!b.Lees(grootte - staart, staart, s)) return geenZip("het is niet te lezen");
  // Starts one too high, because the loop condition lowers e before the body runs: with a file of
  // 22 bytes e begins at 1 and only offset 0 is tried.
  std::size_t e = staart - 22 + 1;
  bool gevonden = false;
  while (e-- > 0) {
    // The signature may also occur inside the comment, so the stated comment length must reach
    // exactly to the end: with staart 1000 and a 10-byte comment, only e = 968 fits.
    if (u32(s.data() + e) == kEinde && e + 22 + u16(s.data() + e + 20) == staart) {
      gevonden = true;
      break;
    }
  }
  if (!gevonden) return geenZip("het einde ontbreekt");
  const unsigned char* eind = s.data() + e;
  // The locator takes the 20 bytes straight before the end record; e >= 20 keeps the read inside
  // the buffer.
  if (e >= 20 && u32(s.data() + e - 20) == kEinde64)
    return kern::Fout::Nieuw("de nieuwe versie is te groot om uit te pakken");
  const std::uint16_t items = u16(eind + 10);
  const std::uint32_t centraalGrootte = u32(eind + 12);
  const std::uint32_t centraalPlek = u32(eind + 16);
  if (u16(eind + 4) != 0 || u16(eind + 6) != 0 || u16(eind + 8) != items) return geenZip("het heeft meer delen");
  // All ones means that the real value is in a zip64 record, so these must not be used as numbers.
  if (items == 0xffff || centraalGrootte == 0xffffffff || centraalPlek == 0xffffffff) {
    return kern::Fout::Nieuw("de nieuwe versie is te groot om uit te pakken");
  }
  if (items > grenzen.maxItems) return kern::Fout::Nieuw("in de nieuwe versie zitten te veel bestanden");
  // The directory ends where the end record begins: unzip moves every
  // offset by any gap there, and would read another directory than this.
  if (centraalGrootte > kMaxCentraal || std::uint64_t{centraalPlek} + centraalGrootte != grootte - staart + e) {
    // In that sum grootte - staart + e is the end record's place in the file: for 100000 bytes
    // without a comment, 34443 + 65535 = 99978.
    return geenZip("de inhoudsopgave klopt niet");
  }
  std::vector<unsigned char> c;
  if (!b.Lees(centraalPlek, centraalGrootte, c)) return geenZip("de inhoudsopgave is niet te lezen");

  std::set<std::string> namen, links;
  std::uint64_t totaal = 0;
  std::size_t p = 0;
  for (std::uint32_t i = 0; i < items; ++i) {
    // The fixed part must fit before any field is read; the variable part is checked once its
    // lengths are known.
    if (p + 46 > c.size() || u32(c.data() + p) != kCentraal) return geenZip("de inhoudsopgave klopt niet");
    const unsigned char* k = c.data() + p;
    // The high byte names the system that the attributes belong to; 3 is Unix.
    const std::uint16_t gemaaktOp = static_cast<std::uint16_t>(u16(k + 4) >> 8);
    const std::uint16_t vlaggen = u16(k + 8);
    const std::uint16_t methode = u16(k + 10);
    const std::uint32_t gepakt = u32(k + 20);
    const std::uint32_t uitgepakt = u32(k + 24);
    const std::size_t naamLengte = u16(k + 28);
    const std::size_t rest = naamLengte + u16(k + 30) + u16(k + 32);
    const std::uint32_t attributen = u32(k + 38);
    const std::uint32_t lokaal = u32(k + 42);
    if (p + 46 + rest > c.size()) return geenZip("de inhoudsopgave klopt niet");
    const std::string naam(reinterpret_cast<const char*>(k + 46), naamLengte);
    const auto centraleUnicode = unicodeNaam(k + 46 + naamLengte, u16(k + 30));
    p += 46 + rest;

    // This comes before any other use of the name; naam.back() below relies on it not being empty.
    if (!gewoonPad(naam))
      return kern::Fout::Nieuw("in de nieuwe versie staat " + kern::Aanhalen(naam) + " buiten de map");
    if (vlaggen & 1) return kern::Fout::Nieuw("in de nieuwe versie is " + kern::Aanhalen(naam) + " versleuteld");
    if (methode != 0 && methode != 8) {
      return kern::Fout::Nieuw("in de nieuwe versie is " + kern::Aanhalen(naam) + " op een onbekende manier gepakt");
    }
    // The claim is tested alone before it joins the running total. With a bound of 100, claims of
    // 60 and 50 each pass alone, but the second brings the total to 110 and is refused.
    if (gepakt == 0xffffffff || uitgepakt == 0xffffffff || uitgepakt > grenzen.maxUitgepakt ||
        (totaal += uitgepakt) > grenzen.maxUitgepakt) {
      return kern::Fout::Nieuw("de nieuwe versie wordt uitgepakt te groot (" + kern::Aanhalen(naam) + ")");
    }
    auto kop = lokaleKop(b, lokaal);
    if (!kop) return kop.error();
    // unzip may take the name of a Unicode path field instead: it must be
    // the name that is checked here.
    const auto lokaleUnicode = unicodeNaam(kop->extra.data(), kop->extra.size());
    if ((centraleUnicode && *centraleUnicode != naam) || (lokaleUnicode && *lokaleUnicode != naam)) {
      return kern::Fout::Nieuw("in de nieuwe versie heeft " + kern::Aanhalen(naam) + " nog een andere naam");
    }
    // Holding the data to the entry's own claim is what makes the sum of the claims a real bound
    // on the bytes unpacked.
    auto echt = uitgepaktTot(b, kop->data, methode, gepakt, uitgepakt);
    if (!echt) return echt.error();
    if (*echt > uitgepakt) {
      return kern::Fout::Nieuw("de nieuwe versie wordt uitgepakt te groot (" + kern::Aanhalen(naam) + ")");
    }
    // Without the slash "a/" and "a" count as the same name, and the parent lookup at the end can
    // find either.
    std::string sleutel = naam.back() == '/' ? naam.substr(0, naam.size() - 1) : naam;
    if (!namen.insert(sleutel).second) {
      return kern::Fout::Nieuw("in de nieuwe versie staat " + kern::Aanhalen(naam) + " twee keer");
    }
    // Unix keeps the mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, and masked 0xA000, a
    // link. An entry without a file type gives 0 and is let through as ordinary.
    const std::uint32_t soort = gemaaktOp == 3 ? (attributen >> 16) & S_IFMT : 0;
    if (soort == S_IFLNK) {
      auto doel = linkdoel(b, kop->data, methode, gepakt, uitgepakt);
      if (!doel) return doel.error();
      if (!BinnenLink(*doel)) {
        return kern::Fout::Nieuw("in de nieuwe versie wijst de link " + kern::Aanhalen(naam) + " buiten de map");
      }
      links.insert(sleutel);
    } else if (soort != 0 && soort != S_IFREG && soort != S_IFDIR) {
      return kern::Fout::Nieuw("in de nieuwe versie is " + kern::Aanhalen(naam) + " geen gewoon bestand");
    }
  }
  // unzip reads entries for as long as they follow (their count only
  // modulo 65536), so the directory holds exactly the entries counted.
  if (p != c.size()) return geenZip("de inhoudsopgave klopt niet");
  // Nothing is unpacked through a link.
  for (const std::string& naam : namen) {
    // Looks up every parent: for "a/b/c" these are "a" and "a/b". The full name is left out, since
    // a link may itself end a path.
    for (std::size_t streep = naam.find('/'); streep != std::string::npos; streep = naam.find('/', streep + 1)) {
      if (links.count(naam.substr(0, streep))) {
        return kern::Fout::Nieuw("in de nieuwe versie staat " + kern::Aanhalen(naam) + " achter een link");
      }
    }
  }
  return {};
}

}  // namespace kavelo::bijwerken::detail
