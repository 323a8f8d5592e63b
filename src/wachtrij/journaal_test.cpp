#include "wachtrij/journaal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/zonderdraden.h"

namespace kavelo::wachtrij {
namespace {

using kern::Tijd;
namespace fs = std::filesystem;

constexpr const char* kKoppeling = "https://winkel.nl#7#2026-01-02T03:04:05Z";

class JournaalProef : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = tijdelijk_.Pad();
    pad_ = map_ + "/opdrachten.jsonl";
  }

  std::unique_ptr<Journaal> open() {
    auto j = OpenJournaal(map_);
    EXPECT_TRUE(j) << j.error().Tekst();
    return j ? std::move(*j) : nullptr;
  }

  void schrijf(const std::string& inhoud) { std::ofstream(pad_, std::ios::binary) << inhoud; }

  std::string inhoud() const {
    std::ifstream in(pad_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> regels() const {
    std::vector<std::string> uit;
    std::istringstream in(inhoud());
    for (std::string r; std::getline(in, r);) uit.push_back(r);
    return uit;
  }

  proefhulp::TijdelijkeMap tijdelijk_{"journaal"};
  std::string map_;
  std::string pad_;
};

Klus klus(std::int64_t id, std::string document = "Pakbon", std::string koppeling = kKoppeling) {
  Klus k;
  k.ID = id;
  k.Koppeling = std::move(koppeling);
  k.Printer = "cups:Zebra";
  k.Document = std::move(document);
  k.Formaat = "pdf";
  k.Aantal = 1;
  k.Ontvangen = Tijd::Nu();
  k.Stap = "ontvangen";
  k.Stand = "bezig";
  return k;
}

// A journal line as an earlier run wrote it, stamped with the given age.
std::string regelVan(Klus k, std::chrono::seconds leeftijd = {}) {
  k.Bijgewerkt = Tijd::Nu().Plus(-leeftijd);
  return *Regel(k);
}

std::vector<std::string> sleutels(const std::vector<Klus>& alle) {
  std::vector<std::string> uit;
  for (const auto& k : alle) uit.push_back(k.Sleutel());
  return uit;
}

mode_t modus(const std::string& pad) {
  struct stat st {};
  EXPECT_EQ(::stat(pad.c_str(), &st), 0) << pad;
  return st.st_mode & 07777;
}

TEST_F(JournaalProef, OntbrekendBestandIsLeegJournaalInNieuweMappen) {
  const std::string diep = map_ + "/a/b";
  auto j = OpenJournaal(diep);
  ASSERT_TRUE(j) << j.error().Tekst();
  EXPECT_TRUE((*j)->Alle().empty());
  EXPECT_EQ((*j)->Pad(), diep + "/opdrachten.jsonl");
  EXPECT_EQ(fs::file_size((*j)->Pad()), 0u);
  EXPECT_EQ(modus((*j)->Pad()), 0600u);
  EXPECT_EQ(modus(map_ + "/a"), 0700u);
  EXPECT_EQ(modus(diep), 0700u);
}

TEST_F(JournaalProef, HeropenenNaSchrijvenGeeftDezelfdeRecords) {
  schrijf("");
  ::chmod(pad_.c_str(), 0644);  // an old file of looser mode is replaced by a private one
  auto j = open();
  Klus a = klus(3, "A");
  a.Verzonden = {.Route = "lp", .Job = 9, .Wachtrij = "Zebra"};
  ASSERT_FALSE(j->Zet(a));
  EXPECT_TRUE(a.Bijgewerkt.IsNul()) << "the caller's copy is not changed";
  ASSERT_FALSE(j->Zet(klus(-5, "eigen")));
  ASSERT_FALSE(j->Zet(klus(3, "A2", "https://ander.nl#1#2026-01-02T03:04:05Z")));  // same number, other link

  const auto voor = j->Alle();
  ASSERT_EQ(voor.size(), 3u);
  for (const auto& k : voor) EXPECT_FALSE(k.Bijgewerkt.IsNul());
  EXPECT_EQ(regels().size(), 3u);
  ASSERT_FALSE(j->Sluit());
  j.reset();

  EXPECT_EQ(modus(pad_), 0600u);
  j = open();
  EXPECT_EQ(j->Alle(), voor);
  auto terug = j->Klus(a.Sleutel());
  ASSERT_TRUE(terug);
  EXPECT_EQ(terug->Document, "A");
  EXPECT_EQ(terug->Verzonden, a.Verzonden);
  ASSERT_TRUE(j->Klus(std::string(kKoppeling) + "#-5"));
  EXPECT_FALSE(j->Klus(std::string(kKoppeling) + "#5"));
  EXPECT_EQ(modus(pad_), 0600u);
}

TEST_F(JournaalProef, LaatsteRegelVanEenSleutelWintEnOpenenLaatEenRegel) {
  // Keys out of order too: one before the first, one after the last.
  schrijf(regelVan(klus(2, "ander")) + regelVan(klus(1, "eerste")) + regelVan(klus(3, "derde sleutel")) +
          regelVan(klus(1, "tweede")) + regelVan(klus(1, "derde")));
  auto j = open();
  auto k = j->Klus(klus(1).Sleutel());
  ASSERT_TRUE(k);
  EXPECT_EQ(k->Document, "derde");
  EXPECT_EQ(j->Klus(klus(2).Sleutel())->Document, "ander");
  EXPECT_EQ(j->Klus(klus(3).Sleutel())->Document, "derde sleutel");
  EXPECT_EQ(j->Alle().size(), 3u);
  // Rewritten in key order, one line per live record, each exactly its encoding.
  EXPECT_EQ(inhoud(), *Regel(*j->Klus(klus(1).Sleutel())) + *Regel(*j->Klus(klus(2).Sleutel())) +
                          *Regel(*j->Klus(klus(3).Sleutel())));
}

// A file of many times the lines opening decodes at once: the last line of
// every key wins across all of them, whatever order the keys come in, and
// the file is rewritten as the last line of each key in key order.
TEST_F(JournaalProef, LaatsteRegelWintOverVeleRegelsHeen) {
  constexpr int n = 5000;
  std::string tekst;
  std::map<std::string, std::string> laatste;  // key -> its last line
  auto voeg = [&](std::int64_t id, const char* document) {
    const std::string r = regelVan(klus(id, document));
    tekst += r;
    laatste[klus(id).Sleutel()] = r;
  };
  for (int i = 1; i <= n; ++i) voeg(i, "v0");
  for (int i = n; i >= 1; --i) voeg(i, "v1");
  tekst += "geen record\n";
  for (int i = n + 100; i > n; --i) voeg(i, "nieuw");
  for (int i = 1; i <= n; i += 7) voeg(i, "v2");
  schrijf(tekst);

  auto j = open();
  ASSERT_EQ(j->Alle().size(), static_cast<std::size_t>(n + 100));
  for (int i = 1; i <= n + 100; ++i) {
    const char* verwacht = i > n ? "nieuw" : i % 7 == 1 ? "v2" : "v1";
    auto k = j->Klus(klus(i).Sleutel());
    ASSERT_TRUE(k) << i;
    EXPECT_EQ(k->Document, verwacht) << i;
  }
  std::string herschreven;
  for (const auto& [sleutel, r] : laatste) herschreven += r;
  EXPECT_EQ(inhoud(), herschreven);
}

TEST_F(JournaalProef, SlaatOverWatGeenRecordIsEnHoudtDeRest) {
  Klus nul = klus(0, "nul");
  const std::string torn = regelVan(klus(9, "half"));
  schrijf(regelVan(klus(1, "een")) +  //
          regelVan(nul) +             // id 0 never is a job
          "dit is geen json\n" +      //
          "\n" +                      //
          R"({"id":4,"printer":5})"
          "\n" +  // wrong type
          R"({"id":5,"ontvangen":"gisteren"})"
          "\n" +                         // invalid time
          regelVan(klus(2, "gewoon")) +  //
          [&] {                          // a carriage return before the line feed
            std::string r = regelVan(klus(3, "cr"));
            r.insert(r.size() - 1, "\r");
            return r;
          }() +
          torn.substr(0, torn.size() / 2));  // torn last line after a crash
  auto j = open();
  EXPECT_EQ(sleutels(j->Alle()).size(), 3u);
  for (std::int64_t id : {1, 2, 3}) EXPECT_TRUE(j->Klus(klus(id).Sleutel())) << id;
  EXPECT_EQ(j->Klus(klus(3).Sleutel())->Document, "cr");
  EXPECT_FALSE(j->Klus(klus(9).Sleutel()));
  EXPECT_EQ(regels().size(), 3u);

  // Appending after the torn line was dropped does not glue onto it.
  ASSERT_FALSE(j->Zet(klus(10, "na")));
  j.reset();
  j = open();
  EXPECT_TRUE(j->Klus(klus(10).Sleutel()));
  EXPECT_EQ(j->Alle().size(), 4u);
}

TEST_F(JournaalProef, LaatsteRegelZonderRegeleindeTelt) {
  std::string r = regelVan(klus(1, "zonder"));
  r.pop_back();
  schrijf(regelVan(klus(2)) + r);
  auto j = open();
  ASSERT_TRUE(j->Klus(klus(1).Sleutel()));
  EXPECT_EQ(j->Klus(klus(1).Sleutel())->Document, "zonder");
}

// A record whose line (without its line feed) is exactly n bytes long.
std::string regelVanLengte(std::int64_t id, std::size_t n) {
  Klus k = klus(id, "");
  k.Bijgewerkt = Tijd::Nu();
  const std::size_t basis = Regel(k)->size() - 1;
  k.Document.assign(n - basis, 'x');
  std::string r = *Regel(k);
  EXPECT_EQ(r.size(), n + 1);
  return r;
}

TEST_F(JournaalProef, RegelBovenEenMiBKostNietsErna) {
  const std::size_t max = Journaal::kLangsteRegel;
  std::string laatsteTeLang = regelVanLengte(6, max + 5);
  laatsteTeLang.pop_back();
  schrijf(regelVan(klus(1)) +                 //
          regelVanLengte(2, max + 1) +        // just too long: skipped
          regelVan(klus(3)) +                 //
          regelVanLengte(4, max) +            // exactly the limit: read
          std::string(3 * max, 'y') + "\n" +  // a long run of garbage
          regelVan(klus(5)) +                 //
          laatsteTeLang);                     // too long and no line feed
  auto j = open();
  for (std::int64_t id : {1, 3, 4, 5}) EXPECT_TRUE(j->Klus(klus(id).Sleutel())) << id;
  for (std::int64_t id : {2, 6}) EXPECT_FALSE(j->Klus(klus(id).Sleutel())) << id;
  EXPECT_GT(j->Klus(klus(4).Sleutel())->Document.size(), max - 1000);
  EXPECT_EQ(regels().size(), 4u);
}

TEST_F(JournaalProef, ZetWeigertEenRegelDieOpenenOverslaat) {
  const std::size_t max = Journaal::kLangsteRegel;
  auto j = open();
  ASSERT_FALSE(j->Zet(klus(1, std::string(max - 1000, 'a'))));
  const kern::Fout f = j->Zet(klus(2, std::string(max + 100, 'b')));
  EXPECT_EQ(f.Tekst(), "het journaal kan niet worden geschreven: de regel is langer dan 1 MiB");
  EXPECT_FALSE(j->Klus(klus(2).Sleutel()));
  j.reset();
  // What Zet took is there after opening again; nothing else is.
  j = open();
  EXPECT_TRUE(j->Klus(klus(1).Sleutel()));
  EXPECT_EQ(j->Alle().size(), 1u);
}

TEST_F(JournaalProef, BewaartijdTeltVanafDeLaatsteWijziging) {
  using std::chrono::seconds;
  Klus zonderStempel = klus(4);
  schrijf(regelVan(klus(1), seconds(8 * 24 * 3600 + 1)) +   // 8 days and a second: dropped
          regelVan(klus(2), seconds(7 * 24 * 3600)) +       // 7 days: kept
          regelVan(klus(3), seconds(8 * 24 * 3600 - 60)) +  // just inside
          *Regel(zonderStempel));                           // never stamped: dropped
  auto j = open();
  EXPECT_EQ(sleutels(j->Alle()).size(), 2u);
  EXPECT_TRUE(j->Klus(klus(2).Sleutel()));
  EXPECT_TRUE(j->Klus(klus(3).Sleutel()));
  EXPECT_EQ(regels().size(), 2u);
}

TEST_F(JournaalProef, CompacteertAlsHetBestandDeLevendeRecordsOntgroeit) {
  auto j = open();
  for (int i = 1; i <= 10; ++i) ASSERT_FALSE(j->Zet(klus(i)));
  j.reset();
  j = open();  // just compacted: 10 lines for 10 records
  ASSERT_EQ(regels().size(), 10u);
  for (int i = 0; i < 1030; ++i) ASSERT_FALSE(j->Zet(klus(i % 10 + 1, "v" + std::to_string(i))));
  EXPECT_EQ(regels().size(), 1040u);  // 4 x 10 + 1000 lines: not yet
  ASSERT_FALSE(j->Zet(klus(1, "laatste")));
  EXPECT_EQ(regels().size(), 10u);
  EXPECT_EQ(j->Klus(klus(1).Sleutel())->Document, "laatste");

  // The journal goes on appending to the compacted file.
  ASSERT_FALSE(j->Zet(klus(11)));
  EXPECT_EQ(regels().size(), 11u);
  const auto alle = j->Alle();
  j.reset();
  EXPECT_EQ(open()->Alle(), alle);
}

TEST_F(JournaalProef, AlCompactBestandWordtNietOverschreven) {
  auto inode = [&] {
    struct stat st {};
    ::stat(pad_.c_str(), &st);
    return st.st_ino;
  };
  auto j = open();
  for (int i = 1; i <= 3; ++i) ASSERT_FALSE(j->Zet(klus(i)));
  ASSERT_FALSE(j->Zet(klus(1, "nieuw")));
  j.reset();
  j = open();  // four lines for three records: compacted
  const std::string compact = inhoud();
  ASSERT_EQ(regels().size(), 3u);
  const auto voor = inode();
  j.reset();
  j = open();  // already what a compaction writes: left as it is
  EXPECT_EQ(inode(), voor);
  EXPECT_EQ(inhoud(), compact);
  EXPECT_EQ(j->Klus(klus(1).Sleutel())->Document, "nieuw");
  ASSERT_FALSE(j->Zet(klus(4)));
  EXPECT_EQ(regels().size(), 4u) << "appends to the file it found";
  j.reset();

  // Anything a compaction would change makes it write the file anew.
  const auto r = regels();
  const std::string gevallen[] = {
      r[1] + "\n" + r[0] + "\n" + r[2] + "\n" + r[3] + "\n",    // keys out of order
      r[0] + "\r\n" + r[1] + "\n" + r[2] + "\n" + r[3] + "\n",  // a carriage return
      r[0] + "\n" + r[1] + "\n" + r[2] + "\n" + r[3],           // no last line feed
      r[0] + "\n\n" + r[1] + "\n" + r[2] + "\n" + r[3] + "\n",  // an empty line
  };
  std::string geordend;
  for (const auto& regel : r) geordend += regel + "\n";
  for (const auto& g : gevallen) {
    schrijf(g);
    ::chmod(pad_.c_str(), 0600);
    const auto oud = inode();
    j = open();
    EXPECT_NE(inode(), oud) << ::testing::PrintToString(g);
    EXPECT_EQ(inhoud(), geordend) << ::testing::PrintToString(g);
    j.reset();
  }
}

TEST_F(JournaalProef, AlleNieuwsteEerstDanHogerNummer) {
  auto j = open();
  const Tijd t = Tijd::VanUnix(1796570700, 5, 3600);
  const struct {
    std::int64_t id;
    std::chrono::seconds later;
  } invoer[] = {{5, std::chrono::seconds(0)},
                {-2, std::chrono::seconds(0)},
                {9, std::chrono::seconds(0)},
                {1, std::chrono::seconds(10)},
                {3, std::chrono::seconds(-10)}};
  for (const auto& i : invoer) {
    Klus k = klus(i.id);
    k.Ontvangen = t.Plus(i.later);
    ASSERT_FALSE(j->Zet(k));
  }
  // The same instant in another zone is the same instant.
  Klus andereZone = klus(7);
  andereZone.Ontvangen = t.InZone(-7200);
  ASSERT_FALSE(j->Zet(andereZone));

  std::vector<std::int64_t> volgorde;
  auto alle = j->Alle();
  for (const auto& k : alle) volgorde.push_back(k.ID);
  EXPECT_EQ(volgorde, (std::vector<std::int64_t>{1, 9, 7, 5, -2, 3}));

  alle[0].Document = "veranderd";  // a copy, not the journal's record
  EXPECT_EQ(j->Klus(klus(1).Sleutel())->Document, "Pakbon");
}

// What the reporter may have to report, found the long way: every record
// of the link in the order of Alle, less the local, the closed and the
// finished ones whose state was accepted.
std::vector<std::string> openstaandVolgensAlle(const Journaal& j, const std::string& koppeling) {
  std::vector<std::string> uit;
  for (const Klus& k : j.Alle()) {
    if (k.Koppeling != koppeling || k.Eigen() || k.Gesloten) continue;
    if (k.Klaar() && k.Gemeld == k.teMelden()) continue;
    uit.push_back(k.Sleutel());
  }
  return uit;
}

TEST_F(JournaalProef, OpenstaandVolgtElkeWijziging) {
  using std::chrono::seconds;
  const std::string ander = "https://ander.nl#3#2026-01-02T03:04:05Z";
  const Tijd t = Tijd::VanUnix(1796570700, 0, 3600);
  auto met = [&](std::int64_t id, seconds later, const std::string& koppeling = kKoppeling) {
    Klus k = klus(id, "Pakbon", koppeling);
    k.Ontvangen = t.Plus(later);
    return k;
  };
  auto klaar = [](Klus k, std::string gemeld, std::string melding = "") {
    k.Stap = "klaar";
    k.Stand = "geprint";
    k.Melding = std::move(melding);
    k.Gemeld = std::move(gemeld);
    return k;
  };
  auto gesloten = [](Klus k) {
    k.Gesloten = true;
    return k;
  };
  // From an earlier run: one open record expired (and so gone), one kept.
  schrijf(regelVan(met(50, seconds(50)), seconds(9 * 24 * 3600)) + regelVan(met(51, seconds(51)), seconds(60)));
  auto j = open();
  auto vergelijk = [&](const char* stap) {
    SCOPED_TRACE(stap);
    for (const std::string& koppeling : {std::string(kKoppeling), ander, std::string("https://nergens.nl")}) {
      EXPECT_EQ(sleutels(j->Openstaand(koppeling)), openstaandVolgensAlle(*j, koppeling)) << koppeling;
    }
  };
  vergelijk("geopend");
  EXPECT_EQ(sleutels(j->Openstaand(kKoppeling)), (std::vector<std::string>{met(51, {}).Sleutel()}));

  const Klus gevallen[] = {
      met(1, seconds(0)),                           // new: open
      met(2, seconds(0)),                           // same instant, higher number first
      met(3, seconds(-5)),                          // older: after them
      met(1, seconds(0), ander),                    // the same number on another link
      met(-4, seconds(9)),                          // local: never
      klaar(met(5, seconds(7)), ""),                // finished, not yet reported
      klaar(met(6, seconds(8)), "geprint|"),        // finished and accepted: never
      klaar(met(2, seconds(0)), "geprint|"),        // 2 leaves
      klaar(met(5, seconds(7)), "geprint|"),        // 5 leaves
      klaar(met(6, seconds(8)), "bezig|"),          // 6 comes back: the shop must hear it
      met(3, seconds(20)),                          // received anew: moves to the front
      gesloten(met(1, seconds(0))),                 // closed: leaves
      klaar(met(7, seconds(3)), "geprint|x", "x"),  // accepted with its message: never
      klaar(met(8, seconds(2)), "geprint|y", "x"),  // another message was accepted
  };
  for (const Klus& k : gevallen) {
    ASSERT_FALSE(j->Zet(k));
    vergelijk(k.Sleutel().c_str());
  }
  EXPECT_EQ(sleutels(j->Openstaand(kKoppeling)),
            (std::vector<std::string>{met(51, {}).Sleutel(), met(3, {}).Sleutel(), met(6, {}).Sleutel(),
                                      met(8, {}).Sleutel()}));

  // A copy, and the same after opening again.
  auto lijst = j->Openstaand(kKoppeling);
  lijst[0].Document = "veranderd";
  EXPECT_EQ(j->Klus(lijst[0].Sleutel())->Document, "Pakbon");
  const auto voor = j->Openstaand(kKoppeling);
  j.reset();
  j = open();
  EXPECT_EQ(j->Openstaand(kKoppeling), voor);
  vergelijk("heropend");
}

TEST_F(JournaalProef, NaSluitFaaltZetEnBlijftHetGeheugen) {
  auto j = open();
  ASSERT_FALSE(j->Zet(klus(1, "oud")));
  EXPECT_FALSE(j->Sluit());
  EXPECT_FALSE(j->Sluit()) << "closing twice is not an error";
  kern::Fout f = j->Zet(klus(1, "nieuw"));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f.Tekst().starts_with("het journaal kan niet worden geschreven: ")) << f.Tekst();
  EXPECT_GT(f.Tekst().size(), std::string_view("het journaal kan niet worden geschreven: ").size());
  EXPECT_EQ(j->Klus(klus(1).Sleutel())->Document, "oud");
  EXPECT_EQ(j->Alle().size(), 1u);
}

TEST_F(JournaalProef, OnleesbaarBestandStoptHetOpenen) {
  fs::create_directory(pad_);  // reading a folder fails, and it is not "missing"
  auto j = OpenJournaal(map_);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().Tekst(), "read " + pad_ + ": is a directory");
}

// Runs f in a forked child and returns what it wrote to its pipe: each
// failed check there is one line, so an empty answer means all went well.
template <class F>
std::string inKind(F f) {
  int buis[2];
  EXPECT_EQ(::pipe(buis), 0);
  const pid_t kind = ::fork();
  if (kind == 0) {
    ::close(buis[0]);
    f(buis[1]);
    ::_exit(0);
  }
  ::close(buis[1]);
  std::string uit;
  char buf[4096];
  for (ssize_t n; (n = ::read(buis[0], buf, sizeof buf)) > 0;) uit.append(buf, static_cast<std::size_t>(n));
  ::close(buis[0]);
  int status = 0;
  ::waitpid(kind, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return uit;
}

void meld(int fd, const std::string& tekst) {
  const std::string r = tekst + "\n";
  (void)!::write(fd, r.data(), r.size());
}

void zetGrens(rlim_t bytes) {
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &r);
}

// What stands in the journal's place ends the opening at once with an error
// and a log line: a FIFO that nothing writes, a link to a device that never
// ends, a file above the bound (sparse: it takes no room). Each opening runs
// in a child that an alarm ends, so a wait or an endless read fails the
// case instead of holding the test.
TEST_F(JournaalProef, WatGeenJournaalKanZijnStoptHetOpenenMeteen) {
  const struct {
    const char* naam;
    std::function<void(const std::string&)> maak;
    std::string fout;  // the error's text, with <pad> for the journal's path
  } gevallen[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "open <pad>: geen gewoon bestand"},
      {"link naar /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "open <pad>: geen gewoon bestand"},
      {"groter dan 1 GiB",
       [](const std::string& p) {
         std::ofstream(p) << regelVan(klus(1));
         fs::resize_file(p, Journaal::kGrootste + 1);
       },
       "<pad> is groter dan 1 GiB: zo groot wordt een journaal niet"},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    fs::remove(pad_);
    g.maak(pad_);
    std::string fout = g.fout;
    fout.replace(fout.find("<pad>"), 5, pad_);
    const std::string logpad = map_ + "/journaal.log";
    fs::remove(logpad);
    const std::string fouten = inKind([&](int uit) {
      ::alarm(30);
      const int logfd = ::open(logpad.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      auto j = OpenJournaal(map_, logboek::Logger({std::make_shared<logboek::FdSchrijver>(logfd)}));
      if (j) return meld(uit, "geopend");
      if (j.error().Tekst() != fout) meld(uit, "tekst: " + j.error().Tekst());
    });
    EXPECT_EQ(fouten, "");
    std::ifstream log(logpad);
    std::string regel;
    std::getline(log, regel);
    EXPECT_NE(regel.find("level=ERROR msg=\"journaal lezen lukt niet\""), std::string::npos) << regel;
    EXPECT_NE(regel.find(pad_), std::string::npos) << regel;
  }
}

TEST_F(JournaalProef, MislukteToevoegingLaatGeenBrokstukVoorDeVolgendeRegel) {
  // A file size limit makes the kernel write only part of the line, as a
  // full disk would; the journal must cut that part off again.
  const std::string fouten = inKind([&](int uit) {
    ::signal(SIGXFSZ, SIG_IGN);
    auto j = OpenJournaal(map_);
    if (!j) return meld(uit, j.error().Tekst());
    if ((*j)->Zet(klus(1, "eerst"))) return meld(uit, "eerste Zet");
    zetGrens(fs::file_size(pad_) + 100);
    kern::Fout f = (*j)->Zet(klus(2, std::string(4000, 'g')));
    if (!f.Tekst().starts_with("het journaal kan niet worden geschreven: write ")) meld(uit, "tekst: " + f.Tekst());
    if ((*j)->Klus(klus(2).Sleutel())) meld(uit, "mislukte Zet staat in het geheugen");
    zetGrens(RLIM_INFINITY);
    if ((*j)->Zet(klus(3, "daarna"))) meld(uit, "Zet na de mislukte");
  });
  EXPECT_EQ(fouten, "");
  for (const auto& r : regels()) EXPECT_TRUE(LeesRegel(r)) << r;
  auto j = open();
  EXPECT_TRUE(j->Klus(klus(1).Sleutel()));
  EXPECT_FALSE(j->Klus(klus(2).Sleutel()));
  EXPECT_TRUE(j->Klus(klus(3).Sleutel()));
}

TEST_F(JournaalProef, MislukteCompactieBijOpenenLaatHetBestandHeel) {
  std::string oud;
  for (int i = 1; i <= 10; ++i) oud += regelVan(klus(i, std::string(1000, 'a')));
  oud += "kapot\n";
  schrijf(oud);
  const std::string fouten = inKind([&](int uit) {
    ::signal(SIGXFSZ, SIG_IGN);
    zetGrens(oud.size() / 2);  // the rewrite cannot be written whole
    auto j = OpenJournaal(map_);
    if (j) return meld(uit, "geopend");
    if (!j.error().Tekst().starts_with("het journaal kan niet worden geschreven: ")) meld(uit, j.error().Tekst());
  });
  EXPECT_EQ(fouten, "");
  EXPECT_EQ(inhoud(), oud);
  std::vector<std::string> namen;
  for (const auto& e : fs::directory_iterator(map_)) namen.push_back(e.path().filename().string());
  EXPECT_EQ(namen, std::vector<std::string>{"opdrachten.jsonl"}) << "no temporary file is left behind";
}

TEST_F(JournaalProef, MislukteCompactieLaatHetJournaalDoorwerken) {
#ifdef __SANITIZE_ADDRESS__
  // The undefined-behaviour checks of that build need a pipe of their own to
  // check a virtual call, and report a false fault when no file can open.
  GTEST_SKIP() << "needs a process that can run with no file handle to spare";
#endif
  // No file handle to spare (as a full disk would, it passes): the
  // compaction cannot make its temporary file, the append handle is there.
  const std::string logpad = map_ + "/journaal.log";
  const std::string fouten = inKind([&](int uit) {
    const int logfd = ::open(logpad.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    auto j = OpenJournaal(map_, logboek::Logger({std::make_shared<logboek::FdSchrijver>(logfd)}));
    if (!j) return meld(uit, j.error().Tekst());
    for (int i = 1; i <= 10; ++i) {
      if (kern::Fout f = (*j)->Zet(klus(i))) return meld(uit, "eerste Zet " + std::to_string(i) + ": " + f.Tekst());
    }
    // file: 10 + 1 lines, compacted again after 4 x 10 + 1000
    if (kern::Fout f = (*j)->Zet(klus(1))) return meld(uit, "Zet 1 opnieuw: " + f.Tekst());

    // No file opens beyond standard input, output and error; the files
    // already open stay usable.
    rlimit oud{};
    ::getrlimit(RLIMIT_NOFILE, &oud);
    rlimit laag = oud;
    laag.rlim_cur = 3;
    ::setrlimit(RLIMIT_NOFILE, &laag);
    for (int i = 0; i < 1030; ++i) {
      if (kern::Fout f = (*j)->Zet(klus(i % 10 + 1, "v" + std::to_string(i)))) {
        return meld(uit, "Zet " + std::to_string(i) + ": " + f.Tekst());
      }
    }
    if (fs::file_size(pad_) == 0) meld(uit, "leeg");
    ::setrlimit(RLIMIT_NOFILE, &oud);
    // Tried again after another 1000 lines, and then it works.
    for (int i = 0; i < 1000; ++i) {
      if (kern::Fout f = (*j)->Zet(klus(i % 10 + 1, "w" + std::to_string(i)))) {
        return meld(uit, "daarna Zet " + std::to_string(i) + ": " + f.Tekst());
      }
    }
    if ((*j)->Zet(klus(11, "laatste"))) meld(uit, "laatste Zet");
  });
  EXPECT_EQ(fouten, "");
  EXPECT_LT(regels().size(), 100u) << "compacted once the handle was there";
  auto j = open();
  EXPECT_EQ(j->Alle().size(), 11u);
  EXPECT_EQ(j->Klus(klus(11).Sleutel())->Document, "laatste");
  EXPECT_EQ(j->Klus(klus(10).Sleutel())->Document, "w999");
  std::ifstream log(logpad);
  std::vector<std::string> lijnen;
  for (std::string r; std::getline(log, r);) lijnen.push_back(r);
  ASSERT_EQ(lijnen.size(), 1u) << "one failed compaction, logged once";
  EXPECT_NE(lijnen[0].find("journaal opschonen lukt niet"), std::string::npos) << lijnen[0];
  EXPECT_NE(lijnen[0].find("open files"), std::string::npos) << lijnen[0];
}

TEST_F(JournaalProef, VeleDradenTegelijk) {
  auto j = open();
  constexpr int kSchrijvers = 6;
  constexpr int kPerSchrijver = 40;
  std::atomic<bool> klaar{false};
  std::vector<std::thread> lezers;
  std::atomic<int> gelezen{0};
  for (int l = 0; l < 2; ++l) {
    lezers.emplace_back([&] {
      while (!klaar.load()) {
        for (const auto& k : j->Alle()) {
          if (k.ID == 0 || k.Bijgewerkt.IsNul()) ADD_FAILURE() << "half record";
        }
        if (auto k = j->Klus(klus(1).Sleutel())) gelezen += k->Document.empty() ? 0 : 1;
      }
    });
  }
  std::vector<std::thread> schrijvers;
  for (int s = 0; s < kSchrijvers; ++s) {
    schrijvers.emplace_back([&, s] {
      for (int i = 0; i < kPerSchrijver; ++i) {
        // Own keys, and one key that every writer changes.
        EXPECT_FALSE(j->Zet(klus(100 * (s + 1) + i, "s" + std::to_string(s))));
        EXPECT_FALSE(j->Zet(klus(1, "s" + std::to_string(s) + "-" + std::to_string(i))));
      }
    });
  }
  for (auto& t : schrijvers) t.join();
  klaar = true;
  for (auto& t : lezers) t.join();

  const auto alle = j->Alle();
  EXPECT_EQ(alle.size(), 1u + kSchrijvers * kPerSchrijver);
  EXPECT_EQ(regels().size(), 2u * kSchrijvers * kPerSchrijver);  // whole lines, none interleaved
  for (const auto& r : regels()) EXPECT_TRUE(LeesRegel(r)) << r;
  // The file's last line of the shared key is the one in memory.
  const std::string laatste = j->Klus(klus(1).Sleutel())->Document;
  EXPECT_TRUE(laatste.ends_with("-" + std::to_string(kPerSchrijver - 1))) << laatste;
  j.reset();
  EXPECT_EQ(open()->Alle(), alle);
}

// Opening decodes on threads of its own; where the system gives it none
// (here: a user already at its limit of processes), it decodes every line
// on the calling thread instead: the same records, and no exception.
TEST_F(JournaalProef, ZonderDradenOpentHetOpDeEigenDraad) {
  std::string tekst;
  for (int i = 1; i <= 9000; ++i) tekst += regelVan(klus(i % 3000 + 1, "r" + std::to_string(i)));
  schrijf(tekst);
  using proefhulp::kNiemand;
  // In a child: become a user that may have one process, this one.
  const auto zonderDraden = [] {
    if (!proefhulp::ZonderDraden()) ::_exit(10);
  };
  ASSERT_EQ(::chown(map_.c_str(), kNiemand, kNiemand), 0);
  ASSERT_EQ(::chown(pad_.c_str(), kNiemand, kNiemand), 0);
  const pid_t kind = ::fork();
  ASSERT_GE(kind, 0);
  if (kind == 0) {
    zonderDraden();
    try {  // no thread can start now
      std::thread([] {}).join();
      ::_exit(11);
    } catch (...) {
      ::_exit(12);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(kind, &status, 0), kind);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 10) GTEST_SKIP() << "needs a process that may change its user";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 12) << "a thread started in spite of the limit: " << status;

  const pid_t opener = ::fork();
  ASSERT_GE(opener, 0);
  if (opener == 0) {
    zonderDraden();
    try {
      auto j = OpenJournaal(map_);
      if (!j) ::_exit(2);
      if ((*j)->Alle().size() != 3000) ::_exit(3);
      for (int i = 6001; i <= 9000; ++i) {
        auto k = (*j)->Klus(klus(i % 3000 + 1).Sleutel());
        if (!k || k->Document != "r" + std::to_string(i)) ::_exit(4);
      }
      ::_exit(0);
    } catch (...) {
      ::_exit(5);
    }
  }
  ASSERT_EQ(::waitpid(opener, &status, 0), opener);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: an error, 3 and 4: wrong records, 5: an exception";
  EXPECT_EQ(regels().size(), 3000u);
}

// The record of version v of the killed writer: its key and its contents
// both follow from v, so a half-written record cannot pass for a whole one.
Klus versie(std::int64_t v) {
  Klus k = klus(v % 25 + 1, "v" + std::to_string(v));
  k.Melding = std::string(3000 + static_cast<std::size_t>(v % 7) * 500, static_cast<char>('a' + v % 26));
  k.Grootte = v;
  return k;
}

TEST_F(JournaalProef, GedodeSchrijverLaatNooitEenHalfRecord) {
  std::mt19937 toeval(12345);
  std::int64_t volgende = 1;
  std::map<std::string, std::int64_t> bevestigd;  // key -> latest version whose Zet returned
  for (int ronde = 0; ronde < 4; ++ronde) {
    int buis[2];
    ASSERT_EQ(::pipe(buis), 0);
    const std::int64_t begin = volgende;
    const pid_t kind = ::fork();
    if (kind == 0) {
      ::close(buis[0]);
      auto j = OpenJournaal(map_);
      if (!j) ::_exit(2);
      for (std::int64_t v = begin;; ++v) {
        if ((*j)->Zet(versie(v))) ::_exit(3);
        if (::write(buis[1], &v, sizeof v) != sizeof v) ::_exit(4);
      }
    }
    ::close(buis[1]);
    // Wait for its first confirmed write (a slow build may take a while to
    // open), let it write for a while more, then kill it in the middle of
    // whatever it does.
    std::int64_t v = 0;
    pollfd eerste{buis[0], POLLIN, 0};
    ASSERT_EQ(::poll(&eerste, 1, 20000), 1) << "round " << ronde << ": the writer did not start";
    const int wachten = 20 + static_cast<int>(toeval() % 60);
    for (auto eind = std::chrono::steady_clock::now() + std::chrono::milliseconds(wachten);
         std::chrono::steady_clock::now() < eind;) {
      pollfd p{buis[0], POLLIN, 0};
      if (::poll(&p, 1, 5) > 0 && ::read(buis[0], &v, sizeof v) == sizeof v) {
        bevestigd[versie(v).Sleutel()] = v;
        volgende = v + 1;
      }
    }
    ::kill(kind, SIGKILL);
    int status = 0;
    ::waitpid(kind, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    while (::read(buis[0], &v, sizeof v) == sizeof v) {
      bevestigd[versie(v).Sleutel()] = v;
      volgende = v + 1;
    }
    ::close(buis[0]);
    ASSERT_GT(volgende, begin) << "round " << ronde << " wrote nothing";
    // Versions beyond the last confirmed one may have reached the disk.
    volgende += 1000;

    auto j = open();
    ASSERT_TRUE(j);
    for (const auto& [sleutel, bevestigdeVersie] : bevestigd) {
      auto k = j->Klus(sleutel);
      ASSERT_TRUE(k) << "round " << ronde << ": lost " << sleutel;
      EXPECT_GE(k->Grootte, bevestigdeVersie) << sleutel;
    }
    for (const auto& k : j->Alle()) {
      Klus verwacht = versie(k.Grootte);
      verwacht.Ontvangen = k.Ontvangen;
      verwacht.Bijgewerkt = k.Bijgewerkt;
      EXPECT_EQ(k, verwacht) << k.Sleutel();
    }
  }
}

namespace eigenschap {

// What Openstaand promises, computed from Alle: the link's records that are
// not local, not closed, and not finished with their state accepted.
std::vector<Klus> openstaandVolgensAlle(const Journaal& j, const std::string& koppeling) {
  std::vector<Klus> uit;
  for (const Klus& k : j.Alle()) {
    if (k.Koppeling != koppeling || k.Eigen() || k.Gesloten) continue;
    if (k.Klaar() && k.Gemeld == k.teMelden()) continue;
    uit.push_back(k);
  }
  return uit;
}

// What Onaf promises: every record of Alle not finished, in that order.
std::vector<Klus> onafVolgensAlle(const Journaal& j) {
  std::vector<Klus> uit;
  for (const Klus& k : j.Alle()) {
    if (!k.Klaar()) uit.push_back(k);
  }
  return uit;
}

// What Nieuwste hands over when it is stopped at the first record received
// before van: the records of Alle up to there.
std::vector<Klus> nieuwsteVolgensAlle(const Journaal& j, const Tijd& van) {
  std::vector<Klus> uit;
  for (const Klus& k : j.Alle()) {
    if (k.Ontvangen < van) break;
    uit.push_back(k);
  }
  return uit;
}

std::vector<Klus> nieuwsteTot(const Journaal& j, const Tijd& van) {
  std::vector<Klus> uit;
  j.Nieuwste([&](const Klus& k) {
    if (k.Ontvangen < van) return false;
    uit.push_back(k);
    return true;
  });
  return uit;
}

}  // namespace eigenschap

// Random changes of a few jobs of four links (one a prefix of another, so
// that their keys order by the byte after it), with reopenings (some after
// an old line was added to the file by hand) and the compactions that the
// number of lines brings: after every step each index lists exactly what a
// filter over Alle lists (Openstaand per link, Onaf, and Nieuwste stopped at
// a random time of arrival), a key finds its record, and a reopened journal
// holds what the old one held, its file in key order.
TEST_F(JournaalProef, OpenstaandVolgtAlleBijWillekeurigeStappen) {
  const std::vector<std::string> koppelingen = {kKoppeling, "https://ander.nl#1#2026-01-02T03:04:05Z", "",
                                                "https://winkel.nl#7"};
  const std::vector<std::string> stappen = {"ontvangen", "klaar", "verzonden"};
  const std::vector<std::string> standen = {"bezig", "geprint", "mislukt"};
  const Tijd basis = Tijd::Nu();
  auto j = open();
  ASSERT_TRUE(j);
  std::mt19937 kans(20261230);
  const auto kies = [&](const auto& lijst) { return lijst[kans() % lijst.size()]; };
  int compacties = 0;
  int heropend = 0;
  for (int stap = 0; stap < 1450; ++stap) {
    const auto grootte = fs::file_size(pad_);
    // Reopenings early (the second of two in a row finds the file as the
    // first one's compaction wrote it), then enough lines for a compaction
    // while writing, then one more reopening.
    if (stap == 100 || stap == 250 || stap == 251 || stap == 1449) {
      ++heropend;
      // Reopen; sometimes with an old line of a job appended first, which
      // the opening drops whole when it is the last line of its key.
      const auto voor = j->Alle();
      ASSERT_FALSE(j->Sluit());
      j.reset();
      std::optional<std::string> oud;
      if (kans() % 2 == 0 && !voor.empty() && stap != 251) {
        Klus k = voor[kans() % voor.size()];
        oud = k.Sleutel();
        std::ofstream(pad_, std::ios::binary | std::ios::app) << regelVan(k, Journaal::kBewaar + std::chrono::hours(1));
      }
      j = open();
      ASSERT_TRUE(j);
      std::vector<Klus> verwacht;
      for (const Klus& k : voor)
        if (k.Sleutel() != oud) verwacht.push_back(k);
      ASSERT_EQ(j->Alle(), verwacht) << "stap " << stap;
      // The file lists its records once each, by key as text orders.
      std::vector<std::string> inBestand;
      for (const std::string& regel : regels()) inBestand.push_back(LeesRegel(regel)->Sleutel());
      ASSERT_TRUE(std::is_sorted(inBestand.begin(), inBestand.end())) << "stap " << stap;
      ASSERT_EQ(std::adjacent_find(inBestand.begin(), inBestand.end()), inBestand.end()) << "stap " << stap;
      ASSERT_EQ(inBestand.size(), verwacht.size()) << "stap " << stap;
    } else {
      Klus k = klus(static_cast<std::int64_t>(kans() % 12) - 2, "D", kies(koppelingen));
      if (k.ID == 0) k.ID = 1;
      k.Ontvangen = basis.Plus(std::chrono::seconds(kans() % 5));
      k.Stap = kies(stappen);
      k.Stand = kies(standen);
      k.Melding = kans() % 2 ? "" : "papier op";
      k.Gemeld = kans() % 2 ? k.teMelden() : (kans() % 2 ? "" : k.Stand + "|");
      k.Gesloten = kans() % 7 == 0;
      const std::uint64_t versie = j->Versie();
      ASSERT_FALSE(j->Zet(k)) << "stap " << stap;
      ASSERT_NE(j->Versie(), versie) << "stap " << stap;
      if (fs::file_size(pad_) < grootte) ++compacties;
    }
    for (const std::string& koppeling : koppelingen)
      ASSERT_EQ(j->Openstaand(koppeling), eigenschap::openstaandVolgensAlle(*j, koppeling))
          << "stap " << stap << " koppeling '" << koppeling << "'";
    ASSERT_EQ(j->Onaf(), eigenschap::onafVolgensAlle(*j)) << "stap " << stap;
    const Tijd van = basis.Plus(std::chrono::seconds(kans() % 6));
    ASSERT_EQ(eigenschap::nieuwsteTot(*j, van), eigenschap::nieuwsteVolgensAlle(*j, van)) << "stap " << stap;
    const auto alle = j->Alle();
    if (!alle.empty()) {
      const Klus& k = alle[kans() % alle.size()];
      ASSERT_EQ(j->Klus(k.Sleutel()), k) << "stap " << stap;
    }
  }
  EXPECT_FALSE(j->Klus(klus(99).Sleutel())) << "an unknown key";
  EXPECT_FALSE(j->Klus("https://nergens.nl#1")) << "an unknown link";
  EXPECT_FALSE(j->Klus(std::string(kKoppeling) + "#01")) << "not a key Sleutel makes";
  EXPECT_GT(compacties, 0) << "the run compacts while it writes";
  EXPECT_EQ(heropend, 4);
}

}  // namespace
}  // namespace kavelo::wachtrij
