// Pairing, unpairing, a pairing the shop drops, renaming and key renewal,
// with the whole service against two test shops over real HTTP.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "dienst/opstelling_test.h"
#include "kern/bestand.h"
#include "kluis/kluis.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;
using proef::kGeenCups;
using proef::Opstelling;
using proef::WachtTot;
using proefwinkel::Eindpunt;
using proefwinkel::Storing;

std::string Tekst(const kern::Fout& f) {
  const Melding* m = f.Als<Melding>();
  return m ? m->Tekst() : "(geen Melding) " + f.Tekst();
}

// An HTTP server that is no shop: every request gets a 404 page.
class GeenWinkel {
 public:
  GeenWinkel() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    poort_ = ntohs(a.sin_port);
    draad_ = std::jthread([this](std::stop_token) {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)read(c, buf, sizeof buf);
        constexpr std::string_view kAntwoord =
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\nConnection: close\r\n\r\nniet "
            "hier";
        (void)write(c, kAntwoord.data(), kAntwoord.size());
        close(c);
      }
    });
  }
  ~GeenWinkel() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
  }
  std::string Adres() const { return "http://127.0.0.1:" + std::to_string(poort_); }

 private:
  int fd_ = -1;
  int poort_ = 0;
  std::jthread draad_;
};

TEST(Koppelen, ElkeTekstVanHetKoppelen) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  auto& a = o.A();
  const auto ctx = kern::Context::Achtergrond();
  GeenWinkel geenWinkel;

  const std::string onbekend =
      "Deze code kent de winkel niet, of hij is al gebruikt of verlopen. Maak in Morvan een nieuwe code.";
  struct Geval {
    std::string naam, adres, code, computer, tekst;
  };
  const std::string verlopen = a.MaakCode(-10s).code;
  const std::vector<Geval> gevallen = {
      {"geen adres", "  ", "abc", "Kassa", "Vul het adres van de winkel in."},
      {"geen code", a.Adres(), "", "Kassa", "Vul de koppelcode in."},
      {"code van spaties", a.Adres(), "   ", "Kassa", "Vul de koppelcode in."},
      {"geen naam", a.Adres(), "abc", " \t", "Vul de naam van deze computer in."},
      {"verkeerde code", a.Adres(), "VERKEERD", "Kassa", onbekend},
      {"verlopen code", a.Adres(), verlopen, "Kassa", onbekend},
      {"niemand luistert", "http://127.0.0.1:9", "abc", "Kassa",
       "De winkel is niet bereikbaar op http://127.0.0.1:9. Klopt het adres, en is er internet?"},
  };
  for (const Geval& g : gevallen) {
    auto r = d.Koppel(ctx, g.adres, g.code, g.computer);
    ASSERT_FALSE(r) << g.naam;
    EXPECT_EQ(Tekst(r.error()), g.tekst) << g.naam;
  }

  // An HTTP server that is no shop answers 404 without the API's error body.
  auto r = d.Koppel(ctx, geenWinkel.Adres(), "abc", "Kassa");
  ASSERT_FALSE(r);
  // A sentence for the user; the shop's status stays in the chain, for the log.
  EXPECT_EQ(Tekst(r.error()), "Koppelen lukte niet. De winkel gaf een antwoord dat de kavelo niet verwacht.");
  EXPECT_NE(r.error().Oorzaak().Tekst().find("404"), std::string::npos) << r.error().Oorzaak();

  // The shop's own message, first letter in upper case.
  a.VoegStoringToe({.eindpunt = Eindpunt::Koppelen,
                    .status = 400,
                    .lichaam = proefwinkel::FoutLichaam("ongeldig", "de code heeft acht tekens")});
  r = d.Koppel(ctx, a.Adres(), "abc", "Kassa");
  ASSERT_FALSE(r);
  EXPECT_EQ(Tekst(r.error()), "De code heeft acht tekens");

  a.ZetModule(false);
  r = d.Koppel(ctx, a.Adres(), a.MaakCode().code, "Kassa");
  ASSERT_FALSE(r);
  EXPECT_EQ(Tekst(r.error()),
            "Printen via de kavelo staat uit in deze winkel. Zet het aan in Morvan onder Instellingen › Printers.");
  a.ZetModule(true);

  // Nothing of the failures reached the settings.
  EXPECT_TRUE(o.Map().Laad()->Winkels.empty());
  EXPECT_FALSE(d.Toestand().Gekoppeld);

  // A right code pairs; the same code a second time is used.
  const std::string code = a.MaakCode().code;
  r = d.Koppel(ctx, a.Adres(), code, "  Kassa 1 ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Bakkerij");
  r = d.Koppel(ctx, a.Adres(), a.MaakCode().code, "Kassa");
  ASSERT_FALSE(r);
  EXPECT_EQ(Tekst(r.error()), "Deze computer is al gekoppeld met Bakkerij. Opnieuw koppelen kan pas na Loskoppelen.");
  r = d.Koppel(ctx, o.B().Adres(), code, "Kassa");  // the code of another shop
  ASSERT_FALSE(r);
  EXPECT_EQ(Tekst(r.error()), onbekend);

  auto t = d.Toestand();
  EXPECT_TRUE(t.Gekoppeld);
  EXPECT_EQ(t.Winkel, "Bakkerij");
  EXPECT_EQ(t.Computer, "Kassa 1");
  EXPECT_EQ(t.Adres, a.Adres());
  ASSERT_EQ(a.Computers().size(), 1u);
  EXPECT_EQ(a.Computers()[0].naam, "Kassa 1");
  auto sleutel = kluis::KluisVoor(o.Map(), 1)->Lees();
  ASSERT_TRUE(sleutel) << sleutel.error();
  EXPECT_TRUE(sleutel->starts_with("kv_"));

  // Too many wrong codes in a minute.
  std::string laatste;
  for (int i = 0; i < 12; ++i) {
    auto x = d.Koppel(ctx, o.B().Adres(), "FOUT" + std::to_string(i), "Kassa");
    ASSERT_FALSE(x);
    laatste = Tekst(x.error());
  }
  EXPECT_EQ(laatste, "Te vaak geprobeerd. Wacht even en probeer het dan opnieuw.");
}

// Two pairings at once from two threads while the shops take their time
// to answer. With the same shop: one link, and the other call is told a
// pairing is under way (it never reaches the shop). With two shops: each
// gets a number, a key and a loop of its own.
TEST(Koppelen, TweeTegelijk) {
  const auto geval = [](const bool zelfde) {
    SCOPED_TRACE(zelfde ? "dezelfde winkel" : "twee winkels");
    Opstelling o(nullptr, std::string(kGeenCups));
    for (auto* w : {&o.A(), &o.B()}) {
      w->VoegStoringToe(
          {.eindpunt = Eindpunt::Koppelen, .soort = Storing::Soort::Vertraging, .vertraging = 500ms, .aantal = -1});
    }
    o.Start();
    auto& d = o.D();
    proefwinkel::Proefwinkel& tweede = zelfde ? o.A() : o.B();
    const std::string code1 = o.A().MaakCode().code;
    const std::string code2 = tweede.MaakCode().code;
    kern::Uitkomst<std::string> r1 = kern::Mis(kern::Fout::Nieuw("niet gedaan"));
    kern::Uitkomst<std::string> r2 = r1;
    {
      std::jthread t1([&] { r1 = d.Koppel(kern::Context::Achtergrond(), o.A().Adres(), code1, "Kassa"); });
      std::jthread t2([&] { r2 = d.Koppel(kern::Context::Achtergrond(), tweede.Adres(), code2, "Kassa"); });
    }
    auto t = d.Toestand();
    if (!zelfde) {
      ASSERT_TRUE(r1) << r1.error();
      ASSERT_TRUE(r2) << r2.error();
      EXPECT_EQ(*r1, "Bakkerij");
      EXPECT_EQ(*r2, "Slagerij");
      // Which call reserved its number first is up to the threads.
      ASSERT_EQ(t.Winkels.size(), 2u);
      EXPECT_NE(t.Winkels[0].Nummer, t.Winkels[1].Nummer);
      EXPECT_EQ((std::set<std::string>{t.Winkels[0].Naam, t.Winkels[1].Naam}),
                (std::set<std::string>{"Bakkerij", "Slagerij"}));
      EXPECT_EQ(t.Winkel, t.Winkels[0].Naam + " en " + t.Winkels[1].Naam);
      for (const auto& w : t.Winkels) {
        auto& winkel = w.Naam == "Bakkerij" ? o.A() : o.B();
        ASSERT_EQ(winkel.Sleutels().size(), 1u) << w.Naam;
        EXPECT_EQ(kluis::KluisVoor(o.Map(), w.Nummer)->Lees().value_or(""), winkel.Sleutels()[0].sleutel) << w.Naam;
      }
      return;
    }
    ASSERT_NE(static_cast<bool>(r1), static_cast<bool>(r2)) << "one pairing, one refusal";
    const auto& goed = r1 ? r1 : r2;
    const auto& fout = r1 ? r2 : r1;
    EXPECT_EQ(*goed, "Bakkerij");
    EXPECT_EQ(Tekst(fout.error()),
              "Deze computer wordt al gekoppeld met " + o.A().Adres() + ". Wacht tot dat klaar is.");
    // The shop made one computer and one key; the key stored and the key
    // the loop's polls carry are that key.
    ASSERT_EQ(o.A().Computers().size(), 1u);
    ASSERT_EQ(o.A().Sleutels().size(), 1u);
    const std::string sleutel = o.A().Sleutels()[0].sleutel;
    ASSERT_EQ(t.Winkels.size(), 1u);
    EXPECT_EQ(kluis::KluisVoor(o.Map(), t.Winkels[0].Nummer)->Lees().value_or(""), sleutel);
    auto inst = o.Map().Laad();
    ASSERT_TRUE(inst) << inst.error();
    ASSERT_EQ(inst->Winkels.size(), 1u);
    EXPECT_EQ(inst->Winkels[0].ComputerID, o.A().Computers()[0].id);
    ASSERT_TRUE(WachtTot(5s, [&] { return o.A().Wachtend() == 1; }));
    for (const auto& v : o.A().Verzoeken(Eindpunt::Opdrachten)) EXPECT_EQ(v.Kop("Authorization"), "Bearer " + sleutel);
    // Now it is paired, a third call gets the usual answer.
    auto r3 = d.Koppel(kern::Context::Achtergrond(), o.A().Adres(), o.A().MaakCode().code, "Kassa");
    ASSERT_FALSE(r3);
    EXPECT_EQ(Tekst(r3.error()),
              "Deze computer is al gekoppeld met Bakkerij. Opnieuw koppelen kan pas na Loskoppelen.");
    // Unpairing leaves no loop behind: the shop's long poll ends.
    ASSERT_FALSE(d.Loskoppelen(t.Winkels[0].Nummer));
    EXPECT_TRUE(WachtTot(5s, [&] { return o.A().Wachtend() == 0; }));
    EXPECT_FALSE(d.Toestand().Gekoppeld);
  };
  geval(true);
  geval(false);
}

TEST(Koppelen, TweeWinkelsLoskoppelenBereikbaarEnOnbereikbaar) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  EXPECT_EQ(o.Koppel(o.A()), "Bakkerij");
  EXPECT_EQ(o.Koppel(o.B()), "Slagerij");
  auto t = d.Toestand();
  EXPECT_EQ(t.Winkel, "Bakkerij en Slagerij");
  ASSERT_EQ(t.Winkels.size(), 2u);
  EXPECT_EQ(t.Winkels[0].Nummer, 1);
  EXPECT_EQ(t.Winkels[1].Nummer, 2);

  EXPECT_EQ(Tekst(d.Loskoppelen(7)), "Deze winkel staat niet (meer) op deze computer.");

  // Reachable: the shop hears of it, nothing is left "in Morvan".
  ASSERT_FALSE(d.Loskoppelen(1));
  EXPECT_TRUE(o.A().Computers()[0].ontkoppeld);
  t = d.Toestand();
  EXPECT_EQ(t.NogInMorvan, "");
  EXPECT_TRUE(t.Gekoppeld);
  EXPECT_EQ(t.Winkel, "Slagerij");
  EXPECT_FALSE(kluis::KluisVoor(o.Map(), 1)->Lees());

  // Unreachable: the record and the key go all the same.
  o.B().Stop();
  ASSERT_FALSE(d.Loskoppelen(2));
  t = d.Toestand();
  EXPECT_FALSE(t.Gekoppeld);
  EXPECT_EQ(t.NogInMorvan, "Slagerij");
  EXPECT_TRUE(t.Winkels.empty());
  EXPECT_FALSE(kluis::KluisVoor(o.Map(), 2)->Lees());
  EXPECT_EQ(o.Map().Laad()->NogInMorvan, "Slagerij");

  // A following pairing clears it.
  o.Koppel(o.A());
  EXPECT_EQ(d.Toestand().NogInMorvan, "");
}

// A key that stays where it is (here a folder with something in it in
// the key file's place; in the keyring, a locked one) makes the unpairing
// fail before anything else has changed: the loop goes on, the shop is
// not told, the record stays. Once the key can go, unpairing works.
TEST(Koppelen, EenWisDieNietLuktLaatDeKoppelingStaan) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  o.Koppel(o.A());
  auto kluis = kluis::KluisVoor(o.Map(), 1);
  auto* bk = dynamic_cast<kluis::BestandKluis*>(kluis.get());
  ASSERT_NE(bk, nullptr);
  const std::string sleutel = *kluis->Lees();
  std::filesystem::remove(bk->Pad());
  std::filesystem::create_directories(bk->Pad() + "/vol");

  const kern::Fout f = d.Loskoppelen(1);
  // A sentence for the page; the vault's own words are the cause, in the log.
  EXPECT_EQ(Tekst(f), "De sleutel van deze winkel wissen lukte niet. Probeer het zo nog eens.");
  EXPECT_EQ(f.Oorzaak().Tekst().rfind("de sleutel kan niet worden weggehaald: ", 0), 0u) << f.Oorzaak();
  EXPECT_FALSE(o.Log().Met("de sleutel weghalen lukt niet").empty());
  auto t = d.Toestand();
  EXPECT_TRUE(t.Gekoppeld);
  ASSERT_EQ(t.Winkels.size(), 1u);
  EXPECT_NE(t.Winkels[0].Verbinding, "");
  EXPECT_FALSE(o.A().Computers().at(0).ontkoppeld);
  EXPECT_EQ(o.Map().Laad()->Winkels.size(), 1u);
  // The loop still polls with its key.
  const std::size_t voor = o.A().Verzoeken(Eindpunt::Opdrachten).size();
  ASSERT_TRUE(WachtTot(10s, [&] { return o.A().Verzoeken(Eindpunt::Opdrachten).size() > voor; }));
  EXPECT_EQ(o.A().Verzoeken(Eindpunt::Opdrachten).back().Kop("Authorization").value_or(""), "Bearer " + sleutel);

  std::filesystem::remove_all(bk->Pad());
  ASSERT_FALSE(d.Loskoppelen(1));
  EXPECT_TRUE(o.A().Computers().at(0).ontkoppeld);
  EXPECT_TRUE(d.Toestand().Winkels.empty());
}

TEST(Koppelen, EenOntkoppeldeComputerWordtKoppelingWegEnKanOpnieuw) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  o.Koppel(o.A());
  ASSERT_TRUE(o.A().Ontkoppel(o.A().Computers()[0].id));
  // The long poll gets 401 "kavelo_ontkoppeld".
  ASSERT_TRUE(WachtTot(10s, [&] { return d.Toestand().KoppelingWeg; }));
  auto t = d.Toestand();
  EXPECT_FALSE(t.Gekoppeld);
  EXPECT_EQ(t.WegTekst, "Deze computer is in Morvan losgekoppeld.");
  EXPECT_EQ(t.Verbinding, "koppeling_weg");
  ASSERT_EQ(t.Winkels.size(), 1u);
  EXPECT_EQ(t.Winkels[0].Verbinding, "koppeling_weg");
  // Key and settings follow outside the lock.
  EXPECT_TRUE(WachtTot(5s, [&] { return !kluis::KluisVoor(o.Map(), 1)->Lees(); }));
  EXPECT_TRUE(WachtTot(5s, [&] { return o.Map().Laad()->Winkels.at(0).KoppelingWeg; }));
  EXPECT_FALSE(o.Log().Met("de winkel kent deze computer niet meer; opnieuw koppelen").empty());

  // Pairing again reuses the number.
  o.Koppel(o.A());
  t = d.Toestand();
  EXPECT_TRUE(t.Gekoppeld);
  EXPECT_FALSE(t.KoppelingWeg);
  ASSERT_EQ(t.Winkels.size(), 1u);
  EXPECT_EQ(t.Winkels[0].Nummer, 1);
}

TEST(Koppelen, EenIngetrokkenSleutelBijEenHandelingVanDeGebruiker) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  o.Koppel(o.A());
  o.Koppel(o.B());
  ASSERT_TRUE(o.B().TrekIn(o.B().Sleutels()[0].sleutel));
  // Renaming: shop A takes it, shop B answers 401.
  kern::Fout f = d.ZetNaam("Magazijn");
  EXPECT_EQ(Tekst(f), "De winkel kent deze computer niet meer. Koppel hem opnieuw.");
  auto t = d.Toestand();
  EXPECT_EQ(t.Computer, "Magazijn");
  EXPECT_EQ(o.A().Computers()[0].naam, "Magazijn");
  ASSERT_EQ(t.Winkels.size(), 2u);
  EXPECT_TRUE(t.Winkels[1].KoppelingWeg);
  EXPECT_EQ(t.Winkels[1].WegTekst, "Deze sleutel is ingetrokken.");  // the shop's own message
  EXPECT_TRUE(t.Gekoppeld);
  EXPECT_FALSE(t.KoppelingWeg);  // one shop still runs
}

TEST(Koppelen, NaamTussen1En80Tekens) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  auto& d = o.D();
  EXPECT_EQ(Tekst(d.ZetNaam("Kassa")), "Koppel deze computer eerst met een winkel.");
  o.Koppel(o.A());
  std::string tachtig;
  for (int i = 0; i < 80; ++i) tachtig += "é";
  EXPECT_EQ(Tekst(d.ZetNaam("   ")), "Een naam heeft 1 tot 80 tekens.");
  EXPECT_EQ(Tekst(d.ZetNaam(tachtig + "é")), "Een naam heeft 1 tot 80 tekens.");
  const kern::Fout gezet = d.ZetNaam(tachtig);
  ASSERT_FALSE(gezet) << gezet;
  EXPECT_EQ(d.Toestand().Computer, tachtig);
  // The shop's name for the computer wins.
  o.A().VoegStoringToe({.eindpunt = Eindpunt::Computer, .status = 503, .aantal = 1});
  const kern::Fout druk = d.ZetNaam("Kassa");
  EXPECT_EQ(Tekst(druk), "De naam bewaren lukte niet. De winkel heeft het even te druk, of een storing.");
  EXPECT_NE(druk.Oorzaak().Tekst().find("503 Service Unavailable"), std::string::npos) << druk.Oorzaak();
}

// The shop's first and its latest key (each new key expires later).
proefwinkel::Sleutel Eerste(const proefwinkel::Proefwinkel& w) {
  auto s = w.Sleutels();
  return *std::ranges::min_element(s, {}, &proefwinkel::Sleutel::vervaltOp);
}
proefwinkel::Sleutel Laatste(const proefwinkel::Proefwinkel& w) {
  auto s = w.Sleutels();
  return *std::ranges::max_element(s, {}, &proefwinkel::Sleutel::vervaltOp);
}

// Key renewal: a key that expires within 60 days is renewed, one of 61 days
// is not.
// A key that cannot be read for another reason than a locked keyring keeps
// the pairing and waits; the window says so in a sentence, and the vault's
// own words go to the log.
TEST(Sleutel, EenOnleesbareSleutelInEenZinVoorHetVenster) {
  Opstelling o(nullptr, std::string(kGeenCups));
  o.Start();
  o.Koppel(o.A());
  o.Stop();
  const std::string pad = o.Map().Bestand("sleutel-alleen-voor-tests");
  ASSERT_EQ(::unlink(pad.c_str()), 0);
  ASSERT_EQ(::mkdir(pad.c_str(), 0700), 0);
  o.Start();
  ASSERT_TRUE(WachtTot(10s, [&] {
    const auto t = o.D().Toestand();
    return t.Winkels.size() == 1 && t.Winkels[0].Verbinding == "geen";
  }));
  const auto t = o.D().Toestand();
  EXPECT_EQ(t.Winkels[0].VerbindingTekst,
            "De sleutel van deze winkel is nu niet te lezen: de sleutelhanger is niet bereikbaar.");
  EXPECT_TRUE(t.Gekoppeld);
  const auto regels = o.Log().Met("de sleutel is nu niet te lezen; later opnieuw");
  ASSERT_FALSE(regels.empty());
  EXPECT_NE(regels[0].find(pad), std::string::npos) << regels[0];
}

TEST(Sleutel, VernieuwdBinnen60DagenNietBij61) {
  for (int dagen : {60, 61, -1}) {
    SCOPED_TRACE(dagen);
    proefwinkel::Opties w;
    w.sleutelGeldig = std::chrono::hours(24 * dagen) - (dagen == 60 ? 60s : 0s);
    if (dagen < 0) {
      // Already expired by this computer's clock; the shop's clock lags two
      // days, so for the shop the key still works.
      w.sleutelGeldig = std::chrono::hours(24);
      w.klok = [] { return kern::Tijd::NuUTC().Plus(-std::chrono::hours(48)); };
    }
    Opstelling o(nullptr, std::string(kGeenCups), w);
    o.opties.Vernieuwen = 200ms;
    o.Start();
    o.Koppel(o.A());
    const std::string oud = Eerste(o.A()).sleutel;  // the key of the pairing
    if (dagen == 61) {
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(o.A().Verzoeken(Eindpunt::Sleutel).empty());
      EXPECT_EQ(*kluis::KluisVoor(o.Map(), 1)->Lees(), oud);
      continue;
    }
    ASSERT_TRUE(WachtTot(5s, [&] { return !o.Log().Met("sleutel vernieuwd").empty(); }));
    const auto nieuw = kluis::KluisVoor(o.Map(), 1)->Lees();
    ASSERT_TRUE(nieuw);
    EXPECT_NE(*nieuw, oud);
    // The new key is the one in use: with the old one revoked, polls still
    // get their answer.
    o.A().TrekIn(oud);
    const std::size_t voor = o.A().Verzoeken(Eindpunt::Opdrachten).size();
    ASSERT_TRUE(WachtTot(8s, [&] { return o.A().Verzoeken(Eindpunt::Opdrachten).size() > voor + 1; }));
    EXPECT_EQ(o.A().Verzoeken(Eindpunt::Opdrachten).back().status, 200);
    EXPECT_TRUE(o.D().Toestand().Gekoppeld);
  }
}

TEST(Sleutel, EenMislukteBewaringHoudtDeOudeSleutel) {
  proefwinkel::Opties w;
  w.sleutelGeldig = std::chrono::hours(24 * 30);
  Opstelling o(nullptr, std::string(kGeenCups), w);
  o.opties.Vernieuwen = 200ms;
  o.Start();
  o.Koppel(o.A());
  // The first renewal works and stores its key.
  ASSERT_TRUE(WachtTot(5s, [&] { return !o.Log().Met("sleutel vernieuwd").empty(); }));
  auto kluis = kluis::KluisVoor(o.Map(), 1);
  const std::string inGebruik = *kluis->Lees();
  // Then the key file becomes a folder with something in it: no write can
  // replace it.
  auto* bk = dynamic_cast<kluis::BestandKluis*>(kluis.get());
  ASSERT_NE(bk, nullptr);
  std::filesystem::remove(bk->Pad());
  std::filesystem::create_directories(bk->Pad() + "/vol");
  ASSERT_TRUE(WachtTot(5s, [&] {
    return !o.Log().Met("de nieuwe sleutel bewaren lukt niet; de oude blijft in gebruik, later opnieuw").empty();
  }));
  // The shop renewed again, the service kept the key it could store: the
  // polls that follow carry it.
  const std::size_t voor = o.A().Verzoeken(proefwinkel::Eindpunt::Opdrachten).size();
  ASSERT_TRUE(WachtTot(8s, [&] { return o.A().Verzoeken(proefwinkel::Eindpunt::Opdrachten).size() > voor + 1; }));
  const auto verzoeken = o.A().Verzoeken(proefwinkel::Eindpunt::Opdrachten);
  const auto kop = verzoeken.back().Kop("Authorization");
  ASSERT_TRUE(kop);
  EXPECT_EQ(*kop, "Bearer " + inGebruik);
  EXPECT_EQ(verzoeken.back().status, 200);
  EXPECT_NE(Laatste(o.A()).sleutel, inGebruik);
  EXPECT_TRUE(o.D().Toestand().Gekoppeld);
}

TEST(Sleutel, EenVernieuwingTijdensLoskoppelenLaatGeenSleutelAchter) {
  proefwinkel::Opties w;
  w.sleutelGeldig = std::chrono::hours(24 * 30);
  Opstelling o(nullptr, std::string(kGeenCups), w);
  o.opties.Vernieuwen = 200ms;
  // The renewal hangs for a while; the unpairing does not reach the shop,
  // so the shop still answers the renewal with a new key.
  o.A().VoegStoringToe({.eindpunt = Eindpunt::Sleutel, .soort = Storing::Soort::Vertraging, .vertraging = 1500ms});
  o.A().VoegStoringToe({.eindpunt = Eindpunt::Koppeling, .soort = Storing::Soort::Verbreek});
  o.Start();
  o.Koppel(o.A());
  // The renewal is on its way.
  ASSERT_TRUE(o.A().WachtTot(5s, [&] { return o.A().Bezig(Eindpunt::Sleutel) == 1; }));
  ASSERT_TRUE(o.A().Verzoeken(Eindpunt::Sleutel).empty());
  ASSERT_FALSE(o.D().Loskoppelen(1));
  EXPECT_FALSE(kluis::KluisVoor(o.Map(), 1)->Lees());
  ASSERT_TRUE(WachtTot(5s, [&] { return !o.A().Verzoeken(Eindpunt::Sleutel).empty(); }));
  std::this_thread::sleep_for(300ms);
  // The late key of the unpaired shop is not stored.
  EXPECT_FALSE(kluis::KluisVoor(o.Map(), 1)->Lees());
  EXPECT_TRUE(o.Log().Met("sleutel vernieuwd").empty());
  EXPECT_TRUE(o.D().Toestand().Winkels.empty());
}

}  // namespace
}  // namespace kavelo::dienst
