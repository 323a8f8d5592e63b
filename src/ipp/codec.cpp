// The bytes of IPP messages, made and read by libcups' codec. Everything
// else here is the translation between libcups' ipp_t and our Bericht.
#include <cups/ipp.h>

#include <cstring>
#include <memory>

#include "ipp/ipp.h"

namespace kavelo::ipp {

namespace {

// Collections nest; what we read or write is bounded far below any stack.
// Printers nest two or three deep (media-col, media-size).
constexpr int kMaxDiepte = 16;
// Values in one message: a printer's full description has a few thousand.
constexpr std::size_t kMaxWaarden = 100000;

// Frees the ipp_t on every return path, of which Codeer and Decodeer have several.
struct IppVrij {
  void operator()(ipp_t* p) const { ippDelete(p); }
};
using IppPtr = std::unique_ptr<ipp_t, IppVrij>;

// The string kinds libcups keeps as strings. Unassigned tags of the string
// range are kept by libcups as raw bytes and are neither read nor written.
bool isTekstSoort(Tag t) {
  switch (t) {
    case Tag::TekstMetTaal:
    case Tag::NaamMetTaal:
    case Tag::Tekst:
    case Tag::Naam:
    case Tag::Trefwoord:
    case Tag::Adres:
    case Tag::Schema:
    case Tag::Tekenset:
    case Tag::Taal:
    case Tag::Mime:
      return true;
    default:
      return false;
  }
}

bool isBuitenBand(Tag t) {
  // 0x10 to 0x1F are IPP's out-of-band values, such as unknown or no-value: the tag says it all
  // and no data goes with it.
  const auto v = static_cast<std::uint8_t>(t);
  return v >= 0x10 && v <= 0x1F;
}

// ---- writing ----

struct Schrijver {
  std::string uit;
  static ssize_t schrijf(void* doel, ipp_uchar_t* buf, size_t n) {
    // doel is the Schrijver that Codeer passes in. Returning n tells libcups that the whole chunk
    // was taken; a smaller number would be a short write.
    static_cast<Schrijver*>(doel)->uit.append(reinterpret_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
};

kern::Fout vulIn(ipp_t* ipp, ipp_tag_t groep, const Attributen& attributen, int diepte);

// Puts one attribute into ipp: an ippAdd call makes it with the first value, then ippSet calls at
// index 1, 2 and so on append the rest. They take &attr because libcups may move the attribute
// when it grows. A failed call leaves attr null, which ends the loop and becomes an error at the
// bottom. An empty Fout means success.
kern::Fout voegToe(ipp_t* ipp, ipp_tag_t groep, const Attribuut& a, int diepte) {
  if (a.Waarden.empty()) return kern::Foutf("attribuut {} heeft geen waarde", a.Naam);
  const Tag soort = a.Waarden.front().Soort;
  for (const Waarde& w : a.Waarden) {
    // An ipp_attribute_t has one value tag for its whole list of values, so mixed kinds cannot be
    // represented.
    if (w.Soort != soort) return kern::Foutf("attribuut {} heeft waarden van verschillende soort", a.Naam);
  }
  const auto tag = static_cast<ipp_tag_t>(soort);
  const int n = static_cast<int>(a.Waarden.size());
  const char* naam = a.Naam.c_str();
  ipp_attribute_t* attr = nullptr;
  if (isBuitenBand(soort)) {
    attr = ippAddOutOfBand(ipp, groep, tag, naam);
  } else if (isTekstSoort(soort)) {
    // The language is taken from the first value; an empty one is passed as null.
    const char* taal = a.Waarden.front().Taal.empty() ? nullptr : a.Waarden.front().Taal.c_str();
    attr = ippAddString(ipp, groep, tag, naam, taal, a.Waarden.front().Tekst.c_str());
    for (int i = 1; attr && i < n; ++i) {
      if (!ippSetString(ipp, &attr, i, a.Waarden[static_cast<std::size_t>(i)].Tekst.c_str())) attr = nullptr;
    }
  } else {
    switch (soort) {
      case Tag::Geheel:
      case Tag::Opsomming:
        attr = ippAddInteger(ipp, groep, tag, naam, a.Waarden.front().Getal);
        for (int i = 1; attr && i < n; ++i) {
          if (!ippSetInteger(ipp, &attr, i, a.Waarden[static_cast<std::size_t>(i)].Getal)) attr = nullptr;
        }
        break;
      case Tag::Waarheid:
        attr = ippAddBoolean(ipp, groep, naam, static_cast<char>(a.Waarden.front().Getal != 0));
        for (int i = 1; attr && i < n; ++i) {
          if (!ippSetBoolean(ipp, &attr, i, a.Waarden[static_cast<std::size_t>(i)].Getal != 0)) attr = nullptr;
        }
        break;
      case Tag::Bereik:
        attr = ippAddRange(ipp, groep, naam, a.Waarden.front().Getal, a.Waarden.front().Getal2);
        for (int i = 1; attr && i < n; ++i) {
          const Waarde& w = a.Waarden[static_cast<std::size_t>(i)];
          if (!ippSetRange(ipp, &attr, i, w.Getal, w.Getal2)) attr = nullptr;
        }
        break;
      case Tag::Resolutie: {
        // Same rule as Waarde::AlsTekst: 4 is per centimetre, everything else is written as per
        // inch (3).
        const auto eenheid = [](const Waarde& w) { return static_cast<ipp_res_t>(w.Eenheid == 4 ? 4 : 3); };
        attr = ippAddResolution(ipp, groep, naam, eenheid(a.Waarden.front()), a.Waarden.front().Getal,
                                a.Waarden.front().Getal2);
        for (int i = 1; attr && i < n; ++i) {
          const Waarde& w = a.Waarden[static_cast<std::size_t>(i)];
          if (!ippSetResolution(ipp, &attr, i, eenheid(w), w.Getal, w.Getal2)) attr = nullptr;
        }
        break;
      }
      case Tag::Octetten:
        attr = ippAddOctetString(ipp, groep, naam, a.Waarden.front().Tekst.data(),
                                 static_cast<int>(a.Waarden.front().Tekst.size()));
        for (int i = 1; attr && i < n; ++i) {
          const std::string& t = a.Waarden[static_cast<std::size_t>(i)].Tekst;
          if (!ippSetOctetString(ipp, &attr, i, t.data(), static_cast<int>(t.size()))) attr = nullptr;
        }
        break;
      case Tag::Datum:
        // Checked for all values before the first is added: libcups gets a bare pointer and reads
        // 11 bytes from it, which a shorter string would not have.
        for (const Waarde& w : a.Waarden) {
          if (w.Tekst.size() != 11) return kern::Foutf("attribuut {}: een datum is 11 bytes", a.Naam);
        }
        attr = ippAddDate(ipp, groep, naam, reinterpret_cast<const ipp_uchar_t*>(a.Waarden.front().Tekst.data()));
        for (int i = 1; attr && i < n; ++i) {
          const std::string& t = a.Waarden[static_cast<std::size_t>(i)].Tekst;
          if (!ippSetDate(ipp, &attr, i, reinterpret_cast<const ipp_uchar_t*>(t.data()))) attr = nullptr;
        }
        break;
      case Tag::Verzameling: {
        // diepte is 0 for attributes directly in a group, so collections are accepted at 0 up to
        // 15: sixteen levels, the same bound voorcontrole applies when reading.
        if (diepte >= kMaxDiepte) return kern::Foutf("attribuut {}: verzamelingen te diep genest", a.Naam);
        for (int i = 0; i < n; ++i) {
          // libcups takes its own reference to the collection when it is added, so lid may drop
          // ours at the end of the round.
          IppPtr lid(ippNew());
          // Members belong to no group, hence IPP_TAG_ZERO. A Fout that tests true is an error.
          if (kern::Fout f = vulIn(lid.get(), IPP_TAG_ZERO, a.Waarden[static_cast<std::size_t>(i)].Leden, diepte + 1)) {
            return f;
          }
          if (i == 0) {
            attr = ippAddCollection(ipp, groep, naam, lid.get());
          } else if (!ippSetCollection(ipp, &attr, i, lid.get())) {
            attr = nullptr;
          }
          if (!attr) break;
        }
        break;
      }
      default:
        return kern::Foutf("attribuut {}: waardesoort 0x{:02x} schrijft de kavelo niet", a.Naam,
                           static_cast<unsigned>(soort));
    }
  }
  if (!attr) return kern::Foutf("attribuut {} past niet in het bericht", a.Naam);
  return {};
}

kern::Fout vulIn(ipp_t* ipp, ipp_tag_t groep, const Attributen& attributen, int diepte) {
  for (const Attribuut& a : attributen) {
    // On the wire an empty name marks a further value of the attribute before it, so a nameless
    // one would be read as part of its neighbour.
    if (a.Naam.empty()) return kern::Fout::Nieuw("een attribuut zonder naam");
    if (kern::Fout f = voegToe(ipp, groep, a, diepte)) return f;
  }
  return {};
}

// ---- reading ----

struct Lezer {
  // What libcups has not read yet. Decodeer looks at it after a failure to tell a message cut
  // short from a malformed one.
  std::string_view rest;
  static ssize_t lees(void* bron, ipp_uchar_t* buf, size_t n) {
    auto* l = static_cast<Lezer*>(bron);
    const std::size_t k = std::min(n, l->rest.size());
    // memcpy must not get a null pointer even for 0 bytes, and an empty view may hold one.
    if (k > 0) std::memcpy(buf, l->rest.data(), k);
    l->rest.remove_prefix(k);
    return static_cast<ssize_t>(k);
  }
};

Attributen leesAttributen(ipp_t* ipp, int diepte);

Attribuut leesAttribuut(ipp_attribute_t* attr, int diepte) {
  Attribuut a;
  // attr must have a name: ippGetName gives null for a separator, and both callers skip those
  // first.
  a.Naam = ippGetName(attr);
  const ipp_tag_t tag = ippGetValueTag(attr);
  const auto soort = static_cast<Tag>(tag);
  const int n = ippGetCount(attr);
  if (isBuitenBand(soort)) {
    Waarde w;
    w.Soort = soort;
    a.Waarden.push_back(std::move(w));
    return a;
  }
  for (int i = 0; i < n; ++i) {
    Waarde w;
    w.Soort = soort;
    switch (soort) {
      case Tag::Geheel:
      case Tag::Opsomming:
        w.Getal = ippGetInteger(attr, i);
        break;
      case Tag::Waarheid:
        w.Getal = ippGetBoolean(attr, i) ? 1 : 0;
        break;
      case Tag::Bereik: {
        int boven = 0;
        w.Getal = ippGetRange(attr, i, &boven);
        w.Getal2 = boven;
        break;
      }
      case Tag::Resolutie: {
        int y = 0;
        ipp_res_t eenheid = IPP_RES_PER_INCH;
        w.Getal = ippGetResolution(attr, i, &y, &eenheid);
        w.Getal2 = y;
        // The byte on the wire may be any value, outside the enum's range:
        // read it as the integer it is.
        int e = 0;
        static_assert(sizeof e == sizeof eenheid);
        std::memcpy(&e, &eenheid, sizeof e);
        w.Eenheid = static_cast<std::int8_t>(e);
        break;
      }
      case Tag::Octetten: {
        int lengte = 0;
        const void* data = ippGetOctetString(attr, i, &lengte);
        // The length is needed because octets may contain zeros; an empty value leaves Tekst
        // empty.
        if (data && lengte > 0) w.Tekst.assign(static_cast<const char*>(data), static_cast<std::size_t>(lengte));
        break;
      }
      case Tag::Datum:
        if (const ipp_uchar_t* d = ippGetDate(attr, i)) w.Tekst.assign(reinterpret_cast<const char*>(d), 11);
        break;
      case Tag::Verzameling:
        // libcups refuses deeper nesting while reading; this is a second fence.
        if (diepte < kMaxDiepte) {
          if (ipp_t* lid = ippGetCollection(attr, i)) w.Leden = leesAttributen(lid, diepte + 1);
        }
        break;
      default:
        // A kind not handled here still yields a Waarde with its Soort and an empty Tekst, so the
        // number of values is kept.
        if (isTekstSoort(soort)) {
          const char* taal = nullptr;
          if (const char* s = ippGetString(attr, i, &taal)) w.Tekst = s;
          if (taal) w.Taal = taal;
        }
        break;
    }
    a.Waarden.push_back(std::move(w));
  }
  return a;
}

Attributen leesAttributen(ipp_t* ipp, int diepte) {
  Attributen uit;
  for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp)) {
    if (!ippGetName(attr)) continue;
    // Reading a member's collection moves libcups' own cursor of that
    // member only; the walk of this level goes on unchanged.
    uit.push_back(leesAttribuut(attr, diepte));
  }
  return uit;
}

// Walks the encoding ahead of libcups, which reads nested collections by
// recursion without a bound: a message that nests deeper than kMaxDiepte
// or carries more than kMaxWaarden values is refused before it is read.
// Where the bytes run out or do not parse, libcups decides.
kern::Fout voorcontrole(std::string_view b) {
  // Starts after version (2 bytes), code (2) and request id (4); Decodeer has already made sure of
  // 9 bytes. An empty result means within bounds, not well formed.
  std::size_t pos = 8, waarden = 0;
  int diepte = 0;
  const auto u16 = [&](std::size_t i) {
    // Big-endian, through unsigned char so that bytes from 0x80 up do not turn negative. The
    // caller checks that i + 1 is inside b.
    return static_cast<std::size_t>(static_cast<unsigned char>(b[i])) << 8 | static_cast<unsigned char>(b[i + 1]);
  };
  while (pos < b.size()) {
    const auto tag = static_cast<unsigned char>(b[pos++]);
    if (tag == 0x03) return {};
    if (tag < 0x10) continue;   // the start of a group
    if (tag == 0x7F) pos += 4;  // an extension: the real tag follows
    if (pos + 2 > b.size()) return {};
    // May step past the end; the check that follows catches that before b is read again. Length
    // bytes 0x00 0x01 move pos by 3: two for the length, one for the name.
    pos += 2 + u16(pos);  // the name
    if (pos + 2 > b.size()) return {};
    pos += 2 + u16(pos);  // the value
    // Counts tags, not just plain values: a collection's begin, its end and its member names count
    // too.
    if (++waarden > kMaxWaarden) return kern::Foutf("het bericht is geen ipp: meer dan {} waarden", kMaxWaarden);
    // 0x34 opens a collection and 0x37 closes one. diepte is raised before the comparison, so a
    // 17th level is refused.
    if (tag == 0x34 && ++diepte > kMaxDiepte) {
      return kern::Foutf("het bericht is geen ipp: verzamelingen dieper dan {}", kMaxDiepte);
    }
    // A stray end must not push diepte below 0, or later nesting would be counted too low.
    if (tag == 0x37 && diepte > 0) --diepte;
  }
  return {};
}

}  // namespace

kern::Uitkomst<std::string> Codeer(const Bericht& bericht) {
  IppPtr ipp(ippNew());
  if (!ipp) return kern::Mis(kern::Fout::Nieuw("geen geheugen voor een ipp-bericht"));
  ippSetVersion(ipp.get(), bericht.Versie, bericht.Onderversie);
  ippSetOperation(ipp.get(), static_cast<ipp_op_t>(bericht.Code));
  ippSetRequestId(ipp.get(), bericht.ID);
  bool eerste = true;
  for (const Groep& g : bericht.Groepen) {
    // An empty group leaves no trace, not even a separator, and eerste stays true until a group
    // with attributes comes.
    if (g.Attributen.empty()) continue;
    // Two groups of the same tag in a row need a separator between them.
    if (!eerste) ippAddSeparator(ipp.get());
    eerste = false;
    const auto tag = static_cast<std::uint8_t>(g.Tag);
    // Group tags run from 0x01 to 0x0F. 0x03 is excluded, as it marks the end of the attributes.
    if (tag == 0 || tag > 0x0F || tag == 0x03) return kern::Mis(kern::Foutf("groepssoort 0x{:02x} bestaat niet", tag));
    if (kern::Fout f = vulIn(ipp.get(), static_cast<ipp_tag_t>(tag), g.Attributen, 0)) return kern::Mis(f);
  }
  Schrijver s;
  ipp_state_t staat = IPP_STATE_IDLE;
  // One call need not write everything, so it is repeated until libcups reports DATA: the
  // attributes and the end tag are out.
  while (staat != IPP_STATE_DATA) {
    staat = ippWriteIO(&s, &Schrijver::schrijf, 1, nullptr, ipp.get());
    if (staat == IPP_STATE_ERROR) return kern::Mis(kern::Fout::Nieuw("het ipp-bericht is niet te schrijven"));
  }
  // The explicit move matters: a member of a local would otherwise be copied.
  return std::move(s.uit);
}

kern::Uitkomst<Bericht> Decodeer(std::string_view bytes) {
  // 8 bytes of header and at least the end tag.
  if (bytes.size() < 9) return kern::Mis(kern::Fout::Nieuw("het bericht houdt te vroeg op"));
  // IPP 1.x or 2.x; anything else (an HTML page) is no IPP at all.
  if (bytes[0] != 1 && bytes[0] != 2) return kern::Mis(kern::Fout::Nieuw("het bericht is geen ipp"));
  // Must come before ippReadIO, whose recursion it bounds.
  if (kern::Fout f = voorcontrole(bytes)) return kern::Mis(f);
  IppPtr ipp(ippNew());
  if (!ipp) return kern::Mis(kern::Fout::Nieuw("geen geheugen voor een ipp-bericht"));
  Lezer l{bytes};
  const ipp_state_t staat = ippReadIO(&l, &Lezer::lees, 1, nullptr, ipp.get());
  if (staat != IPP_STATE_DATA) {
    // All bytes used without reaching the end means cut short; bytes left over mean libcups
    // stopped at something it could not parse.
    if (l.rest.empty()) return kern::Mis(kern::Fout::Nieuw("het bericht houdt te vroeg op"));
    return kern::Mis(kern::Fout::Nieuw("het bericht is geen ipp"));
  }
  Bericht b;
  int groot = 0, klein = 0;
  groot = ippGetVersion(ipp.get(), &klein);
  b.Versie = static_cast<std::uint8_t>(groot);
  b.Onderversie = static_cast<std::uint8_t>(klein);
  b.Code = static_cast<std::uint16_t>(ippGetStatusCode(ipp.get()));
  b.ID = ippGetRequestId(ipp.get());
  // Rebuilds the groups from libcups' flat list. Printer, separator, Printer gives two groups;
  // without the flag the second would run on into the first. A change of tag opens a group too.
  bool nieuweGroep = true;
  for (ipp_attribute_t* attr = ippFirstAttribute(ipp.get()); attr; attr = ippNextAttribute(ipp.get())) {
    const char* naam = ippGetName(attr);
    const ipp_tag_t groep = ippGetGroupTag(attr);
    if (!naam || groep == IPP_TAG_ZERO) {
      nieuweGroep = true;  // a separator: the next attribute opens a group of its own
      continue;
    }
    const auto tag = static_cast<Tag>(groep);
    if (nieuweGroep || b.Groepen.empty() || b.Groepen.back().Tag != tag) b.Groepen.push_back(Groep{tag, {}});
    nieuweGroep = false;
    b.Groepen.back().Attributen.push_back(leesAttribuut(attr, 0));
  }
  return b;
}

}  // namespace kavelo::ipp
