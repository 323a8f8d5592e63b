// Messages: the request frame, reading attributes, the codec both ways, and
// answers that are cut short, malformed or nested too deep.
#include <gtest/gtest.h>

#include <string>

#include "ipp/ipp.h"

namespace kavelo::ipp {
namespace {

// An answer as a printer would send it, with one value of every kind the
// program reads.
Bericht Antwoord() {
  Bericht b;
  b.Code = 0x0001;  // successful-ok-ignored-or-substituted-attributes
  b.ID = 7;
  b.Voeg(Tag::Operatie, Attribuut{"attributes-charset", {Waarde{.Soort = Tag::Tekenset, .Tekst = "utf-8"}}});
  // White space on purpose: HeenEnWeer expects Tekst to trim it.
  b.Voeg(Tag::Operatie, Attribuut{"status-message", {Waarde{.Soort = Tag::Tekst, .Tekst = "  goed zo \n"}}});
  b.Voeg(Tag::Printer, Geheel("printer-state", 5));
  b.Voeg(Tag::Printer, Trefwoorden("printer-state-reasons", {"media-empty-error", "paused"}));
  b.Voeg(Tag::Printer, Attribuut{"printer-is-accepting-jobs", {Waarde{.Soort = Tag::Waarheid, .Getal = 1}}});
  b.Voeg(Tag::Printer, Attribuut{"printer-resolution-default",
                                 {Waarde{.Soort = Tag::Resolutie, .Getal = 80, .Getal2 = 80, .Eenheid = 4}}});
  b.Voeg(Tag::Printer, Attribuut{"copies-supported", {Waarde{.Soort = Tag::Bereik, .Getal = 1, .Getal2 = 99}}});
  b.Voeg(Tag::Printer, Attribuut{"printer-info", {Waarde{.Soort = Tag::TekstMetTaal, .Tekst = "Balie", .Taal = "nl"}}});
  // The length of 11 is given because the bytes contain zeros, at which a plain literal would end.
  // 0x07 0xEA is 2026, then come 12, 6, 16, 25 and 0, a zero for the tenths and the offset +01:00.
  b.Voeg(
      Tag::Printer,
      Attribuut{"printer-current-time",
                {Waarde{.Soort = Tag::Datum, .Tekst = std::string("\x07\xea\x0c\x06\x10\x19\x00\x00+\x01\x00", 11)}}});
  // A zero in the middle shows that octets travel by length and not as a C string.
  b.Voeg(Tag::Printer, Attribuut{"printer-alert", {Waarde{.Soort = Tag::Octetten, .Tekst = std::string("a\0b", 3)}}});
  b.Voeg(Tag::Printer, Attribuut{"printer-geolocation", {Waarde{.Soort = Tag::Onbekend}}});
  Waarde col{.Soort = Tag::Verzameling};
  col.Leden.push_back(Geheel("x-dimension", 10000));
  col.Leden.push_back(Trefwoord("media-type", "labels"));
  b.Voeg(Tag::Printer, Attribuut{"media-col-default", {col}});
  // A second printer group right after the first: a second queue.
  b.Groepen.push_back(Groep{Tag::Printer, {Naam("printer-name", "Tweede")}});
  b.Voeg(Tag::Job, Geheel("job-id", 57));
  return b;
}

TEST(Verzoek, BegintMetTekensetEnTaal) {
  Bericht v = Verzoek(kGetJobAttributes);
  EXPECT_EQ(v.Versie, 2);
  EXPECT_EQ(v.Onderversie, 0);
  EXPECT_EQ(v.Code, 0x0009);
  EXPECT_EQ(v.ID, 1);
  ASSERT_EQ(v.Groepen.size(), 1u);
  const Attributen& op = v.Eerste(Tag::Operatie);
  ASSERT_EQ(op.size(), 2u);
  EXPECT_EQ(op[0].Naam, "attributes-charset");
  EXPECT_EQ(op[0].Waarden.at(0).Soort, Tag::Tekenset);
  EXPECT_EQ(op[0].Waarden.at(0).Tekst, "utf-8");
  EXPECT_EQ(op[1].Naam, "attributes-natural-language");
  EXPECT_EQ(op[1].Waarden.at(0).Soort, Tag::Taal);
  EXPECT_EQ(op[1].Waarden.at(0).Tekst, "nl");

  // The bytes: version 2.0, operation 0x0009, request id 1, operation group,
  // charset tag 0x47 first.
  auto bytes = Codeer(v);
  ASSERT_TRUE(bytes) << bytes.error();
  // Compared with an explicit length, since the second byte is already zero.
  EXPECT_EQ(bytes->substr(0, 10), std::string("\x02\x00\x00\x09\x00\x00\x00\x01\x01\x47", 10));
  // 0x03 is the end-of-attributes tag; a document would follow after it.
  EXPECT_EQ(bytes->back(), '\x03');
}

TEST(Codec, HeenEnWeer) {
  const Bericht b = Antwoord();
  auto bytes = Codeer(b);
  ASSERT_TRUE(bytes) << bytes.error();
  auto terug = Decodeer(*bytes);
  ASSERT_TRUE(terug) << terug.error();
  EXPECT_EQ(terug->Code, 0x0001);
  EXPECT_EQ(terug->ID, 7);
  // Codeer puts a separator between groups and Decodeer starts a new group at it; without that the
  // second queue would merge into the first. An ASSERT, because element 1 is read below.
  ASSERT_EQ(terug->Alle(Tag::Printer).size(), 2u) << "twee printergroepen na elkaar blijven twee";
  const Attributen& p = terug->Eerste(Tag::Printer);
  EXPECT_EQ(Tekst(p, "printer-state"), "5");
  EXPECT_EQ(Getal(p, "printer-state"), 5);
  EXPECT_EQ(Teksten(p, "printer-state-reasons"), (std::vector<std::string>{"media-empty-error", "paused"}));
  EXPECT_EQ(Tekst(p, "printer-is-accepting-jobs"), "true");
  EXPECT_EQ(Tekst(p, "printer-resolution-default"), "80x80dpcm");
  EXPECT_EQ(Tekst(p, "copies-supported"), "1-99");
  EXPECT_EQ(Tekst(p, "printer-info"), "Balie");
  EXPECT_EQ(Zoek(p, "printer-info")->Waarden.at(0).Taal, "nl");
  EXPECT_EQ(Tekst(p, "printer-current-time"), "2026-12-06T16:25:00+01:00");
  EXPECT_EQ(Zoek(p, "printer-alert")->Waarden.at(0).Tekst, std::string("a\0b", 3));
  EXPECT_EQ(Tekst(p, "printer-geolocation"), "unknown");
  EXPECT_EQ(Tekst(p, "media-col-default"), "{x-dimension=10000 media-type=labels}");
  EXPECT_EQ(Tekst(*terug->Alle(Tag::Printer)[1], "printer-name"), "Tweede");
  EXPECT_EQ(Getal(terug->Eerste(Tag::Job), "job-id"), 57);
  EXPECT_EQ(Tekst(terug->Eerste(Tag::Operatie), "status-message"), "goed zo") << "bijgesneden";
}

TEST(Attributen, OntbrekendEnVerkeerdeSoort) {
  // job-id occurs twice so that the first can be seen to win.
  Attributen a = {Trefwoord("job-state", "pending"), Geheel("job-id", 3), Geheel("job-id", 4)};
  EXPECT_EQ(Tekst(a, "nergens"), "");
  EXPECT_TRUE(Teksten(a, "nergens").empty());
  EXPECT_EQ(Getal(a, "nergens"), std::nullopt);
  EXPECT_EQ(Getal(a, "job-state"), std::nullopt) << "een trefwoord is geen getal";
  EXPECT_EQ(Getal(a, "job-id"), 3) << "het eerste attribuut met die naam telt";
}

TEST(Codec, AfgebrokenAntwoordOpElkePlek) {
  auto bytes = Codeer(Antwoord());
  ASSERT_TRUE(bytes);
  // n runs from 0 to one byte short of the whole, so the last cut misses just the end tag. Below 9
  // bytes Decodeer's length check refuses; from there on voorcontrole lets a cut message pass and
  // Decodeer reports it once libcups has used up the bytes.
  for (std::size_t n = 0; n < bytes->size(); ++n) {
    auto b = Decodeer(std::string_view(*bytes).substr(0, n));
    EXPECT_FALSE(b) << "afgebroken na " << n << " van " << bytes->size() << " bytes";
    if (!b) {
      EXPECT_EQ(b.error().Tekst(), "het bericht houdt te vroeg op") << n;
    }
  }
  // What follows the end of the attributes (a document) is left alone.
  auto metDocument = Decodeer(*bytes + "%PDF-1.4 ...");
  ASSERT_TRUE(metDocument) << metDocument.error();
  // The temporary string that was decoded is gone by now; the message holds its own copies.
  EXPECT_EQ(Getal(metDocument->Eerste(Tag::Job), "job-id"), 57);
}

TEST(Codec, Misvormd) {
  // A valid header of 8 bytes: version 2.0, code 0, id 1. The rows add an operation group (0x01)
  // and one broken attribute; the first announces 0x7fff = 32767 value bytes where 101 follow.
  const std::string kop("\x02\x00\x00\x00\x00\x00\x00\x01", 8);
  struct Geval {
    const char* naam;
    std::string bytes;
  } gevallen[] = {
      // A value longer than what follows.
      {"waarde te lang", kop + std::string("\x01\x21\x00\x01x\x7f\xff", 7) + std::string(100, 'a') + "\x03"},
      // An attribute name of 0 length as the first of a group.
      {"naamloos", kop + std::string("\x01\x21\x00\x00\x00\x04\x00\x00\x00\x01\x03", 11)},
      // An integer of 3 bytes.
      {"geheel van 3 bytes", kop + std::string("\x01\x21\x00\x01x\x00\x03\x00\x00\x01\x03", 11)},
      // A member attribute outside a collection.
      {"los lid", kop + std::string("\x01\x4a\x00\x00\x00\x01y\x03", 8)},
  };
  for (const Geval& g : gevallen) {
    auto b = Decodeer(g.bytes);
    // Just the refusal is checked: which text Decodeer gives depends on how far libcups read.
    EXPECT_FALSE(b) << g.naam;
  }
}

// diep collections inside each other.
std::string Genest(int diep) {
  // The 8-byte header plus the printer group tag 0x04.
  std::string s("\x02\x00\x00\x00\x00\x00\x00\x01\x04", 9);
  // 0x34 opens the outer collection, with name length 1, name c and an empty value. The literal is
  // split because c is a hex digit and would otherwise join the \x01 escape.
  s += std::string(
      "\x34\x00\x01"
      "c\x00\x00",
      6);
  // From 1, as the outer collection is already open. A level is a member name (0x4a, no name,
  // value m) followed by a nameless 0x34. The innermost collection stays empty.
  for (int i = 1; i < diep; ++i) {
    s += std::string(
        "\x4a\x00\x00\x00\x01"
        "m",
        6);
    s += std::string("\x34\x00\x00\x00\x00", 5);
  }
  // One 0x37 for each opened collection, diep in total.
  for (int i = 0; i < diep; ++i) s += std::string("\x37\x00\x00\x00\x00", 5);
  return s + "\x03";
}

TEST(Codec, TeDiepGenesteVerzamelingen) {
  // libcups reads nested collections by recursion without a bound: 200,000
  // levels (2 MiB) overflow its stack. They are refused before it reads.
  for (int diep : {17, 200000}) {
    // 17 is the first depth over the limit; together with the 16 below it tests the boundary from
    // both sides.
    auto b = Decodeer(Genest(diep));
    ASSERT_FALSE(b) << diep;
    EXPECT_EQ(b.error().Tekst(), "het bericht is geen ipp: verzamelingen dieper dan 16") << diep;
  }
  auto b = Decodeer(Genest(16));
  ASSERT_TRUE(b) << b.error();
  const Waarde* w = &Zoek(b->Eerste(Tag::Printer), "c")->Waarden.at(0);
  int diepte = 1;
  // Starts at depth 1 on the outer collection and steps down 15 times, until it reaches a
  // collection without members, the innermost.
  while (!w->Leden.empty()) {
    w = &w->Leden.at(0).Waarden.at(0);
    ++diepte;
  }
  EXPECT_EQ(diepte, 16);
}

TEST(Codec, TeveelWaarden) {
  std::string s("\x02\x00\x00\x00\x00\x00\x00\x01\x04", 9);
  // The first value carries the name x; those in the loop have name length 0, which makes them
  // further values of the same attribute. That is 1 + 100000 = 100001 values, one over the limit.
  s += std::string("\x21\x00\x01x\x00\x04\x00\x00\x00\x01", 10);
  for (int i = 1; i <= 100000; ++i) s += std::string("\x21\x00\x00\x00\x04\x00\x00\x00\x02", 9);
  auto b = Decodeer(s + "\x03");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Tekst(), "het bericht is geen ipp: meer dan 100000 waarden");
}

TEST(Codec, SchrijftGeenOnzin) {
  Bericht b = Verzoek(kPrintJob);
  // Refused by voegToe before libcups sees the attribute; the mixed kinds below likewise.
  b.Voeg(Tag::Operatie, Attribuut{"leeg", {}});
  EXPECT_FALSE(Codeer(b)) << "een attribuut zonder waarde";
  Bericht c = Verzoek(kPrintJob);
  c.Voeg(Tag::Operatie, Attribuut{"gemengd", {Waarde{.Soort = Tag::Geheel}, Waarde{.Soort = Tag::Trefwoord}}});
  EXPECT_FALSE(Codeer(c)) << "waarden van twee soorten";
}

// A code without a registered name appears in hex, as 0x04ff does; an empty message leaves out the
// colon.
TEST(Fout, TekstMetStatusnaam) {
  struct Geval {
    std::uint16_t status;
    const char* bericht;
    const char* tekst;
  } gevallen[] = {
      {0x0406, "The printer or class does not exist.", "client-error-not-found: The printer or class does not exist."},
      {0x0406, "", "client-error-not-found"},
      {0x0400, "", "client-error-bad-request"},
      {0x0507, "", "server-error-busy"},
      {0x050A, "", "server-error-printer-is-deactivated"},
      {0x0500, "stuk", "server-error-internal-error: stuk"},
      {0x04ff, "", "0x04ff"},
      {0x7abc, "raar", "0x7abc: raar"},
  };
  for (const Geval& g : gevallen) {
    // Wrapping in kern::Fout must keep the type: Als finds the Fout again, so callers can branch
    // on Status.
    kern::Fout f = kern::Fout::Van(Fout(g.status, g.bericht));
    EXPECT_EQ(f.Tekst(), g.tekst) << std::hex << g.status;
    ASSERT_NE(f.Als<Fout>(), nullptr);
    EXPECT_EQ(f.Als<Fout>()->Status, g.status);
  }
  EXPECT_EQ(kern::Fout::Van(HTTPFout("ipp://p/", "404 Not Found")).Tekst(), "ipp://p/ antwoordt 404 Not Found");
}

}  // namespace
}  // namespace kavelo::ipp
