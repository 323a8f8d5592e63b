/*
 * Checks how an update offer is found, first through the separate rules for versions, addresses,
 * keys and file names, then through Kijk against a local download server. The server tests put a
 * manifest and its signature under a path, call Kijk as version 1.6.0, and compare the offer or
 * the error. The list of paths the server saw shows what was requested and, as important, what was
 * not. The fixture works over TLS with a test certificate; the last test uses plain HTTP.
 */
#include <gtest/gtest.h>

#include "bijwerken/bijwerken.h"
#include "bijwerken/proef_test.h"

namespace kavelo::bijwerken {
namespace {

using test::Downloads;
using test::Sleutelpaar;
using test::TlsMap;

// Sixty-four hexadecimal digits in lower case, so KleineHex accepts it and returns it unchanged.
const std::string kSha = std::string(64, 'a');

// The defaults give a linux entry that passes every check in ControleerBestand, so a test can
// break one value and know which check answered.
std::string Manifest(const std::string& versie, const std::string& naam = "Kavelo-1.7.0.zip",
                     const std::string& sha = kSha, long long grootte = 1234) {
  kern::Json j;
  j["versie"] = versie;
  j["uitgebracht"] = "2026-12-01T10:00:00Z";
  // Fixed and different from the linux entry in name and size, so an offer built from the wrong
  // platform would not match what the tests expect.
  j["mac"] = {{"bestand", "Kavelo-mac.zip"}, {"sha256", kSha}, {"grootte", 99}};
  j["linux"] = {{"bestand", naam}, {"sha256", sha}, {"grootte", grootte}};
  return j.dump();
}

TEST(Versie, Vergelijken) {
  // "1.10.0" over "1.9.9" shows that parts are compared as numbers; as text, "1" would sort before
  // "9". A version that cannot be read on either side gives false, so it never leads to an offer.
  // 18446744073709551615 is the largest unsigned 64-bit number and is still read, while the row of
  // twenty nines does not fit and is refused.
  struct {
    const char *a, *b;
    bool hoger;
  } gevallen[] = {
      {"1.10.0", "1.9.9", true},
      {"1.6.0", "1.6.0", false},
      {"1.6.1", "1.6.0", true},
      {"1.6.0", "1.6.1", false},
      {"2.0.0", "1.99.99", true},
      {" 1.7.0\n", "1.6.0", true},
      {"1.6", "1.0.0", false},
      {"1.0.0", "1.6", false},
      {"1.06.0", "1.0.0", false},
      {"1.0.0", "1.06.0", false},
      {"1.6.0.1", "1.0.0", false},
      {"-1.0.0", "0.0.0", false},
      {"+2.0.0", "1.0.0", false},
      {"1..0", "0.0.0", false},
      {"1.0.", "0.0.0", false},
      {"99999999999999999999.0.0", "1.0.0", false},
      {"18446744073709551615.0.0", "1.0.0", true},
      {"0.0.1", "0.0.0", true},
      {"a.b.c", "0.0.0", false},
      {"", "", false},
  };
  for (const auto& g : gevallen) EXPECT_EQ(Hoger(g.a, g.b), g.hoger) << g.a << " over " << g.b;
  // IsVersie says which of them Hoger can compare at all.
  for (const char* v : {"1.6.0", "0.0.0", " 1.7.0\n", "18446744073709551615.0.0"}) EXPECT_TRUE(IsVersie(v)) << v;
  // False from Hoger can mean either "not higher" or "not readable"; IsVersie tells the two apart.
  // A suffix such as "-rc1" makes a version unreadable.
  for (const char* v : {"1.6", "1.06.0", "1.6.0.1", "-1.0.0", "1.0.", "99999999999999999999.0.0", "1.7.0-rc1", ""})
    EXPECT_FALSE(IsVersie(v)) << v;
}

TEST(Adres, AlleenHttpsOfLokaalHttp) {
  // An empty fout means that Mag accepts the address. The lokaal flag adds plain http to this
  // computer only: "localhost", all of 127.x.x.x and "[::1]" pass, but "127.0.0.1.example" is an
  // ordinary host name that merely begins like one. An address without a scheme or without a host
  // gets the "klopt niet" text instead of the one about https.
  struct {
    const char* adres;
    bool lokaal;
    const char* fout;
  } gevallen[] = {
      {"https://downloads.example/kavelo", false, ""},
      {"https://downloads.example/kavelo", true, ""},
      {"http://127.0.0.1:8080/d", false, "de downloads moeten via https komen, niet via http"},
      {"http://127.0.0.1:8080/d", true, ""},
      {"http://localhost/d", true, ""},
      {"http://127.9.8.7/d", true, ""},
      {"http://[::1]:9/d", true, ""},
      {"http://downloads.example/d", true, "de downloads moeten via https komen, niet via http"},
      {"http://127.0.0.1.example/d", true, "de downloads moeten via https komen, niet via http"},
      {"ftp://127.0.0.1/d", true, "de downloads moeten via https komen, niet via ftp"},
      {"file:///etc/passwd", true, "het adres \"file:///etc/passwd\" voor de downloads klopt niet"},
      {"downloads.example/d", false, "het adres \"downloads.example/d\" voor de downloads klopt niet"},
      {"https://", false, "het adres \"https://\" voor de downloads klopt niet"},
      {"", false, "het adres \"\" voor de downloads klopt niet"},
  };
  for (const auto& g : gevallen) {
    EXPECT_EQ(Mag(g.adres, g.lokaal).Tekst(), g.fout) << g.adres << " lokaal=" << g.lokaal;
  }
}

TEST(Sleutel, GebouwdZonderSleutelEnDeRegel) {
  // The default build has no key, so it never updates itself.
  auto ingebouwd = Sleutel();
  // Which branch runs depends on how the test was built, so both outcomes of Sleutel are
  // described.
  if (Opties::kIngebouwdeSleutel().empty()) {
    ASSERT_FALSE(ingebouwd);
    EXPECT_TRUE(ingebouwd.error().Is(FoutZonderSleutel()));
    EXPECT_EQ(ingebouwd.error().Tekst(),
              "deze kavelo is gebouwd zonder de sleutel van Morvan, dus hij werkt zichzelf niet bij");
  } else {
    // Built with -DKAVELO_BIJWERK_SLEUTEL=<base64>.
    ASSERT_TRUE(ingebouwd) << Opties::kIngebouwdeSleutel();
    EXPECT_EQ(*ingebouwd, *SleutelUit(Opties::kIngebouwdeSleutel()));
  }
  Sleutelpaar paar;
  // White space around the key is dropped, as a key read from a file may end in a newline.
  // Encoding the result again must give the same text, which shows that no byte was changed.
  auto goed = SleutelUit("  " + paar.Publiek() + "\n");
  ASSERT_TRUE(goed);
  EXPECT_EQ(test::Basis64Van(std::string_view(reinterpret_cast<const char*>(goed->data()), 32)), paar.Publiek());
  // 31 and 33 bytes lie on either side of the required 32. Dropping the first character leaves 43
  // of the 44 that 32 bytes take in base64, which is no longer a multiple of four.
  for (std::string fout :
       {std::string(), test::Basis64Van(std::string(31, 'k')), test::Basis64Van(std::string(33, 'k')),
        std::string("niet base64 !!"), paar.Publiek().substr(1)}) {
    auto s = SleutelUit(fout);
    ASSERT_FALSE(s) << fout;
    EXPECT_TRUE(s.error().Is(FoutZonderSleutel())) << fout;
  }
}

TEST(Naam, AlleenGewoneNamen) {
  // A leading dot, either kind of slash and a colon are each refused anywhere they could turn a
  // name into a path or a hidden file.
  for (const char* slecht : {"", ".", "..", "../x.zip", ".x.zip", "a/b.zip", "c:x.zip", "a\\b.zip", "/x.zip"}) {
    EXPECT_FALSE(GewoneNaam(slecht)) << slecht;
  }
  // Dots inside or at the end of a name do no harm; only the first character may not be one.
  for (const char* goed : {"Kavelo-1.7.0.zip", "kavelo 1.7.0.zip", "x..zip", "x.zip."})
    EXPECT_TRUE(GewoneNaam(goed)) << goed;
}

class Kijken : public ::testing::Test {
 protected:
  // Declared before server, which is given its address: members are built in this order and
  // destroyed in reverse.
  TlsMap tls;
  Downloads server{&tls};
  Sleutelpaar paar;
  kern::Context ctx = kern::Context::Achtergrond();

  // The test certificate serves as the authority file; without it the TLS connection to server
  // would be refused.
  Opties opties() const { return Opties{.sleutel = paar.Publiek(), .caBestand = tls.Certificaat()}; }
  // The installed version is fixed at 1.6.0, so a manifest needs a higher one to become an offer.
  kern::Uitkomst<std::optional<Aanbod>> kijk(const std::string& basis, bool lokaal = false) {
    return Kijk(ctx, basis, "1.6.0", lokaal, opties());
  }
};

TEST_F(Kijken, AanbodOverHttps) {
  // The name holds a space and a plus sign, and the digest is in upper case, so the expected offer
  // below shows both the escaping (space to "%20", plus unchanged) and the change to lower case.
  server.Publiceer("/d", Manifest("1.7.0", "Kavelo 1.7.0+linux.zip", std::string(64, 'B'), 4321), paar);
  // Trailing slashes and white space of the base are dropped.
  auto a = kijk(" " + server.Adres() + "/d//\n");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ(**a, (Aanbod{.Versie = "1.7.0",
                         .Adres = server.Adres() + "/d/Kavelo%201.7.0+linux.zip",
                         .Bestand = "Kavelo 1.7.0+linux.zip",
                         .SHA256 = std::string(64, 'b'),
                         .Grootte = 4321}));
  // Exactly two requests, manifest first: looking for an offer does not fetch the archive.
  EXPECT_EQ(server.Paden(), (std::vector<std::string>{"/d/versie.json", "/d/versie.json.sig"}));
  // The version in this text comes from versie::kVersie and not from the one handed to Kijk, so it
  // has to follow the program's own version, system and processor.
  for (const auto& g : server.Gebruikers()) EXPECT_EQ(g, "Morvan-Kavelo/1.6.0 (linux; amd64)");
}

TEST_F(Kijken, GeenAanbod) {
  // A valid signature over a lower or equal version, or without an archive
  // for this platform: no offer, no error, nothing of the archive checked.
  kern::Json zonder = kern::Json::parse(Manifest("1.9.0"));
  // 1.9.0 is higher than 1.6.0, so the absent linux entry is the only reason left for having no
  // offer.
  zonder.erase("linux");
  // "../kapot" would be an error if the name were checked before the version; "1.6" is a version
  // that Hoger cannot compare.
  for (const std::string& json :
       {Manifest("1.5.9", "../kapot"), Manifest("1.6.0"), Manifest("1.6", "../kapot"), zonder.dump()}) {
    server.Publiceer("/d", json, paar);
    auto a = kijk(server.Adres() + "/d");
    ASSERT_TRUE(a) << json << ": " << a.error();
    EXPECT_FALSE(a->has_value()) << json;
  }
}

TEST_F(Kijken, HandtekeningKloptNiet) {
  Sleutelpaar ander;
  // Far above 1.6.0, so a signature that wrongly passed would show up as an offer.
  const std::string json = Manifest("9.0.0");
  // Each case fails at a different point but must give the same error. The cut one is still proper
  // base64: 60 characters decode to 45 bytes, so it is the length check in klopt that refuses it.
  struct {
    const char* wat;
    std::string sig;
  } gevallen[] = {
      {"een andere sleutel", ander.Onderteken(json)},
      {"andere bytes", paar.Onderteken(json + " ")},
      {"geen base64", "!!" + paar.Onderteken(json)},
      {"afgekapt", paar.Onderteken(json).substr(0, 60)},
      {"leeg", ""},
  };
  for (const auto& g : gevallen) {
    server.Zet("/d/versie.json", json);
    server.Zet("/d/versie.json.sig", g.sig);
    auto a = kijk(server.Adres() + "/d");
    ASSERT_FALSE(a) << g.wat;
    EXPECT_TRUE(a.error().Is(FoutHandtekening())) << g.wat << ": " << a.error();
    EXPECT_EQ(a.error().Tekst(), "de handtekening van de nieuwe versie klopt niet, dus de kavelo zet hem niet neer");
  }
  // The signature is checked before anything of the file is read.
  server.Zet("/d/versie.json", "{kapot");
  server.Zet("/d/versie.json.sig", ander.Onderteken("{kapot"));
  // "{kapot" is not JSON, so reading it first would have given the "versie.json klopt niet" error
  // instead.
  auto a = kijk(server.Adres() + "/d");
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(FoutHandtekening()));
}

TEST_F(Kijken, SlechteInhoudMetGoedeHandtekening) {
  // All of these carry a valid signature, so the content itself has to be refused. Errors from
  // reading the file begin with "versie.json klopt niet: ", while those from ControleerBestand
  // stand alone. The latter are reached only because 1.7.0 is higher than 1.6.0. In the sizes,
  // 536870913 is one byte more than 512 MiB.
  struct {
    std::string json, fout;
  } gevallen[] = {
      {Manifest("1.7.0", "../x.zip"), "versie.json noemt een bestand \"../x.zip\" dat niet kan"},
      {Manifest("1.7.0", ".x.zip"), "versie.json noemt een bestand \".x.zip\" dat niet kan"},
      {Manifest("1.7.0", "a/b.zip"), "versie.json noemt een bestand \"a/b.zip\" dat niet kan"},
      {Manifest("1.7.0", "c:x.zip"), "versie.json noemt een bestand \"c:x.zip\" dat niet kan"},
      {Manifest("1.7.0", "a\\b.zip"), "versie.json noemt een bestand \"a\\\\b.zip\" dat niet kan"},
      {Manifest("1.7.0", ""), "versie.json noemt een bestand \"\" dat niet kan"},
      {Manifest("1.7.0", "x.zip", std::string(63, 'a')), "versie.json heeft geen goede sha256 voor x.zip"},
      {Manifest("1.7.0", "x.zip", std::string(64, 'g')), "versie.json heeft geen goede sha256 voor x.zip"},
      {Manifest("1.7.0", "x.zip", kSha, 0), "versie.json noemt een grootte voor x.zip die niet kan"},
      {Manifest("1.7.0", "x.zip", kSha, -5), "versie.json noemt een grootte voor x.zip die niet kan"},
      {Manifest("1.7.0", "x.zip", kSha, 536870913), "versie.json noemt een grootte voor x.zip die niet kan"},
      {"[1,2]", "versie.json klopt niet: versie.json is geen object"},
      {R"({"versie":7})", "versie.json klopt niet: veld versie heeft een ongeldig type"},
      {R"({"versie":"1.7.0","linux":{"grootte":1.5}})",
       "versie.json klopt niet: veld linux: veld grootte heeft een ongeldig type"},
      {R"({"versie":"1.7.0","linux":"x.zip"})", "versie.json klopt niet: veld linux: een object verwacht"},
  };
  for (const auto& g : gevallen) {
    server.Publiceer("/d", g.json, paar);
    auto a = kijk(server.Adres() + "/d");
    ASSERT_FALSE(a) << g.json;
    EXPECT_EQ(a.error().Tekst(), g.fout) << g.json;
  }
  // The largest size passes.
  server.Publiceer("/d", Manifest("1.7.0", "x.zip", kSha, 536870912), paar);
  auto a = kijk(server.Adres() + "/d");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)->Grootte, 536870912);
}

TEST_F(Kijken, Grenzen) {
  // versie.json of exactly 65536 bytes passes, one byte more does not.
  std::string json = Manifest("1.7.0");
  // The spaces go in before the closing brace, where JSON ignores them, and before signing, so the
  // signature covers them too.
  json.insert(json.size() - 1, std::string(65536 - json.size(), ' '));
  ASSERT_EQ(json.size(), 65536u);
  server.Publiceer("/d", json, paar);
  auto a = kijk(server.Adres() + "/d");
  ASSERT_TRUE(a) << a.error();
  EXPECT_TRUE(a->has_value());

  // Now 65537 bytes. The document is signed again, so only its size can be the reason for refusal.
  json.insert(json.size() - 1, " ");
  server.Publiceer("/d", json, paar);
  a = kijk(server.Adres() + "/d");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Tekst(), server.Adres() + "/d/versie.json is groter dan verwacht");

  server.Publiceer("/d", Manifest("1.7.0"), paar);
  // Replaces the good signature that Publiceer has just set. With 1025 bytes it is over the limit
  // of 1024, and the size is reported before the signature is judged.
  server.Zet("/d/versie.json.sig", std::string(1025, ' '));
  a = kijk(server.Adres() + "/d");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Tekst(), server.Adres() + "/d/versie.json.sig is groter dan verwacht");

  // Nothing was published under this path, so the message carries the server's own status line.
  a = kijk(server.Adres() + "/leeg");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Tekst(), server.Adres() + "/leeg/versie.json gaf 404 Not Found");
}

TEST_F(Kijken, Doorsturen) {
  server.Publiceer("/d", Manifest("1.7.0"), paar);
  // Four redirects are followed; the fifth is not.
  for (int i = 1; i <= 5; ++i) {
    // Each step points to the one below it and r1 to the real file. Only r1 gives a full address;
    // the others give just a path, which has to be resolved against the address that was asked.
    server.Stuur("/r" + std::to_string(i) + "/versie.json",
                 i == 1 ? server.Adres() + "/d/versie.json" : "/r" + std::to_string(i - 1) + "/versie.json");
    // The signature is always one redirect away, with status 301, so only the manifest's chain
    // grows.
    server.Stuur("/r" + std::to_string(i) + "/versie.json.sig", server.Adres() + "/d/versie.json.sig", 301);
  }
  // r4, r3, r2, r1 and the file itself make five requests, the most Get will send.
  auto a = kijk(server.Adres() + "/r4");
  ASSERT_TRUE(a) << a.error();
  EXPECT_TRUE(a->has_value());
  a = kijk(server.Adres() + "/r5");
  ASSERT_FALSE(a);
  // From r5 the fifth request is r1, whose answer is again a redirect; the error names that
  // address and not the one Kijk began with.
  EXPECT_EQ(a.error().Tekst(), "Get \"" + server.Adres() + "/r1/versie.json\": te vaak doorgestuurd");

  // A redirect to plain http, or in test mode to another computer, is
  // refused before it is followed.
  server.Stuur("/h/versie.json", "http://127.0.0.1:" + std::to_string(server.Poort()) + "/d/versie.json");
  a = kijk(server.Adres() + "/h");
  ASSERT_FALSE(a);
  // Searched for as a part, because Get puts the address of the redirecting request in front of
  // it.
  EXPECT_NE(a.error().Tekst().find("de downloads moeten via https komen, niet via http"), std::string::npos)
      << a.error();
  server.Stuur("/x/versie.json", "http://downloads.example/d/versie.json");
  // Here lokaal is true, yet plain http to another host stays forbidden.
  a = kijk(server.Adres() + "/x", true);
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().Tekst().find("de downloads moeten via https komen, niet via http"), std::string::npos)
      << a.error();
  const auto paden = server.Paden();
  // The redirecting manifest is the last path seen, so no signature was requested after the
  // refusal.
  EXPECT_EQ(paden.back(), "/x/versie.json");
}

TEST_F(Kijken, CertificaatWordtGecontroleerd) {
  server.Publiceer("/d", Manifest("1.7.0"), paar);
  Opties zonder = opties();
  zonder.caBestand.clear();  // the system's authorities do not know the test one
  // lokaal is true to show that it permits plain http but does not relax the certificate check.
  auto a = Kijk(ctx, server.Adres() + "/d", "1.6.0", true, zonder);
  ASSERT_FALSE(a);
  // The TLS handshake fails before any request is sent, so the server has no path to record.
  EXPECT_TRUE(server.Paden().empty());
}

TEST_F(Kijken, EenServerDieNietAntwoordtTijdIsOp) {
  // The handler never writes a byte of body, so the answer does not end by itself. It returns
  // false once the server stops, which lets its thread finish.
  server.Zet("/d/versie.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return !server.Gestopt();
    });
  });
  Opties kort = opties();
  kort.kijkLimiet = std::chrono::milliseconds(300);
  const auto begin = std::chrono::steady_clock::now();
  auto a = Kijk(ctx, server.Adres() + "/d", "1.6.0", false, kort);
  ASSERT_FALSE(a);
  // Is finds the cause although Get has wrapped it in its "Get ..." text.
  EXPECT_TRUE(a.error().Is(kern::FoutVerlopen())) << a.error();
  // Much wider than the 300 ms limit, so a slow machine does not fail the test, but an ignored
  // limit does.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(KijkenHttp, AlleenInDeProef) {
  Downloads server;  // plain HTTP on 127.0.0.1
  Sleutelpaar paar;
  server.Publiceer("/d", Manifest("1.7.0"), paar);
  Opties opties{.sleutel = paar.Publiek()};
  auto ctx = kern::Context::Achtergrond();
  auto a = Kijk(ctx, server.Adres() + "/d", "1.6.0", false, opties);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Tekst(), "de downloads moeten via https komen, niet via http");
  // The address is refused before the first request, so the server saw nothing.
  EXPECT_TRUE(server.Paden().empty());

  // The same address passes with lokaal set, since the server runs on 127.0.0.1.
  a = Kijk(ctx, server.Adres() + "/d", "1.6.0", true, opties);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(a->has_value());
  EXPECT_EQ((*a)->Adres, server.Adres() + "/d/Kavelo-1.7.0.zip");

  // Without a key nothing is asked.
  a = Kijk(ctx, server.Adres() + "/d", "1.6.0", true, Opties{.sleutel = ""});
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Is(FoutZonderSleutel()));
  // The two paths are those of the accepted call above; the call without a key added none.
  EXPECT_EQ(server.Paden().size(), 2u);
}

}  // namespace
}  // namespace kavelo::bijwerken
