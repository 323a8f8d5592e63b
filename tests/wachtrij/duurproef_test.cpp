// Soak test of the job queue: 200 jobs over 5 printers and 2 shop links,
// with faults in both test shops and the program stopped at random moments.
//
// The queues run in a child process (this program started again with
// "--kind"), so that the test can kill it with SIGKILL at any moment and
// start it again on the same journal; inside the child each queue is also
// stopped by its context now and then and made anew. The child's output
// layer appends the title of every document that reached a printer to a
// print log, one write per line, which survives the kill.
//
// Afterwards every job must be finished in the journal, printed at most
// once, printed or closed with a message, and the shop must have accepted
// its final state (or have closed the job itself). Not necessarily as its
// last report: a report still on its way from a stopped queue can reach
// the shop after a newer one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/slot.h"
#include "logboek/logboek.h"
#include "motor/motor.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/journaal.h"
#include "wachtrij/klantmotor.h"
#include "wachtrij/proefkoppeling_test.h"
#include "wachtrij/wachtrij.h"

extern char** environ;

namespace kavelo::wachtrij {
namespace {

using namespace std::chrono_literals;

constexpr int kPrinters = 5;
constexpr int kPerWinkel = 100;

// Printer i: its key, route, language and the format of its jobs.
struct Soort {
  std::string sleutel, route, taal, formaat;
  bool metJob;
};
Soort PrinterSoort(int i) {
  switch (i) {
    case 0:
      return {"cups:Laser", "lp", "pdf", "pdf", true};
    case 1:
      return {"net:eve:631", "ipp", "pdf", "pdf", true};
    case 2:
      return {"net:zebra:9100", "tcp", "zpl", "zpl", false};
    case 3:
      return {"net:bon:9100", "tcp", "escpos", "escpos", false};
    default:
      return {"cups:Ruw", "lp-ruw", "zpl", "zpl", true};
  }
}

std::string InhoudVoor(const std::string& formaat, int n) {
  if (formaat == "pdf") return "%PDF-1.4\n% job " + std::to_string(n) + "\n%%EOF\n";
  if (formaat == "zpl") return "^XA^FO20,20^FD" + std::to_string(n) + "^FS^XZ";
  return "\x1b@bon " + std::to_string(n) + "\n";
}

// ---------------------------------------------------------------- child --

class AllePrinters final : public Printerlijst {
 public:
  Opgezocht Printer(const std::string& sleutel) override {
    for (int i = 0; i < kPrinters; ++i) {
      const Soort s = PrinterSoort(i);
      if (s.sleutel != sleutel) continue;
      printers::Printer p;
      p.Sleutel = s.sleutel;
      p.Naam = s.sleutel;
      p.Taal = s.taal;
      return {p, true, true};
    }
    return {{}, false, true};
  }
};

// An output layer that fails now and then, and writes what reached a
// printer to the print log.
class GrilligeStuurder final : public Stuurder {
 public:
  explicit GrilligeStuurder(int log, std::uint64_t zaad) : log_(log), dobbel_(zaad) {}

  kern::Uitkomst<Gemaakt> Maak(const kern::Context&, const printers::Printer& p, const Document& d) override {
    pauze(10);
    for (int i = 0; i < kPrinters; ++i) {
      if (PrinterSoort(i).sleutel == p.Sleutel) return Gemaakt{d, PrinterSoort(i).route};
    }
    return kern::Mis(Weiger("Onbekende printer."));
  }
  std::string KanNu(const kern::Context&, const printers::Printer&, const Route&) override {
    return kans(0.1) ? "Niet bereikbaar" : "";
  }
  kern::Uitkomst<Verzonden> Stuur(const kern::Context&, const printers::Printer& p, const Route& r,
                                  const Document& d) override {
    if (kans(0.08)) return kern::Mis(NietAangekomen("Niet bereikbaar", kern::Fout::Nieuw("geen verbinding")).Waarde());
    const std::string regel = d.Titel + "\n";
    if (::write(log_, regel.data(), regel.size()) != static_cast<ssize_t>(regel.size())) {
      return kern::Mis(kern::Fout::Nieuw("printlog schrijven lukt niet"));
    }
    // The printer has it; a kill before the queue wrote that down leaves
    // the job in "versturen".
    pauze(20);
    bool metJob = r != "tcp";
    std::int64_t job = 0;
    if (metJob) {
      kern::OpSlot vast(mu_);
      job = ++job_;
    }
    return Verzonden{r, job, p.Wachtrij, p.IPP, p.Soort};
  }
  kern::Uitkomst<Gevolgd> Volg(const kern::Context&, const Verzonden&) override {
    kern::OpSlot vast(mu_);
    const double x = std::uniform_real_distribution<double>(0, 1)(dobbel_);
    if (x < 0.1) return kern::Mis(kern::Fout::Nieuw("de printer antwoordt niet"));
    if (x < 0.4) return Gevolgd{"bezig", ""};
    if (x < 0.5) return Gevolgd{"wacht", "Papier op"};
    return Gevolgd{"geprint", ""};
  }
  kern::Uitkomst<Document> Proef(const kern::Context&, const printers::Printer&, const std::string&,
                                 const kern::Tijd&) override {
    return kern::Mis(kern::Fout::Nieuw("geen proefafdruk in deze test"));
  }

 private:
  void pauze(int maxMs) {
    int ms = 0;
    {
      kern::OpSlot vast(mu_);
      ms = std::uniform_int_distribution<int>(0, maxMs)(dobbel_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool kans(double p) {
    kern::OpSlot vast(mu_);
    return std::uniform_real_distribution<double>(0, 1)(dobbel_) < p;
  }
  const int log_;
  kern::Slot mu_;
  std::mt19937_64 dobbel_ KERN_BEWAAKT_DOOR(mu_);
  std::int64_t job_ KERN_BEWAAKT_DOOR(mu_) = 1000;
};

// The shared fast timings, with a heartbeat that comes into play here, and
// a tick long enough against the cost of one report (a request and an
// fsync'd journal line) that a job reported again at once stands out from
// one reported again at the next tick.
constexpr kern::Duur kTik = 100ms;
Tijden DuurproefTijden() {
  Tijden t = proef::SnelleTijden();
  t.Hartslag = 2s;
  t.Melden = kTik;
  return t;
}

// Jobs whose every report the shop refuses (422) until the quiet end. The
// newest come first in every pass of the reporter, so they are tried most.
constexpr std::int64_t kGeweigerd[] = {25, 75, 99, 100};

// argv: --kind <map> <printlog> <zaad> then per link <adres> <sleutel> <koppeling>.
int Kind(int argc, char** argv) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);  // every thread after this one too

  const std::string map = argv[2];
  const int printlog = ::open(argv[3], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const std::uint64_t zaad = std::stoull(argv[4]);
  auto journaal = OpenJournaal(map);
  if (!journaal || printlog < 0) return 3;
  std::shared_ptr<Journaal> j(std::move(*journaal));
  const int logfd = ::open((map + "/kind.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  logboek::Logger log({std::make_shared<logboek::FdSchrijver>(logfd)});
  auto stuurder = std::make_shared<GrilligeStuurder>(printlog, zaad);
  auto lijst = std::make_shared<AllePrinters>();

  auto [wortel, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::vector<std::thread> lussen;
  for (int a = 5; a + 2 < argc; a += 3) {
    const std::string adres = argv[a], sleutel = argv[a + 1], koppeling = argv[a + 2];
    lussen.emplace_back([&, adres, sleutel, koppeling, n = a] {
      auto klant = motor::Nieuw(adres, [sleutel] { return sleutel; });
      std::mt19937_64 dobbel(zaad + static_cast<std::uint64_t>(n));
      while (!wortel.Klaar()) {
        Config c;
        c.Motor = std::make_shared<KlantMotor>(klant);
        c.Koppeling = koppeling;
        c.Printers = lijst;
        c.Stuurder = stuurder;
        c.Journaal = j;
        c.Log = log.Met({{"winkel", adres}});
        c.Tijden = DuurproefTijden();
        auto q = Nieuw(std::move(c));
        log.Info("wachtrij begint", {{"winkel", adres}});
        // Now and then the link is stopped by its context and made anew.
        const auto duur = std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(dobbel));
        auto [ctx, einde] = kern::MetLimiet(wortel, duur);
        if (kern::Fout f = q->Draai(ctx)) log.Fout("draai", {{"fout", f}});
      }
    });
  }
  int sig = 0;
  sigwait(&term, &sig);
  stop();
  for (auto& t : lussen) t.join();
  if (kern::Fout f = j->Sluit()) {
    log.Fout("journaal sluiten", {{"fout", f}});
    return 4;
  }
  return 0;
}

// --------------------------------------------------------------- parent --

struct Link {
  std::unique_ptr<proefwinkel::Proefwinkel> winkel;
  std::string sleutel, koppeling;
};

class Duurproef : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = tijdelijk_.emplace("duurproef").Pad();
    for (int w = 0; w < 2; ++w) {
      proefwinkel::Opties o;
      o.herbieden = 800ms;  // an offer lost on the way comes again
      o.zaad = 11 + static_cast<std::uint64_t>(w);
      o.maxVerzoeken = 1'000'000;  // every report is counted
      Link l;
      l.winkel = std::make_unique<proefwinkel::Proefwinkel>(o);
      ASSERT_FALSE(l.winkel->Start());
      const proef::Gekoppeld g = proef::Koppel(*l.winkel);
      ASSERT_FALSE(g.sleutel.empty());
      l.sleutel = g.sleutel;
      l.koppeling = g.koppeling;
      links_.push_back(std::move(l));
    }
  }
  void TearDown() override {
    if (kind_ > 0) {
      ::kill(kind_, SIGKILL);
      ::waitpid(kind_, nullptr, 0);
    }
    for (auto& l : links_) l.winkel->Stop();
    // What a failed run left stays for a look (the messages name the folder).
    if (::testing::Test::HasFailure() && tijdelijk_) tijdelijk_->Bewaar();
  }

  void StartKind(std::uint64_t zaad) {
    std::vector<std::string> args = {"/proc/self/exe", "--kind", map_, map_ + "/printlog", std::to_string(zaad)};
    for (auto& l : links_) {
      args.push_back(l.winkel->Adres());
      args.push_back(l.sleutel);
      args.push_back(l.koppeling);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string uit = map_ + "/kind.out";
    posix_spawn_file_actions_addopen(&fa, 1, uit.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // The child starts with SIGTERM blocked, so that a stop right after the
    // start is not lost before it waits for it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &term);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    ASSERT_EQ(posix_spawn(&kind_, argv[0], &fa, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
  }
  // Ends the child: SIGKILL (a crash) or SIGTERM (a clean stop).
  int StopKind(int sig) {
    ::kill(kind_, sig);
    int status = 0;
    ::waitpid(kind_, &status, 0);
    kind_ = 0;
    return status;
  }

  // The journal as it is on disk now: the last line of each key.
  std::map<std::string, Klus> Journaalbestand() const {
    std::map<std::string, Klus> uit;
    for (auto& k : proef::JournaalRegels(map_ + "/opdrachten.jsonl")) uit.insert_or_assign(k.Sleutel(), std::move(k));
    return uit;
  }

  std::string Sleutel(int w, std::int64_t id) const { return links_[w].koppeling + "#" + std::to_string(id); }

  // True when every job is finished in the journal and the shop accepted
  // its final state, or closed the job itself.
  bool AllesAf() const { return NietAf().empty(); }
  // The jobs that are not done yet, with what the journal and the shop say.
  std::vector<std::string> NietAf() const {
    std::vector<std::string> uit;
    auto j = Journaalbestand();
    for (int w = 0; w < 2; ++w) {
      for (std::int64_t id = 1; id <= kPerWinkel; ++id) {
        const std::string naam = "W" + std::to_string(w) + "#" + std::to_string(id);
        auto it = j.find(Sleutel(w, id));
        if (it == j.end()) {
          uit.push_back(naam + " niet in het journaal");
          continue;
        }
        const Klus& k = it->second;
        // A report of a stopped queue or a killed process may still reach
        // the shop after a newer one; what counts is that the shop accepted
        // the final state.
        auto s = links_[w].winkel->Standen(id);
        bool gezien = false;
        for (const auto& m : s) gezien = gezien || (m.status < 300 && m.stand == k.Stand && m.melding == k.Melding);
        const std::string winkel =
            s.empty() ? "niets" : s.back().stand + "|" + s.back().melding + " " + std::to_string(s.back().status);
        if (!k.Klaar()) {
          uit.push_back(naam + " " + k.Stap + " " + k.teMelden() + "; winkel: " + winkel);
        } else if (!k.Gesloten && !gezien) {
          uit.push_back(naam + " klaar " + k.teMelden() + " gemeld " + k.Gemeld + "; winkel: " + winkel);
        }
      }
    }
    return uit;
  }

  std::optional<proefhulp::TijdelijkeMap> tijdelijk_;
  std::string map_;
  std::vector<Link> links_;
  pid_t kind_ = 0;
};

TEST_F(Duurproef, TweehonderdOpdrachtenMetStoringenEnHerstarts) {
  std::mt19937_64 dobbel(20261206);
  auto kans = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(dobbel) < p; };
  using proefwinkel::Eindpunt;
  using proefwinkel::Storing;
  for (auto& l : links_) {
    // First, so that no other fault takes their reports.
    for (std::int64_t id : kGeweigerd) {
      l.winkel->VoegStoringToe(
          {.eindpunt = Eindpunt::Stand,
           .opdracht = id,
           .status = 422,
           .lichaam = proefwinkel::FoutLichaam("ongeldig_verzoek", "Deze stand neemt de winkel niet."),
           .aantal = -1});
    }
    l.winkel->VoegStoringToe({.eindpunt = Eindpunt::Alle, .status = 503, .aantal = -1, .kans = 0.05});
    l.winkel->VoegStoringToe(
        {.eindpunt = Eindpunt::Alle, .soort = Storing::Soort::Verbreek, .aantal = -1, .kans = 0.03});
    l.winkel->VoegStoringToe({.eindpunt = Eindpunt::Alle,
                              .soort = Storing::Soort::Verbreek,
                              .aantal = -1,
                              .kans = 0.02,
                              .naVerwerking = true});
    l.winkel->VoegStoringToe({.eindpunt = Eindpunt::Alle,
                              .soort = Storing::Soort::Vertraging,
                              .vertraging = 150ms,
                              .aantal = -1,
                              .kans = 0.05});
    l.winkel->VoegStoringToe(
        {.eindpunt = Eindpunt::Opdrachten, .soort = Storing::Soort::KapotteJson, .aantal = -1, .kans = 0.02});
    l.winkel->VoegStoringToe(
        {.eindpunt = Eindpunt::Inhoud, .soort = Storing::Soort::Afgekapt, .aantal = -1, .kans = 0.03});
  }

  std::uint64_t zaad = 1;
  StartKind(zaad++);
  auto volgendeKill = std::chrono::steady_clock::now() + 700ms;
  int kills = 0, gesloten = 0;
  int gezet[2] = {0, 0};
  auto zetEnkele = [&] {
    for (int w = 0; w < 2; ++w) {
      const int n = std::uniform_int_distribution<int>(1, 4)(dobbel);
      std::vector<proefwinkel::NieuweOpdracht> lijst;
      for (int i = 0; i < n && gezet[w] < kPerWinkel; ++i) {
        const std::int64_t id = ++gezet[w];
        const Soort s = PrinterSoort(std::uniform_int_distribution<int>(0, kPrinters - 1)(dobbel));
        const std::string inhoud = InhoudVoor(s.formaat, static_cast<int>(id));
        lijst.push_back({.printer = s.sleutel,
                         .document = "W" + std::to_string(w) + "#" + std::to_string(id),
                         .formaat = s.formaat,
                         .inhoud = inhoud,
                         .aantal = 1 + static_cast<int>(id % 3),
                         .id = id});
      }
      if (!lijst.empty()) {
        ASSERT_TRUE(links_[w].winkel->ZetInRij(std::move(lijst)));
      }
    }
  };

  while (gezet[0] < kPerWinkel || gezet[1] < kPerWinkel || kills < 8) {
    zetEnkele();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 80)(dobbel)));
    // The shop closes a job that the program already reported on.
    if (gesloten < 20 && kans(0.15)) {
      const int w = kans(0.5) ? 1 : 0;
      const std::int64_t id = std::uniform_int_distribution<std::int64_t>(1, std::max(1, gezet[w]))(dobbel);
      if (!links_[w].winkel->Standen(id).empty() && links_[w].winkel->Sluit(id)) ++gesloten;
    }
    if (std::chrono::steady_clock::now() >= volgendeKill) {
      EXPECT_TRUE(WIFSIGNALED(StopKind(SIGKILL)));
      ++kills;
      StartKind(zaad++);
      volgendeKill = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 900)(dobbel));
    }
  }

  // Quiet now: everything must come to an end.
  for (auto& l : links_) l.winkel->WisStoringen();
  const kern::Tijd geenWeigeringMeer = kern::Tijd::NuUTC();
  const auto tot = std::chrono::steady_clock::now() + 40s;
  while (!AllesAf() && std::chrono::steady_clock::now() < tot) std::this_thread::sleep_for(100ms);
  const int status = StopKind(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Sanitizer reports of every child run, also the killed ones.
  if (auto uit = kern::LeesBestand(map_ + "/kind.out", 64 << 20)) {
    for (const char* s : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"}) {
      EXPECT_EQ(uit->find(s), std::string::npos) << s << " in " << map_ << "/kind.out";
    }
  }
  ASSERT_TRUE(AllesAf()) << "niet alles kwam af; zie " << map_ << "\n" << ::testing::PrintToString(NietAf());

  std::map<std::string, int> geprint;
  auto log = kern::LeesBestand(map_ + "/printlog", 16 << 20);
  ASSERT_TRUE(log);
  std::string_view rest = *log;
  while (!rest.empty()) {
    auto eind = rest.find('\n');
    geprint[std::string(rest.substr(0, eind))]++;
    if (eind == std::string_view::npos) break;
    rest.remove_prefix(eind + 1);
  }

  auto j = OpenJournaal(map_);
  ASSERT_TRUE(j) << j.error();
  int geprintTotaal = 0, metMelding = 0;
  std::map<std::string, int> meldingen;
  for (int w = 0; w < 2; ++w) {
    for (std::int64_t id = 1; id <= kPerWinkel; ++id) {
      const std::string titel = "W" + std::to_string(w) + "#" + std::to_string(id);
      SCOPED_TRACE(titel);
      auto k = (*j)->Klus(Sleutel(w, id));
      ASSERT_TRUE(k);
      EXPECT_TRUE(k->Klaar());
      const int keer = geprint[titel];
      EXPECT_LE(keer, 1) << "twee keer geprint";
      if (k->Stand == "geprint") {
        EXPECT_EQ(keer, 1);
        ++geprintTotaal;
      } else {
        EXPECT_EQ(k->Stand, "fout");
        EXPECT_FALSE(k->Melding.empty());
        ++metMelding;
        ++meldingen[k->Melding.substr(0, 40) + (keer ? " (geprint)" : " (niet geprint)")];
      }
      if (k->Gesloten) {
        EXPECT_TRUE(links_[w].winkel->ZoekOpdracht(id)->gesloten);
      }
    }
  }
  // While the shop refused a job, it was reported at most once per tick:
  // a repeat sooner than a tick only when a new reporter started (a new
  // queue or a new process), which tries what is due at once.
  const std::string kindlog = kern::LeesBestand(map_ + "/kind.log", 64 << 20).value_or("");
  for (int w = 0; w < 2; ++w) {
    std::size_t starts = 0;
    const std::string winkel = "winkel=" + links_[w].winkel->Adres();
    for (std::size_t p = kindlog.find("wachtrij begint"); p != std::string::npos;
         p = kindlog.find("wachtrij begint", p + 1)) {
      const std::size_t eind = kindlog.find('\n', p);
      if (kindlog.substr(p, eind - p).find(winkel) != std::string::npos) ++starts;
    }
    EXPECT_GT(starts, 0u);
    const auto verzoeken = links_[w].winkel->Verzoeken(Eindpunt::Stand);
    for (std::int64_t id : kGeweigerd) {
      const std::string doel = "/api/v1/kavelo/opdrachten/" + std::to_string(id) + "/stand";
      std::vector<kern::Tijd> geweigerd;
      for (const auto& v : verzoeken) {
        if (v.doel == doel && v.status == 422 && v.op < geenWeigeringMeer) geweigerd.push_back(v.op);
      }
      std::size_t snel = 0;
      for (std::size_t i = 1; i < geweigerd.size(); ++i) {
        if (geweigerd[i] < geweigerd[i - 1].Plus(std::chrono::duration_cast<std::chrono::nanoseconds>(kTik - 5ms)))
          ++snel;
      }
      const auto duur = geweigerd.empty() ? kern::Duur::zero() : geweigerd.back() - geweigerd.front();
      const auto tikken = static_cast<std::size_t>(duur / kTik);
      EXPECT_LE(snel, starts) << "W" << w << "#" << id << " reported again sooner than a tick";
      EXPECT_LE(geweigerd.size(), tikken + starts + 1) << "W" << w << "#" << id;
      std::cout << "W" << w << "#" << id << ": " << geweigerd.size() << " geweigerde meldingen in "
                << std::chrono::duration_cast<std::chrono::milliseconds>(duur).count() << " ms (" << tikken
                << " tikken), " << snel << " sneller dan een tik, " << starts << " starts van de wachtrij\n";
    }
  }

  // Most jobs get through; the rest were closed with a reason.
  EXPECT_GT(geprintTotaal, 150);
  std::cout << "geprint " << geprintTotaal << ", met melding " << metMelding << ", door de winkel gesloten " << gesloten
            << ", kills " << kills << "\n";
  for (const auto& [m, n] : meldingen) std::cout << "  " << n << " x " << m << "\n";
}

}  // namespace
}  // namespace kavelo::wachtrij

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--kind") return kavelo::wachtrij::Kind(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
