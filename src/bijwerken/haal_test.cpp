/*
 * Runs Haal against a TLS test server and checks both its answer and what it leaves in the
 * download folder. The fixture gives each test its own server, certificate and temporary folder,
 * plus an offer whose size and digest match one fixed archive. A test sets what the server sends
 * at a path, calls haal, and compares the result or error text and the file names left behind.
 */
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bijwerken/bijwerken.h"
#include "bijwerken/proef_test.h"
#include "kern/bestand.h"

namespace kavelo::bijwerken {
namespace {

using test::Downloads;
using test::Sha;
using test::Tijdelijk;
using test::TlsMap;

// A missing folder gives the same empty list as an empty one. The names are sorted because
// directory_iterator promises no order.
std::vector<std::string> Inhoud(const std::string& map) {
  std::vector<std::string> namen;
  if (!std::filesystem::exists(map)) return namen;
  for (const auto& e : std::filesystem::directory_iterator(map)) namen.push_back(e.path().filename());
  std::sort(namen.begin(), namen.end());
  return namen;
}

// Member order matters: server takes the address of tls, and map is built from tmp, so tls and tmp
// must be declared before them.
class Halen : public ::testing::Test {
 protected:
  TlsMap tls;
  Downloads server{&tls};
  Tijdelijk tmp;
  std::string map = tmp.Pad() + "/bijwerken/nieuw";
  kern::Context ctx = kern::Context::Achtergrond();
  const std::string archief = std::string(100000, 'z') + "einde";

  Aanbod aanbod(std::string naam = "Kavelo-1.7.0.zip") const {
    return Aanbod{.Versie = "1.7.0",
                  .Adres = server.Adres() + "/d/" + naam,
                  .Bestand = naam,
                  .SHA256 = Sha(archief),
                  .Grootte = static_cast<std::int64_t>(archief.size())};
  }
  // lokaal is false, so the https rule applies in full; caBestand makes the test server's
  // certificate trusted.
  kern::Uitkomst<std::string> haal(const Aanbod& a, const kern::Context& c) {
    return Haal(c, a, map, false, Opties{.caBestand = tls.Certificaat()});
  }
  kern::Uitkomst<std::string> haal(const Aanbod& a) { return haal(a, ctx); }
};

TEST_F(Halen, AlleenEenHeelEnGecontroleerdArchiefKrijgtZijnNaam) {
  server.Zet("/d/Kavelo-1.7.0.zip", archief);
  auto pad = haal(aanbod());
  ASSERT_TRUE(pad) << pad.error();
  EXPECT_EQ(*pad, map + "/Kavelo-1.7.0.zip");
  EXPECT_EQ(*kern::LeesBestand(*pad, 1 << 20), archief);
  struct stat st {};
  ASSERT_EQ(::stat(pad->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(map.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Inhoud(map), std::vector<std::string>{"Kavelo-1.7.0.zip"});
  EXPECT_EQ(server.Gebruikers().back(), "Morvan-Kavelo/1.6.0 (linux; amd64)");
}

// archief is 100005 bytes. One byte too many and 300000 too many both report 100006, because Haal
// stops one byte past the promised size. The case with other content has the right length, so only
// the digest can refuse it.
TEST_F(Halen, FoutenLatenNietsAchter) {
  struct {
    const char* wat;
    std::string lichaam;
    int status;
    std::string fout;
  } gevallen[] = {
      {"een byte te lang", archief + "!", 200,
       fmt::format("Kavelo-1.7.0.zip is {} bytes, niet {} zoals versie.json zegt", archief.size() + 1, archief.size())},
      {"veel te lang", archief + std::string(300000, '!'), 200,
       fmt::format("Kavelo-1.7.0.zip is {} bytes, niet {} zoals versie.json zegt", archief.size() + 1, archief.size())},
      {"een byte te kort", archief.substr(1), 200,
       fmt::format("Kavelo-1.7.0.zip is {} bytes, niet {} zoals versie.json zegt", archief.size() - 1, archief.size())},
      {"andere inhoud", std::string(archief.size(), 'q'), 200,
       "de sha256 van Kavelo-1.7.0.zip klopt niet met versie.json"},
      {"niet gevonden", "weg", 404, "Kavelo-1.7.0.zip gaf 404 Not Found"},
  };
  for (const auto& g : gevallen) {
    server.Zet("/d/Kavelo-1.7.0.zip", [&](const httplib::Request&, httplib::Response& res) {
      res.status = g.status;
      res.set_content(g.lichaam, "application/zip");
    });
    auto pad = haal(aanbod());
    ASSERT_FALSE(pad) << g.wat;
    EXPECT_EQ(pad.error().Tekst(), g.fout) << g.wat;
    EXPECT_EQ(Inhoud(map), std::vector<std::string>{}) << g.wat;
  }
}

TEST_F(Halen, HetAanbodWordtOpnieuwGecontroleerd) {
  // An offer that did not come from Kijk cannot write outside the folder
  // or fetch over plain http.
  for (const std::string naam : {"../buiten.zip", ".verborgen.zip", "a/b.zip"}) {
    auto pad = haal(aanbod(naam));
    ASSERT_FALSE(pad) << naam;
    EXPECT_EQ(pad.error().Tekst(), "versie.json noemt een bestand \"" + naam + "\" dat niet kan");
  }
  Aanbod a = aanbod();
  // The name is valid here, so the refusal comes from the address: http to a loopback address
  // passes only with lokaal.
  a.Adres = "http://127.0.0.1:" + std::to_string(server.Poort()) + "/d/Kavelo-1.7.0.zip";
  auto pad = haal(a);
  ASSERT_FALSE(pad);
  EXPECT_EQ(pad.error().Tekst(), "de downloads moeten via https komen, niet via http");
  // Haal checks the address and the name before it makes the folder, so neither the folder nor a
  // request may exist.
  EXPECT_FALSE(std::filesystem::exists(map));
  EXPECT_FALSE(std::filesystem::exists(tmp.Pad() + "/bijwerken/buiten.zip"));
  EXPECT_TRUE(server.Paden().empty());
}

TEST_F(Halen, DoorsturenEnAfbreken) {
  server.Zet("/d/Kavelo-1.7.0.zip", archief);
  // r1 leads to the archive and each later one to the one before: r4 takes four redirects, the
  // most allowed, and r5 takes five. The error names r1, the address that answered with the fifth.
  for (int i = 1; i <= 5; ++i) {
    server.Stuur("/r" + std::to_string(i), i == 1 ? "/d/Kavelo-1.7.0.zip" : "/r" + std::to_string(i - 1), 307);
  }
  Aanbod a = aanbod();
  a.Adres = server.Adres() + "/r4";
  auto pad = haal(a);
  ASSERT_TRUE(pad) << pad.error();
  // Removed so that the folder lists below show only what the cut-off download leaves.
  std::filesystem::remove(*pad);
  a.Adres = server.Adres() + "/r5";
  pad = haal(a);
  ASSERT_FALSE(pad);
  EXPECT_EQ(pad.error().Tekst(), "Get \"" + server.Adres() + "/r1\": te vaak doorgestuurd");

  // A download that is cut off by its context leaves no ".deel".
  std::atomic<bool> begonnen{false};
  // Keeps sending small pieces until the server stops, so it is the cancelled context that ends
  // the download.
  server.Zet("/traag.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("zzzz", 4);
      begonnen = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return !server.Gestopt();
    });
  });
  a = aanbod();
  a.Adres = server.Adres() + "/traag.zip";
  auto [kort, stop] = kern::MetAnnuleren(ctx);
  std::thread stopper([&, s = stop] {
    while (!begonnen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Haal opens the ".deel" file before it sends its request, so it must be there once the server
    // has begun to answer.
    EXPECT_EQ(Inhoud(map), std::vector<std::string>{"Kavelo-1.7.0.zip.deel"});
    s();
  });
  pad = haal(a, kort);
  // Joined before the assertions, since ASSERT_FALSE may return and destroying a thread that is
  // still joinable ends the program.
  stopper.join();
  ASSERT_FALSE(pad);
  EXPECT_TRUE(pad.error().Is(kern::FoutGeannuleerd())) << pad.error();
  EXPECT_EQ(Inhoud(map), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavelo::bijwerken
