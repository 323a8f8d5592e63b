// Operations that meet: slow shops and processes beside the snapshot, a
// pairing the shop drops while the user pairs again, and the listeners that
// must hear of every change.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>

#include "dienst/opstelling_test.h"
#include "kluis/kluis.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::Ophouder;
using proef::Opstelling;
using proef::WachtTot;
using proefwinkel::Storing;

constexpr std::string_view kGeenCups = "ipp://127.0.0.1:9/";

// The longest a snapshot takes while other work runs in other threads.
std::chrono::milliseconds LangsteToestand(Dienst& d, kern::Duur duur) {
  std::chrono::nanoseconds langste{0};
  const auto tot = std::chrono::steady_clock::now() + duur;
  while (std::chrono::steady_clock::now() < tot) {
    const auto t0 = std::chrono::steady_clock::now();
    (void)d.Toestand();
    (void)d.Printer("cups:x");
    langste = std::max(langste, std::chrono::steady_clock::now() - t0);
    std::this_thread::sleep_for(10ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(langste);
}

TEST(Wedloop, DeToestandWachtNietOpEenHangendeWinkel) {
  proefwinkel::Opties w;
  w.sleutelGeldig = std::chrono::hours(24 * 30);
  Opstelling o(nullptr, std::string(kGeenCups), w);
  o.opties.Vernieuwen = 300ms;
  o.opties.EersteBijwerken = 100ms;
  o.opties.Bijwerken = 200ms;
  o.opties.BijwerkOpties.sleutel = std::string(44 - 1, 'A') + "=";
  o.Start();
  o.D().computernaam();
  o.Koppel(o.A());
  o.A().VoegStoringToe({.soort = Storing::Soort::Vertraging, .vertraging = 3s, .aantal = -1});
  o.B().VoegStoringToe({.soort = Storing::Soort::Vertraging, .vertraging = 3s, .aantal = -1});
  auto naam = std::async(std::launch::async, [&] { return o.D().ZetNaam("Magazijn"); });
  auto koppel = std::async(std::launch::async, [&] {
    return o.D().Koppel(kern::Context::Achtergrond(), o.B().Adres(), o.B().MaakCode().code, "Kassa");
  });
  ASSERT_TRUE(WachtTot(2s, [&] { return o.A().Bezig() >= 2 && o.B().Bezig() >= 1; }));
  const auto langste = LangsteToestand(o.D(), 2s);
  std::printf("[ meting  ] longest snapshot while the shops hang: %lld ms (A busy %d)\n",
              static_cast<long long>(langste.count()), o.A().Bezig());
  EXPECT_LT(langste, 300ms);
  o.A().WisStoringen();
  o.B().WisStoringen();
  (void)naam.get();
  (void)koppel.get();
}

// A child process that hangs (the printer search) does not hold up the
// snapshot.
class TraagProces final : public kern::SysteemDoor {
 public:
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    if (!a.argv.empty() && a.argv[0].ends_with("lpstat")) {
      ++bezig;
      ctx.Slaap(2s);
    }
    return SysteemDoor::Voer(ctx, a);
  }
  std::atomic<int> bezig{0};
};

TEST(Wedloop, DeToestandWachtNietOpEenHangendProces) {
  TraagProces traag;
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &traag;
  o.Start();
  o.D().computernaam();
  ASSERT_TRUE(WachtTot(5s, [&] { return traag.bezig > 0; }));
  EXPECT_LT(LangsteToestand(o.D(), 1s), 300ms);
}

// A listener that reads the snapshot after each signal ends with the last
// change, however the changes and the reads interleave.
TEST(Wedloop, EenLuisteraarZietDeLaatsteVerandering) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto ab = o.D().Luister();
  std::atomic<bool> gezien{false};
  std::atomic<bool> klaar{false};
  std::jthread lezer([&] {
    while (!klaar) {
      if (ab.Sein()->Wacht(kern::Context::Achtergrond(), 50ms)) gezien = o.D().Toestand().Gepauzeerd;
    }
  });
  for (int ronde = 0; ronde < 5; ++ronde) {
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(o.D().Pauzeer(i % 2 == 0));  // ends resumed
    ASSERT_FALSE(o.D().Pauzeer(true));
    EXPECT_TRUE(WachtTot(2s, [&] { return gezien.load(); })) << ronde;
    ASSERT_FALSE(o.D().Pauzeer(false));
    EXPECT_TRUE(WachtTot(2s, [&] { return !gezien.load(); })) << ronde;
  }
  klaar = true;
}

// The shop drops the pairing; while the service is still tidying up, the
// user pairs again. The new pairing keeps its key and its settings.
TEST(Wedloop, OpnieuwKoppelenTerwijlDeWeggevallenKoppelingWordtOpgeruimd) {
  auto ophouder = std::make_shared<Ophouder>("de winkel kent deze computer niet meer; opnieuw koppelen");
  Opstelling o(nullptr, std::string(kGeenCups));
  o.ookNaar = ophouder;
  o.Start();
  o.Koppel(o.A());
  ASSERT_TRUE(o.A().TrekIn(o.A().Sleutels()[0].sleutel));
  ASSERT_TRUE(ophouder->WachtTotVast(10s));
  auto r = o.D().Koppel(kern::Context::Achtergrond(), o.A().Adres(), o.A().MaakCode().code, "Kassa");
  ASSERT_TRUE(r) << r.error();
  ophouder->Los();
  std::this_thread::sleep_for(500ms);
  auto sleutel = kluis::KluisVoor(o.Map(), 1)->Lees();
  EXPECT_TRUE(sleutel) << "the new key is gone from the vault";
  auto inst = o.Map().Laad();
  ASSERT_EQ(inst->Winkels.size(), 1u);
  EXPECT_FALSE(inst->Winkels[0].KoppelingWeg) << "the old settings were saved over the new pairing";
  EXPECT_TRUE(o.D().Toestand().Gekoppeld);
}

// lpstat as a print system with one queue that sends raw data to port 631
// of 127.0.0.<n>: unusable, and repairable to port 9100 there. Counts the
// searches (each asks lpstat -e once).
class KapotteWachtrij final : public kern::SysteemDoor {
 public:
  explicit KapotteWachtrij(std::string host) : host_(std::move(host)) {}
  kern::Afloop Voer(const kern::Context& ctx, const kern::Aanroep& a) override {
    if (a.argv.empty() || !a.argv[0].ends_with("lpstat")) return SysteemDoor::Voer(ctx, a);
    const auto heeft = [&](std::string_view w) { return std::ranges::find(a.argv, w) != a.argv.end(); };
    if (heeft("-e")) {
      ++zoekingen;
      return {.uit = "TSC_Kapot\n", .status = 0};
    }
    if (heeft("-v")) return {.uit = "device for TSC_Kapot: socket://" + host_ + ":631\n", .status = 0};
    if (heeft("-d")) return {.uit = "no system default destination\n", .status = 0};
    return {.status = 0};
  }
  std::atomic<int> zoekingen{0};

 private:
  const std::string host_;
};

// A port that takes connections and nothing more, on the first free
// 127.0.0.<n>:9100 (a repair tries port 9100 of the queue's host).
struct Poort9100 {
  int fd = -1;
  std::string host;
  Poort9100() {
    for (int n = 2; n < 255 && fd < 0; ++n) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(9100);
      a.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(n));
      if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 16) == 0) {
        fd = s;
        host = "127.0.0." + std::to_string(n);
      } else {
        ::close(s);
      }
    }
  }
  ~Poort9100() {
    if (fd >= 0) ::close(fd);
  }
};

// Every action of the user whose save fails puts memory back and says so:
// the snapshot is as before, also after the next search (which reads the
// direct printers from memory), the listeners hear of it, and the error is
// a sentence with the save's own error as its cause. Unpairing, which the
// shop and the vault have done already, holds and says that it holds.
TEST(Wedloop, EenMislukteBewaringZetHetGeheugenTerug) {
  const bonjour::Dienst aangekondigd{.Naam = "Proef Zebra",
                                     .Soort = std::string(bonjour::kRuw),
                                     .Host = "proef-zebra.local",
                                     .Poort = 9,
                                     .Adressen = {"127.0.0.1"},
                                     .TXT = {{"ty", "Zebra ZD421"}}};
  Poort9100 op9100;
  if (op9100.fd < 0) GTEST_SKIP() << "no 127.0.0.<n>:9100 is free";
  KapotteWachtrij lpstat(op9100.host);
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &lpstat;
  o.opties.Bonjour = [&](const kern::Context&, bool) -> kern::Uitkomst<std::vector<bonjour::Dienst>> {
    return std::vector<bonjour::Dienst>{aangekondigd};
  };
  instelling::Instellingen i;
  i.Rechtstreeks = {{.Adres = "socket://127.0.0.1:10", .Naam = "Bon", .Taal = "escpos"}};
  o.Instellingen(i);
  o.opties.Programma = "/opt/kavelo/kavelo";
  o.Start();
  o.Koppel(o.A());
  o.Koppel(o.B());
  const auto herstelbaar = [&] {
    for (const auto& p : o.D().Toestand().Printers) {
      if (p.Sleutel == "cups:TSC_Kapot") return p.Herstel;
    }
    return false;
  };
  ASSERT_TRUE(WachtTot(10s, [&] { return !o.D().Toestand().Gevonden.empty() && herstelbaar(); }));
  // The shop has heard of the printers and named them: from here on only
  // the actions change the snapshot.
  ASSERT_TRUE(WachtTot(10s, [&] {
    const auto t = o.D().Toestand();
    return t.Verbinding == "verbonden" &&
           std::ranges::all_of(t.Printers, [](const PrinterRegel& p) { return !p.NaamInMorvan.empty(); });
  }));
  const std::string id = o.D().Toestand().Gevonden[0].ID;
  // Neither file can be written any more: each is a folder with something in it.
  auto vol = [](const std::string& pad) {
    std::filesystem::remove(pad);
    std::filesystem::create_directories(pad + "/vol");
  };
  vol(o.Map().Bestand("instellingen.json"));
  auto kluis = kluis::KluisVoor(o.Map(), 1);
  auto* bk = dynamic_cast<kluis::BestandKluis*>(kluis.get());
  ASSERT_NE(bk, nullptr);
  vol(bk->Pad());
  // Nor can the login agent's file: its folder is a file.
  ASSERT_TRUE(o.Map().Agentmap());
  std::filesystem::remove_all(*o.Map().Agentmap());
  std::ofstream(*o.Map().Agentmap()) << "geen map";

  const auto fout = [](kern::Uitkomst<std::string> r) { return r ? kern::Fout() : r.error(); };
  const std::string kNiets = "De instellingen bewaren lukte niet; er is niets veranderd.";
  auto ab = o.D().Luister();
  const struct {
    const char* naam;
    std::function<kern::Fout()> doe;
    std::string tekst;  // the sentence for the user
    bool blijft;        // the snapshot stays as it was
  } gevallen[] = {
      {"pause", [&] { return o.D().Pauzeer(true); }, kNiets, true},
      {"self-update off", [&] { return o.D().ZetBijwerken(false); }, kNiets, true},
      {"add a found printer", [&] { return fout(o.D().Toevoegen(id)); }, kNiets, true},
      {"repair", [&] { return fout(o.D().Herstel("cups:TSC_Kapot")); }, kNiets, true},
      {"remove a direct printer", [&] { return fout(o.D().Weghalen("net:127.0.0.1:10")); }, kNiets, true},
      {"rename", [&] { return o.D().ZetNaam("Magazijn"); }, kNiets, true},
      {"start at login", [&] { return o.D().ZetOpstart(true); }, "Starten bij inloggen aanzetten lukte niet.", true},
      {"unpair, the key gone", [&] { return o.D().Loskoppelen(2); },
       "De winkel is losgekoppeld, maar de instellingen bewaren lukte niet; na een herstart staat hij er weer bij.",
       false},
      // The key goes first: a vault that keeps it leaves the pairing as it was.
      {"unpair, the key kept", [&] { return o.D().Loskoppelen(1); },
       "De sleutel van deze winkel wissen lukte niet. Probeer het zo nog eens.", true},
  };
  for (const auto& g : gevallen) {
    const std::string voor = kern::SchrijfJson(NaarJson(o.D().Toestand()));
    while (ab.Sein()->Neem()) {
    }
    const kern::Fout f = g.doe();
    ASSERT_TRUE(f) << g.naam << ": no error";
    const Melding* m = f.Als<Melding>();
    EXPECT_EQ(m ? m->Tekst() : "no sentence: " + f.Tekst(), g.tekst) << g.naam;
    EXPECT_TRUE(f.Oorzaak()) << g.naam << ": the save's own error is not kept";
    EXPECT_TRUE(ab.Sein()->Neem()) << g.naam << ": no signal";
    if (g.blijft) {
      EXPECT_EQ(kern::SchrijfJson(NaarJson(o.D().Toestand())), voor) << g.naam;
      // Two searches later the list is still the one memory had before.
      const int na = lpstat.zoekingen;
      o.D().ZoekOpnieuw();
      ASSERT_TRUE(WachtTot(10s, [&] { return lpstat.zoekingen >= na + 2; }));
      EXPECT_EQ(kern::SchrijfJson(NaarJson(o.D().Toestand())), voor) << g.naam << ", after a search";
    } else {
      EXPECT_NE(kern::SchrijfJson(NaarJson(o.D().Toestand())), voor) << g.naam << ": the snapshot stayed the same";
    }
  }
  // The name went to no shop: it could not be saved here first.
  EXPECT_TRUE(o.A().Verzoeken(proefwinkel::Eindpunt::Computer).empty());
  EXPECT_TRUE(o.B().Verzoeken(proefwinkel::Eindpunt::Computer).empty());
}

// A settings save that the test holds until it lets go, and that then
// fails, as a disk that hangs and gives up; the others are written.
class HangendeBewaring {
 public:
  // Holds the saves from now on.
  void Houd() {
    std::lock_guard vast(mu_);
    houd_ = true;
  }
  // Lets the held saves fail, and writes the later ones.
  void Laat() {
    {
      std::lock_guard vast(mu_);
      houd_ = false;
    }
    cv_.notify_all();
  }
  bool Vast() {
    std::lock_guard vast(mu_);
    return vast_ > 0;
  }
  std::function<kern::Fout(const instelling::Instellingen&)> Voor(const instelling::Map& map) {
    return [this, map](const instelling::Instellingen& i) -> kern::Fout {
      {
        std::unique_lock vast(mu_);
        if (houd_) {
          ++vast_;
          cv_.wait(vast, [&] { return !houd_; });
          --vast_;
          return kern::Fout::Nieuw("write instellingen.json: input/output error");
        }
      }
      return map.Bewaar(i);
    };
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool houd_ = false;
  int vast_ = 0;
};

// While a change of the user's is being saved, it has not happened yet:
// the searches meanwhile, the shop and a job for the printer see none of
// it, and when the save fails there is nothing to take back. (Memory that
// took the change before its save told the shop a removed printer was gone
// and closed a job for it as "not on this computer", and then said that
// nothing had changed.)
TEST(Wedloop, EenVeranderingDieNogBewaardWordtZietNiemand) {
  auto printer = proefprinter::Proefprinter::Start({});
  ASSERT_TRUE(printer) << printer.error();
  KapotteWachtrij lpstat("127.0.0.1");  // counts the searches
  HangendeBewaring schijf;
  Opstelling o(nullptr, std::string(kGeenCups));
  o.opties.Systeem = &lpstat;
  o.opties.Bewaar = schijf.Voor(o.Map());
  instelling::Instellingen i;
  i.Rechtstreeks = {proef::DirectePrinter(**printer)};
  o.Instellingen(i);
  o.Start();
  o.Koppel(o.A());
  const std::string direct = "net:" + (*printer)->Adres();
  const auto gemeld = [&](const proefwinkel::PrinterMelding& m) {
    return std::ranges::any_of(m.printers, [&](const auto& p) { return p.sleutel == direct; });
  };
  ASSERT_TRUE(o.A().WachtTot(10s, [&] {
    const auto m = o.A().PrinterMeldingen();
    return !m.empty() && gemeld(m.back());
  }));
  const auto inDeToestand = [&] {
    return std::ranges::any_of(o.D().Toestand().Printers, [&](const PrinterRegel& r) { return r.Sleutel == direct; });
  };
  const std::string kNiets = "De instellingen bewaren lukte niet; er is niets veranderd.";

  const struct {
    const char* naam;
    std::function<kern::Fout()> doe;
  } gevallen[] = {
      {"remove the direct printer",
       [&] {
         auto r = o.D().Weghalen(direct);
         return r ? kern::Fout() : r.error();
       }},
      {"pause", [&] { return o.D().Pauzeer(true); }},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(g.naam);
    const std::size_t eerder = o.A().PrinterMeldingen().size();
    schijf.Houd();
    auto actie = std::async(std::launch::async, g.doe);
    ASSERT_TRUE(WachtTot(10s, [&] { return schijf.Vast(); }));
    // Searches run on while the save hangs.
    const int zoekingen = lpstat.zoekingen;
    o.D().ZoekOpnieuw();
    ASSERT_TRUE(WachtTot(10s, [&] { return lpstat.zoekingen >= zoekingen + 3; }));
    EXPECT_TRUE(inDeToestand());
    EXPECT_FALSE(o.D().Toestand().Gepauzeerd);
    // A job for the printer is printed.
    auto id = o.A().ZetInRij({.printer = direct, .document = g.naam, .formaat = "zpl", .inhoud = "^XA^XZ"});
    ASSERT_TRUE(id) << id.error();
    const auto klaar = [&] {
      for (const auto& s : o.A().Standen(*id)) {
        if (s.stand == "geprint" || s.stand == "fout") return s.stand + " " + s.melding;
      }
      return std::string();
    };
    EXPECT_TRUE(o.A().WachtTot(10s, [&] { return !klaar().empty(); }));
    EXPECT_EQ(klaar(), "geprint ");

    schijf.Laat();
    const kern::Fout f = actie.get();
    const Melding* m = f.Als<Melding>();
    EXPECT_EQ(m ? m->Tekst() : "no sentence: " + f.Tekst(), kNiets);
    EXPECT_TRUE(inDeToestand());
    EXPECT_FALSE(o.D().Toestand().Gepauzeerd);
    // The shop never heard of it.
    const auto meldingen = o.A().PrinterMeldingen();
    for (std::size_t n = eerder; n < meldingen.size(); ++n) {
      EXPECT_TRUE(gemeld(meldingen[n])) << "report " << n << " left the printer out";
      EXPECT_FALSE(meldingen[n].gepauzeerd) << "report " << n << " said paused";
    }
  }
}

}  // namespace
}  // namespace kavelo::dienst
