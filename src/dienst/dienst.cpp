// The service object: construction, the main loop, listeners and the
// printer list the queues consult.
#include "dienst/dienst.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "versie/versie.h"

namespace kavelo::dienst {
namespace {

using namespace std::chrono_literals;

logboek::Logger standaardLog() {
  return logboek::Logger({std::make_shared<logboek::FdSchrijver>(2)});
}

Opties metStandaard(Opties o, const instelling::Map& m) {
  if (!o.Log) o.Log = standaardLog();
  if (!o.Tijden.Volgen) o.Tijden = wachtrij::Tijden::Standaard();
  if (o.Zoeken <= kern::Duur::zero()) o.Zoeken = 10s;
  if (o.Melden <= kern::Duur::zero()) o.Melden = 60s;
  if (!o.Bonjour) o.Bonjour = [](const kern::Context& ctx, bool proef) { return bonjour::Zoek(ctx, proef); };
  if (o.Netwerk <= kern::Duur::zero()) o.Netwerk = 120s;
  if (o.Bijwerken <= kern::Duur::zero()) o.Bijwerken = 6h;
  if (o.EersteBijwerken <= kern::Duur::zero()) o.EersteBijwerken = 20s;
  if (o.Vernieuwen <= kern::Duur::zero()) o.Vernieuwen = 6h;
  if (o.SleutelOpnieuw <= kern::Duur::zero()) o.SleutelOpnieuw = 30s;
  if (!o.Vervang) {
    o.Vervang = [programma = o.Programma](const kern::Context& ctx, const std::string& archief,
                                          const bijwerken::Aanbod& aanbod) {
      return bijwerken::Vervang(ctx, archief, programma, aanbod);
    };
  }
  if (!o.Plaats) o.Plaats = bijwerken::PlaatsVan(o.Programma);
  (void)m;
  return o;
}

// The name of this build's rasteriser cache: version, system, processor.
std::string cacheNaam() {
  return std::string(versie::kVersie) + "-" + std::string(versie::kSysteem) + "-" + std::string(versie::kProcessor);
}

// Removes the caches of other builds from the cache root; errors are
// ignored. Only a real folder is cleaned: when the root is a link, what it
// points to is not the program's to empty.
void ruimOp(const std::filesystem::path& wortel, const std::string& naam) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(wortel, ec))) return;
  for (fs::directory_iterator it(wortel, ec), eind; !ec && it != eind; it.increment(ec)) {
    if (it->path().filename() != naam) {
      std::error_code weg;
      fs::remove_all(it->path(), weg);
    }
  }
}

// The service's rasteriser, with the cache of this build.
std::shared_ptr<raster::Tekenaar> tekenaar(const instelling::Map& m, const Opties& o) {
  if (o.Tekenaar) return o.Tekenaar;
  auto t = std::make_shared<raster::Tekenaar>();
  if (o.Programma.empty()) return t;
  namespace fs = std::filesystem;
  const fs::path wortel = m.Bestand("pdfium");
  const std::string naam = cacheNaam();
  ruimOp(wortel, naam);
  const std::string cache = (wortel / naam).string();
  t->Cache = cache;
  t->Vertaal = raster::VertaalProces(o.Programma, cache);
  t->Log = [log = *o.Log](std::string_view bericht, const std::vector<raster::Kenmerk>& kenmerken) {
    logboek::Velden v;
    for (const auto& [k, w] : kenmerken) v.push_back({k, w});
    log.Waarschuw(bericht, v);
  };
  return t;
}

}  // namespace

kern::Uitkomst<std::unique_ptr<Dienst>> Nieuw(const instelling::Map& map, Opties opties) {
  opties = metStandaard(std::move(opties), map);
  auto inst = map.Laad();
  if (!inst) return kern::Mis(inst.error());
  auto journaal = wachtrij::OpenJournaal(map.Pad);
  if (!journaal) return kern::Mis(journaal.error());
  auto stuurder = std::make_shared<printen::Stuurder>();
  stuurder->Grens = grens::Grens{.AlleenProef = map.Proef};
  stuurder->CUPS = opties.CUPS;
  stuurder->Tekenaar = tekenaar(map, opties);
  std::shared_ptr<wachtrij::Journaal> j(std::move(*journaal));
  return std::unique_ptr<Dienst>(new Dienst(map, std::move(opties), std::move(j), std::move(stuurder), *inst));
}

Dienst::Dienst(instelling::Map m, Opties opties, std::shared_ptr<wachtrij::Journaal> journaal,
               std::shared_ptr<printen::Stuurder> stuurder, instelling::Instellingen inst)
    : m_(std::move(m)),
      opties_(std::move(opties)),
      log_(*opties_.Log),
      grens_{.AlleenProef = m_.Proef},
      journaal_(std::move(journaal)),
      stuurder_(std::move(stuurder)),
      uitvoer_(Uitvoer(stuurder_)),
      systeemTekst_(versie::Systeem()),
      voorbeelden_(
          std::make_shared<voorbeeld::Opslag>(m_.Bestand(std::string(voorbeeld::kMap)),
                                              voorbeeld::Opties{.Log = log_, .Veranderd = [this] { veranderd(); }})),
      inst_(std::move(inst)) {
  leesGevraagd();
}

Dienst::~Dienst() {
  stopAlles();
  lusTaken_.Wacht();
  // Its writer calls back into the service: it ends first.
  voorbeelden_->Stop();
}

kern::Uitkomst<std::string> Dienst::Voorbeeld(std::string_view sleutel) {
  auto png = voorbeelden_->Lees(sleutel);
  // The window shows no image; why is for the log.
  if (!png && !png.error().Is(voorbeeld::FoutGeen())) {
    log_.Waarschuw("een voorbeeld is niet te tonen", {{"fout", png.error()}});
  }
  return png;
}

bool Dienst::Draait() const {
  kern::OpSlot vast(mu_);
  return ctx_.has_value();
}

kern::Fout Dienst::Draai(const kern::Context& ctx) {
  {
    kern::OpSlot vast(mu_);
    ctx_ = ctx;
    // Until its key is read an active shop is still paired: the window
    // shows it connecting, not the form to pair again. The keys are read
    // in a task of their own, because the keyring may ask the user to
    // unlock it and that may take a minute.
    for (const instelling::Winkel& w : inst_.Winkels) {
      if (w.Actief()) wachtOpSleutel_[w.Nummer] = {};
    }
  }
  {
    kern::Taken taken;
    taken.Start([&] { sleutels(ctx); });
    taken.Start([&] { vernieuwen(ctx); });
    taken.Start([&] { netwerk(ctx); });
    if (!opties_.Ingebouwd) taken.Start([&] { bijwerken(ctx); });
    zoeken(ctx);
    taken.Wacht();
  }
  stopAlles();
  lusTaken_.Wacht();
  return journaal_->Sluit();
}

Abonnement Dienst::Luister() {
  auto sein = std::make_shared<kern::Sein>();
  {
    kern::OpSlot vast(mu_);
    luisteren_.insert(sein);
  }
  return Abonnement(sein, [this, sein] {
    kern::OpSlot vast(mu_);
    luisteren_.erase(sein);
  });
}

void Dienst::veranderd() {
  kern::OpSlot vast(mu_);
  veranderdLocked();
}

void Dienst::veranderdLocked() {
  for (const auto& s : luisteren_) s->Stuur();
}

wachtrij::Opgezocht Dienst::Printer(const std::string& sleutel) {
  kern::OpSlot vast(mu_);
  wachtrij::Opgezocht o{.Geladen = gezocht_};
  for (const printers::Printer& p : printers_) {
    if (p.Sleutel == sleutel) {
      o.Printer = p;
      o.Gevonden = true;
      return o;
    }
  }
  // A queue of this computer that is not in the list may be there all the
  // same while the print system cannot be read: its job waits rather than
  // being closed as if the queue were gone.
  if (sleutel.starts_with("cups:") && (!geladen_ || !zoekFout_.empty())) {
    o.Geladen = false;
    if (gezocht_) o.Reden = "Niet bereikbaar";
  }
  return o;
}

int Dienst::Poort() const {
  kern::OpSlot vast(mu_);
  return inst_.Poort;
}

std::string Dienst::computerNaam() const {
  kern::OpSlot vast(mu_);
  return inst_.ComputerNaam;
}

std::string Dienst::computernaam() const {
  std::call_once(naamEens_, [this] { eigenNaam_ = vraagComputernaam(); });
  return eigenNaam_;
}

std::string Dienst::vraagComputernaam() const {
  kern::Aanroep a{.argv = {"hostnamectl", "--pretty"}, .limiet = 2s, .maxUitvoer = 4096};
  kern::Afloop af = systeem().Voer(kern::Context::Achtergrond(), a);
  auto getrimd = [](std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
  };
  if (!af.fout) {
    std::string naam = getrimd(af.uit);
    if (!naam.empty() && naam.find('\n') == std::string::npos) return naam;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  std::string naam = host;
  if (naam.size() >= 6 && naam.ends_with(".local")) naam.resize(naam.size() - 6);
  return naam;
}

kern::Fout Dienst::bewaarNu() {
  kern::OpSlot volgorde(bewaarMu_);
  return bewaarMet([](instelling::Instellingen&) {});
}

kern::Fout Dienst::bewaarMet(const std::function<void(instelling::Instellingen&)>& verander) {
  instelling::Instellingen kopie;
  {
    kern::OpSlot vast(mu_);
    kopie = inst_;
  }
  verander(kopie);
  if (kern::Fout f = opties_.Bewaar ? opties_.Bewaar(kopie) : m_.Bewaar(kopie)) return f;
  kern::OpSlot vast(mu_);
  verander(inst_);
  return {};
}

kern::Fout Dienst::nietBewaard(const kern::Fout& f) const {
  log_.Fout("instellingen bewaren lukt niet", {{"fout", f}});
  return kern::Fout::Van(Melding("De instellingen bewaren lukte niet; er is niets veranderd."), f);
}

void Dienst::bewaar(std::string_view bericht) {
  if (kern::Fout f = bewaarNu()) log_.Fout(bericht, {{"fout", f}});
}

kern::Systeem& Dienst::systeem() const {
  return opties_.Systeem ? *opties_.Systeem : kern::EchtSysteem();
}

kern::Tijd Dienst::nu() const {
  return systeem().Nu();
}

}  // namespace kavelo::dienst
