// The self-update of a running background process, end to end: a test shop
// names a download folder on a local HTTPS server (a self-signed
// certificate made here, trusted as the system's authorities inside the
// program's own mount namespace), which offers a newer version signed with
// the test build's key. The running "draai" downloads and checks it,
// replaces its app, and replaces its own process image with the new program
// with the same words. A kill -9 anywhere in that leaves a program that
// starts.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bijwerken/proef_test.h"
#include "e2e/programma.h"
#include "e2e/uitgave.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo::e2e {
namespace {

class Bijwerken : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(winkel_.Start());
    oud_ = VersieVan(KAVELO_PROGRAMMA);
    ASSERT_FALSE(oud_.empty());
    // A higher version of the same length, so that the version text of a
    // copy of the program can be changed in place.
    nieuw_ = HogereVersie(oud_);
    ASSERT_FALSE(nieuw_.empty()) << "kies een andere nieuwe versie bij " << oud_;
    maakArchief();
    winkel_.ZetDownloads(downloads_.Adres() + "/kavelo");
  }

  // The new version: a copy of the program whose version text is nieuw_,
  // as an app in a zip archive, offered with a signed versie.json.
  void maakArchief() {
    std::string bytes = Lees(KAVELO_PROGRAMMA);
    ASSERT_FALSE(bytes.empty());
    ASSERT_GT(NoemVersie(bytes, oud_, nieuw_), 0);
    const std::string bouw = bouw_.Pad() + "/bouw";
    fs::create_directories(bouw + "/kavelo/bin");
    nieuwProg_ = bouw + "/kavelo/bin/kavelo";
    std::ofstream(nieuwProg_, std::ios::binary) << bytes;
    fs::permissions(nieuwProg_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_EQ(VersieVan(nieuwProg_), nieuw_);
    fs::create_directories(bouw + "/kavelo/share/applications");
    std::ofstream(bouw + "/kavelo/share/applications/nl.morvan.kavelo.desktop")
        << "[Desktop Entry]\nType=Application\nName=Kavelo\nExec=kavelo\n";
    kern::Afloop a = kern::Voer(kern::Context::Achtergrond(),
                                {.argv = {"zip", "-q", "-1", "-r", "-y", bouw_.Pad() + "/nieuw.zip", "kavelo"},
                                 .samen = true,
                                 .limiet = 120s,
                                 .map = bouw});
    ASSERT_FALSE(a.fout) << a.uit;
    zip_ = Lees(bouw_.Pad() + "/nieuw.zip");
    const std::string naam = "kavelo-" + nieuw_ + ".zip";
    const std::string json = Json{{"versie", nieuw_},
                                  {"uitgebracht", "2026-12-30T10:00:00Z"},
                                  {"linux", {{"bestand", naam}, {"sha256", Sha256(zip_)}, {"grootte", zip_.size()}}}}
                                 .dump();
    downloads_.Zet("/kavelo/versie.json", json);
    downloads_.Zet("/kavelo/versie.json.sig", Onderteken(json) + "\n");
    downloads_.Zet("/kavelo/" + naam, [this](const httplib::Request&, httplib::Response& r) {
      const std::size_t helft = zip_.size() / 2;
      r.set_content_provider(zip_.size(), "application/zip",
                             [this, helft](std::size_t van, std::size_t, httplib::DataSink& sink) {
                               if (van == 0) {
                                 sink.write(zip_.data(), helft);
                                 return true;
                               }
                               // A pause halfway, so a kill can hit the download.
                               std::this_thread::sleep_for(std::chrono::milliseconds(halverwege_.load()));
                               sink.write(zip_.data() + van, zip_.size() - van);
                               verstuurd_ = std::chrono::steady_clock::now().time_since_epoch().count();
                               return true;
                             });
    });
  }

  std::string winkelVersie(Kavelo& k) {
    Kavelo::Antwoord s = k.Stand();
    return s.status == 200 ? s.lichaam.value("versie", "") : "";
  }

  proefhulp::TijdelijkeMap wortel_{"e2e-bijwerk"};
  proefhulp::TijdelijkeMap bouw_{"e2e-nieuw"};
  proefwinkel::Proefwinkel winkel_;
  bijwerken::test::TlsMap tls_;
  std::string oud_, nieuw_, nieuwProg_, zip_;
  std::atomic<int> halverwege_{0};
  std::atomic<std::int64_t> verstuurd_{0};
  // Last: its handlers use the members above until it has stopped.
  bijwerken::test::Downloads downloads_{&tls_};
};

TEST_F(Bijwerken, DraaiZetDeNieuweVersieNeerEnStartZichzelfOpnieuw) {
  Kavelo k(wortel_.Pad(), KAVELO_PROGRAMMA);
  k.ZetCA(tls_.Certificaat());
  ASSERT_FALSE(k.Start());
  const pid_t pid = k.Pid();
  const std::string woorden = Lees("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_EQ(winkelVersie(k), oud_);
  // Pairing makes the service ask for a new version at once.
  ASSERT_FALSE(k.Koppel(winkel_.Adres(), winkel_.MaakCode().code));
  ASSERT_TRUE(WachtTot(60s, [&] { return !k.Loopt() || winkelVersie(k) == nieuw_; })) << k.Logboek() << k.Uitvoer();
  // The same process (execve keeps the pid) with the same words, now the new program.
  EXPECT_TRUE(k.Loopt()) << k.EindStatus() << "\n" << k.Logboek() << k.Uitvoer();
  EXPECT_EQ(k.Pid(), pid);
  EXPECT_EQ(Lees("/proc/" + std::to_string(pid) + "/cmdline"), woorden);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), k.Programma());
  EXPECT_EQ(VersieVan(k.Programma()), nieuw_);
  EXPECT_TRUE(Lees(k.Programma()) == Lees(nieuwProg_)) << "het programmabestand is het nieuwe";

  const std::string log = k.Logboek();
  for (const std::string& regel : {"msg=\"nieuwe versie gevonden\" versie=" + nieuw_,
                                   std::string("msg=\"nieuwe versie neergezet; de kavelo start opnieuw\""),
                                   std::string("msg=\"de kavelo start opnieuw met de nieuwe versie\""),
                                   "msg=\"de kavelo draait\" versie=" + nieuw_}) {
    EXPECT_NE(log.find(regel), std::string::npos) << regel << "\n" << log;
  }
  // Everything of the update is gone: no old program file, no work folder
  // beside the app, no download.
  EXPECT_FALSE(fs::exists(k.Programma() + ".oud"));
  for (const auto& e : fs::directory_iterator(wortel_.Pad())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".kavelo-nieuw-")) << e.path();
  }
  EXPECT_FALSE(fs::exists(k.Map() + "/bijwerken"));
  // It was fetched over HTTPS, with its signature.
  const auto paden = downloads_.Paden();
  EXPECT_NE(std::ranges::find(paden, "/kavelo/versie.json.sig"), paden.end());
  EXPECT_NE(std::ranges::find(paden, "/kavelo/kavelo-" + nieuw_ + ".zip"), paden.end());
  // The new program is paired as the old one was and stops as usual.
  EXPECT_EQ(k.Stand().lichaam["winkels"].size(), 1u);
  EXPECT_EQ(k.Stop(), 0) << k.Logboek();
}

// The program of the system's package (its app folder holds "pakket")
// never looks for a version, even with a shop that offers one: the
// snapshot says why, the log says it once, and nothing is fetched.
TEST_F(Bijwerken, HetProgrammaVanHetPakketKijktNietEensNaarEenNieuweVersie) {
  Kavelo k(wortel_.Pad(), KAVELO_PROGRAMMA);
  std::ofstream(wortel_.Pad() + "/kavelo/pakket") << "debian\n";
  k.ZetCA(tls_.Certificaat());
  ASSERT_FALSE(k.Start());
  ASSERT_TRUE(WachtTot(30s, [&] {
    const Kavelo::Antwoord s = k.Stand();
    return s.status == 200 && s.lichaam["bijwerken"].value("stand", "") == "pakket";
  })) << k.Logboek();
  ASSERT_FALSE(k.Koppel(winkel_.Adres(), winkel_.MaakCode().code));
  // Paired and polling for jobs: a program that may update itself asks the
  // shop where updates are as the pairing ends.
  ASSERT_TRUE(WachtTot(30s, [&] { return winkel_.Gepold() > 0; })) << k.Logboek();
  EXPECT_EQ(k.Stop(), 0) << k.Logboek();
  EXPECT_TRUE(winkel_.Verzoeken(proefwinkel::Eindpunt::Update).empty());
  EXPECT_TRUE(downloads_.Paden().empty());
  const std::string log = k.Logboek();
  const std::string regel = "msg=\"de kavelo werkt zichzelf niet bij: hij komt uit een pakket van het systeem\"";
  EXPECT_NE(log.find(regel), std::string::npos) << log;
  EXPECT_EQ(log.find(regel), log.rfind(regel)) << "once";
  EXPECT_EQ(VersieVan(k.Programma()), oud_);
}

// Holds the lock of an update's work folder in a process of its own, as a
// replacement that still runs does, until it goes out of scope.
class Werkslot {
 public:
  explicit Werkslot(const std::string& map) {
    const std::string slot = map + "/bezig.slot";
    int klaar[2], los[2];
    EXPECT_EQ(::pipe2(klaar, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(los, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only what is safe in the child of a threaded process.
      const int fd = ::open(slot.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const char ja = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      (void)!::write(klaar[1], &ja, 1);
      ::close(los[1]);
      char c;
      while (::read(los[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(klaar[1]);
    ::close(los[0]);
    los_ = los[1];
    char ja = '0';
    EXPECT_EQ(::read(klaar[0], &ja, 1), 1);
    EXPECT_EQ(ja, '1') << "het kind kreeg het slot niet";
    ::close(klaar[0]);
  }
  ~Werkslot() {
    ::close(los_);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int los_ = -1;
};

// A start removes the work folder that an update killed halfway left
// beside the app, once no process holds its lock; one whose lock another
// process holds stays, until a start after that holder has gone.
TEST_F(Bijwerken, EenStartRuimtEenVerlatenWerkmapOp) {
  Kavelo k(wortel_.Pad(), KAVELO_PROGRAMMA);
  const std::string verlaten = wortel_.Pad() + "/.kavelo-nieuw-Ab3xY9";
  const std::string bezet = wortel_.Pad() + "/.kavelo-nieuw-Bezet0";
  for (const std::string& map : {verlaten, bezet}) {
    fs::create_directories(map + "/uit/kavelo/bin");
    std::ofstream(map + "/archief.zip", std::ios::binary) << zip_;
    std::ofstream(map + "/uit/kavelo/bin/kavelo", std::ios::binary) << zip_;
  }
  std::ofstream(verlaten + "/bezig.slot").close();
  {
    const Werkslot houder(bezet);
    ASSERT_FALSE(k.Start());
    EXPECT_FALSE(fs::exists(verlaten)) << k.Logboek();
    EXPECT_TRUE(fs::exists(bezet + "/archief.zip"));
    const std::string log = k.Logboek();
    EXPECT_NE(log.find("msg=\"oude werkmap van een update weggehaald\""), std::string::npos) << log;
    EXPECT_NE(log.find(".kavelo-nieuw-Ab3xY9"), std::string::npos) << log;
    EXPECT_EQ(log.find(".kavelo-nieuw-Bezet0"), std::string::npos) << log;
    EXPECT_EQ(k.Stop(), 0) << k.Logboek();
  }
  ASSERT_FALSE(k.Start());
  EXPECT_FALSE(fs::exists(bezet)) << k.Logboek();
  EXPECT_EQ(k.Stop(), 0) << k.Logboek();
}

TEST_F(Bijwerken, DoodTijdensHetBijwerkenLaatEenProgrammaDatStart) {
  // Kill moments: halfway the download; at growing delays after the
  // archive was sent (unpacking, the trial start of the new program); and
  // once the new app stands in place, before the restart.
  struct Geval {
    int halverwege;     // pause of the download halfway, ms
    int naVersturen;    // kill this long after the archive was sent, ms; -1: see below
    const char* regel;  // with -1: kill when the log holds this line
  };
  const std::vector<Geval> gevallen = {
      {1500, -1, "nieuwe versie gevonden"}, {0, 0, nullptr}, {0, 300, nullptr}, {0, 900, nullptr}, {0, 1500, nullptr},
      {0, -1, "nieuwe versie neergezet"}};
  int nieuw = 0, resten = 0;
  for (const Geval& g : gevallen) {
    SCOPED_TRACE("halverwege " + std::to_string(g.halverwege) + " ms, dood na " + std::to_string(g.naVersturen) +
                 " ms " + (g.regel ? g.regel : ""));
    proefhulp::TijdelijkeMap wortel("e2e-bijwerk-dood");
    halverwege_ = g.halverwege;
    verstuurd_ = 0;
    Kavelo k(wortel.Pad(), KAVELO_PROGRAMMA);
    k.ZetCA(tls_.Certificaat());
    ASSERT_FALSE(k.Start());
    ASSERT_FALSE(k.Koppel(winkel_.Adres(), winkel_.MaakCode().code));
    if (g.regel) {
      ASSERT_TRUE(WachtTot(30s, [&] { return k.Logboek().find(g.regel) != std::string::npos; })) << k.Logboek();
      std::this_thread::sleep_for(std::chrono::milliseconds(g.halverwege / 2));
    } else {
      ASSERT_TRUE(WachtTot(30s, [&] { return verstuurd_.load() != 0; })) << k.Logboek();
      std::this_thread::sleep_for(std::chrono::milliseconds(g.naVersturen));
    }
    k.Dood();
    // Whatever it was doing, the program file starts and answers.
    const std::string versie = VersieVan(k.Programma());
    EXPECT_TRUE(versie == oud_ || versie == nieuw_) << versie;
    ASSERT_FALSE(k.Start()) << k.Logboek();
    EXPECT_EQ(winkelVersie(k), versie);
    if (g.regel && std::string_view(g.regel) == "nieuwe versie neergezet") {
      EXPECT_EQ(versie, nieuw_) << "de nieuwe app stond al op zijn plek";
    }
    nieuw += versie == nieuw_;
    EXPECT_EQ(k.Stop(), 0) << k.Logboek();
    for (const auto& e : fs::directory_iterator(wortel.Pad())) {
      resten += e.path().filename().string().starts_with(".kavelo-nieuw-");
    }
  }
  std::cout << nieuw << " van " << gevallen.size() << " keer was de nieuwe versie al neergezet; " << resten
            << " keer bleef een werkmap naast de app achter\n";
}

}  // namespace
}  // namespace kavelo::e2e
