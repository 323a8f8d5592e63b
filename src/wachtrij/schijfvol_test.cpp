// A full disk in the middle of the work: for a while the journal cannot be
// written, then it can again. Every job must then end printed or with a
// message, the shop must hear its final state, and nothing is printed
// twice. Two faults: a small tmpfs filled to the brim (ENOSPC), and a file
// size limit (EFBIG), in a process of its own since the limit holds for the
// whole process.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "kern/proces.h"
#include "wachtrij/opstelling_test.h"

namespace kavelo::wachtrij::proef {
namespace {

using proefwinkel::NieuweOpdracht;

// A tmpfs of its own, unmounted when it goes (lazily, so that a file still
// open in it never holds the test).
class Tmpfs {
 public:
  explicit Tmpfs(std::string pad) : pad_(std::move(pad)) {
    if (::mount("kavelo-schijfvol", pad_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0) {
      waarom_ = std::strerror(errno);
    }
  }
  ~Tmpfs() {
    if (waarom_.empty()) ::umount2(pad_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  // Why it could not be mounted; empty when it was.
  const std::string& Waarom() const { return waarom_; }

 private:
  std::string pad_;
  std::string waarom_;
};

class Schijfvol : public WachtrijTest {
 protected:
  // The shop offers a job that got no state again soon: a job the intake
  // could not journal is taken at a later offer.
  void SetUp() override { Begin({.herbieden = 200ms}); }
  void TearDown() override {
    WachtrijTest::TearDown();
    journaal.reset();
    schijf_.reset();
  }

  // Puts the journal on a small tmpfs of its own; why the tmpfs could not
  // be mounted, empty when it was.
  std::string OpTmpfs() {
    punt_.emplace("schijfvol");
    schijf_.emplace(punt_->Pad());
    if (!schijf_->Waarom().empty()) return "een tmpfs aankoppelen lukt hier niet: " + schijf_->Waarom();
    auto j = OpenJournaal(punt_->Pad());
    EXPECT_TRUE(j) << j.error();
    if (j) journaal = std::shared_ptr<Journaal>(std::move(*j));
    return {};
  }

  // Jobs flow to two printers (one followed by its job number, one not);
  // with hand-overs held, so that jobs are at every step, vol() makes the
  // journal unwritable; more jobs come while it is; once writes have failed
  // for jobs already taken and for the intake, vrij() makes room again.
  void Doorloop(const std::function<void()>& vol, const std::function<void()>& vrij) {
    printers->Zet(MaakPrinter("cups:Laser", "pdf"));
    stuurder->ZetRoute("cups:Laser", "lp");
    stuurder->ZetMetJob("cups:Laser", true);
    printers->Zet(MaakPrinter("cups:Zebra"));
    std::atomic<bool> dicht{true};
    stuurder->BijStuur([&](const std::string&) { WachtTot([&] { return !dicht.load(); }, 30s); });

    auto opdrachten = [](int van, int tot) {
      std::vector<NieuweOpdracht> lijst;
      for (int i = van; i < tot; ++i) {
        const bool laser = i % 2 == 1;
        lijst.push_back({.printer = laser ? "cups:Laser" : "cups:Zebra",
                         .document = "Doc " + std::to_string(i),
                         .formaat = laser ? "pdf" : "zpl",
                         .inhoud = InhoudVoor(laser ? "pdf" : "zpl")});
      }
      return lijst;
    };
    Start();
    auto eerst = winkel->ZetInRij(opdrachten(0, 30));
    ASSERT_TRUE(eerst);
    std::vector<std::int64_t> ids = *eerst;
    // All taken, and the first of each printer being handed over.
    ASSERT_TRUE(WachtTot([&] {
      for (auto id : ids) {
        if (!Record(id)) return false;
      }
      return Stap(ids[0]) == "versturen" && Stap(ids[1]) == "versturen";
    }));

    vol();
    dicht = false;
    auto later = winkel->ZetInRij(opdrachten(30, 40));
    ASSERT_TRUE(later);
    ids.insert(ids.end(), later->begin(), later->end());
    // The worker of each printer waits for a step of its job to be written
    // (its line says when it tries again), and the intake refused a job.
    ASSERT_TRUE(WachtTot([&] {
      return vanger->Met({"journaal schrijven lukt niet", "opnieuw over"}).size() >= 2 &&
             !vanger->Met({"opdracht niet aangenomen: journaal schrijven lukt niet"}).empty();
    })) << vanger->Regels().size()
        << " regels in het logboek";
    vrij();

    const bool klaar = winkel->WachtTot(30s, [&] {
      for (auto id : ids) {
        if (!LaatsteStand(id, "geprint|")) return false;
      }
      return true;
    });
    EXPECT_TRUE(klaar);
    for (auto id : ids) {
      const auto k = Record(id);
      ASSERT_TRUE(k) << id;
      EXPECT_EQ(k->Stap, "klaar") << k->Document;
      EXPECT_EQ(k->teMelden(), "geprint|") << k->Document << ": " << ::testing::PrintToString(Standen(id));
    }
    // Steps of jobs already taken failed, and were written once there was room.
    EXPECT_FALSE(vanger->Met({"journaal schrijven lukt weer"}).empty());
    // Each document reached its printer once.
    std::map<std::string, int> aangekomen;
    for (const auto& p : stuurder->Aangekomen()) ++aangekomen[p.document.Titel];
    EXPECT_EQ(aangekomen.size(), ids.size());
    for (const auto& [titel, n] : aangekomen) EXPECT_EQ(n, 1) << titel;
    stuurder->BijStuur(nullptr);
    EXPECT_FALSE(Stop());
  }

  std::optional<proefhulp::TijdelijkeMap> punt_;
  std::optional<Tmpfs> schijf_;
};

// Fills the file system of the folder until not one more byte fits.
void vul(const std::string& pad) {
  const int fd = ::open(pad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string blok(64 * 1024, 'v');
  for (std::size_t stuk : {blok.size(), std::size_t{4096}, std::size_t{1}}) {
    while (::write(fd, blok.data(), stuk) == static_cast<ssize_t>(stuk)) {
    }
  }
  const int fout = errno;
  ::close(fd);
  ASSERT_EQ(fout, ENOSPC) << std::strerror(fout);
}

// Fills what is left in the journal's own last page, which a full tmpfs
// still lends to the file it belongs to: a record of another link, written
// until the journal refuses.
void vulJournaal(Journaal& j) {
  Klus k;
  k.ID = 1;
  k.Koppeling = "een andere koppeling";
  k.Printer = "cups:Elders";
  k.Ontvangen = kern::Tijd::Nu();
  k.Stap = "klaar";
  for (int i = 0; i < 100000; ++i) {
    k.Melding = std::to_string(i);
    if (j.Zet(k)) return;
  }
  FAIL() << "het journaal bleef schrijven";
}

TEST_F(Schijfvol, EenVolleSchijfVultHetLogboekNiet) {
  // A followed job changes state while the journal cannot be written: the
  // follower tries at every look, and says so in the log once, not at
  // every look (nor does any other task of the queue).
  if (const std::string waarom = OpTmpfs(); !waarom.empty()) GTEST_SKIP() << waarom;
  printers->Zet(MaakPrinter("cups:Laser", "pdf"));
  stuurder->ZetRoute("cups:Laser", "lp");
  stuurder->ZetMetJob("cups:Laser", true);
  stuurder->ZetVolg(101, Gevolgd{"bezig", ""});
  Config c = MaakConfig();
  c.Tijden.Volgen = [](int) -> kern::Duur { return 10ms; };
  Start(std::move(c));
  const std::int64_t id = InRij({.printer = "cups:Laser", .formaat = "pdf"});
  ASSERT_TRUE(WachtTot([&] { return Stap(id) == "verstuurd" && LaatsteStand(id, "bezig|"); }));
  ASSERT_EQ(stuurder->LaatsteJob(), 101);

  const std::string vulsel = *punt_ / "vulsel";
  vul(vulsel);
  vulJournaal(*journaal);
  const int gezien = stuurder->VolgVragen(101);
  stuurder->ZetVolg(101, Gevolgd{"wacht", "Papier op"});
  ASSERT_TRUE(WachtTot([&] { return stuurder->VolgVragen(101) >= gezien + 30; }));
  EXPECT_EQ(Record(id)->teMelden(), "bezig|");
  EXPECT_EQ(vanger->Met({"journaal schrijven lukt niet"}).size(), 1u)
      << ::testing::PrintToString(vanger->Met({"journaal schrijven lukt niet"}));

  std::filesystem::remove(vulsel);
  EXPECT_TRUE(winkel->WachtTot(10s, [&] { return LaatsteStand(id, "wacht|Papier op"); }));
  EXPECT_FALSE(Stop());
}

TEST_F(Schijfvol, EenAangenomenStandGaatNietBijElkeRondeOpnieuw) {
  // The shop accepts a state while the journal cannot record that: the
  // reporter does not send the same state again at every pass, but once,
  // and again when the shop offers the job anew; once there is room, the
  // journal gets what the shop has, without another report.
  if (const std::string waarom = OpTmpfs(); !waarom.empty()) GTEST_SKIP() << waarom;
  const std::string t = "wacht|Niet bereikbaar";
  printers->Zet(MaakPrinter("cups:Dicht"));
  stuurder->ZetReden("cups:Dicht", "Niet bereikbaar");
  // The shop takes no report until the journal is full.
  winkel->VoegStoringToe({.eindpunt = proefwinkel::Eindpunt::Stand, .status = 503, .aantal = -1});
  Config c = MaakConfig();
  c.Tijden.Opnieuw = 1h;   // the worker looks at the printer once, then sleeps
  c.Tijden.Hartslag = 1h;  // no heartbeat in between
  Start(std::move(c));
  const std::int64_t id = InRij({.printer = "cups:Dicht", .formaat = "zpl"});
  ASSERT_TRUE(WachtTot([&] {
    const auto k = Record(id);
    return k && k->teMelden() == t;
  }));
  const std::string vulsel = *punt_ / "vulsel";
  vul(vulsel);
  vulJournaal(*journaal);
  winkel->WisStoringen();

  const auto aangenomen = [&] {
    int n = 0;
    for (const auto& s : winkel->Standen(id)) n += s.status < 300 && s.stand + "|" + s.melding == t;
    return n;
  };
  // Each pass of the reporter copies the job out of the journal at least
  // once, and nothing else reads the journal meanwhile.
  const auto rondes = [&](std::size_t n) {
    const std::size_t begin = journaal->Gekopieerd();
    return WachtTot([&] { return journaal->Gekopieerd() >= begin + 2 * n; });
  };
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return aangenomen() == 1; }));
  ASSERT_TRUE(rondes(20));
  EXPECT_EQ(aangenomen(), 1);
  EXPECT_EQ(Record(id)->Gemeld, "");

  // Offered anew by the shop: its state goes once more, once.
  ASSERT_TRUE(winkel->BiedAan(id));
  ASSERT_TRUE(winkel->WachtTot(10s, [&] { return aangenomen() == 2; }));
  ASSERT_TRUE(rondes(20));
  EXPECT_EQ(aangenomen(), 2);

  std::filesystem::remove(vulsel);
  EXPECT_TRUE(WachtTot([&] { return Record(id)->Gemeld == t; }));
  ASSERT_TRUE(rondes(20));
  EXPECT_EQ(aangenomen(), 2);
  EXPECT_FALSE(Stop());
}

TEST_F(Schijfvol, EenVolleSchijfBijDeStartHoudtDeWachtrijNietStil) {
  // A stop during a hand-over left a job at "versturen"; at the next start
  // the disk is full, so its closing cannot be written yet. The queue
  // still polls the shop meanwhile, and closes the job once there is room.
  if (const std::string waarom = OpTmpfs(); !waarom.empty()) GTEST_SKIP() << waarom;
  Klus k;
  k.ID = 42;
  k.Koppeling = koppeling;
  k.Printer = "cups:Zebra";
  k.Document = "Onderweg";
  k.Formaat = "zpl";
  k.Aantal = 1;
  k.Ontvangen = kern::Tijd::Nu();
  k.Stap = "versturen";
  k.Stand = "bezig";
  ASSERT_FALSE(journaal->Zet(k));
  printers->Zet(MaakPrinter("cups:Zebra"));
  const std::string vulsel = *punt_ / "vulsel";
  vul(vulsel);
  vulJournaal(*journaal);

  Start();
  EXPECT_TRUE(WachtTot([&] { return !winkel->Verzoeken(proefwinkel::Eindpunt::Opdrachten).empty(); }));
  EXPECT_EQ(Stap(k.ID), "versturen");
  std::filesystem::remove(vulsel);
  EXPECT_TRUE(WachtTot([&] { return IsKlaar(k.ID); }));
  EXPECT_EQ(Record(k.ID)->teMelden(),
            "fout|De kavelo stopte tijdens het versturen. Kijk of het uit de printer kwam; zo niet, print het "
            "opnieuw.");
  EXPECT_TRUE(stuurder->Pogingen().empty());
  EXPECT_FALSE(Stop());
}

TEST_F(Schijfvol, VolleSchijf) {
  proefhulp::TijdelijkeMap punt("schijfvol");
  Tmpfs schijf(punt.Pad());
  if (!schijf.Waarom().empty()) GTEST_SKIP() << "een tmpfs aankoppelen lukt hier niet: " << schijf.Waarom();
  auto j = OpenJournaal(punt.Pad());
  ASSERT_TRUE(j) << j.error();
  journaal = std::shared_ptr<Journaal>(std::move(*j));
  const std::string vulsel = punt / "vulsel";
  Doorloop([&] { vul(vulsel); }, [&] { std::filesystem::remove(vulsel); });
  EXPECT_FALSE(vanger->Met({"journaal schrijven lukt niet", "no space left on device"}).empty());
  journaal.reset();
}

void zetGrens(rlim_t bytes) {
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &r);
}

// Run only as the child of SchijfvolGrens.BestandsgrensVanHetJournaal: the
// limit holds for the whole process, so it gets a process of its own.
TEST_F(Schijfvol, DISABLED_BestandsgrensAlsKind) {
  if (std::getenv("KAVELO_SCHIJFVOL_KIND") == nullptr) GTEST_SKIP() << "alleen als kind";
  // The limit then fails the write with EFBIG instead of a signal.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string pad = journaal->Pad();
  Doorloop([&] { zetGrens(std::filesystem::file_size(pad)); }, [] { zetGrens(RLIM_INFINITY); });
  EXPECT_FALSE(vanger->Met({"journaal schrijven lukt niet", "file too large"}).empty());
}

TEST(SchijfvolGrens, BestandsgrensVanHetJournaal) {
  const std::string filter = "--gtest_filter=Schijfvol.DISABLED_BestandsgrensAlsKind";
  kern::Aanroep op{
      .argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests", filter}};
  op.omgeving = {"KAVELO_SCHIJFVOL_KIND=1"};
  op.limiet = std::chrono::seconds(120);
  const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  EXPECT_FALSE(a.fout) << a.uit << a.fout_tekst;
  EXPECT_NE(a.uit.find("[  PASSED  ] 1 test."), std::string::npos) << a.uit << a.fout_tekst;
}

}  // namespace
}  // namespace kavelo::wachtrij::proef
