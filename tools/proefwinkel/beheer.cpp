// The admin side of the test shop: what a test (or a person at a demo) does
// to it, and what it shows of the program's requests. The same operations
// are offered over HTTP under /beheer/ for the executable.
#include <algorithm>
#include <charconv>

#include "proefwinkel/binnen.h"

namespace kavelo::proefwinkel {

namespace {

// Letters and digits that cannot be mistaken for one another.
constexpr std::string_view kCodeTekens = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

}  // namespace

// Returns a fresh code in the form XXXX-XXXX, recorded as unused. The whole method runs under mu,
// because the random source and the code table are both shared with the request handlers.
Koppelcode Proefwinkel::MaakCode(std::optional<std::chrono::seconds> geldig) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  Koppelcode k;
  // Draws again as long as the code is already in the table; storing over an existing entry would
  // give an old code a new end time and mark it unused again.
  do {
    k.code.clear();
    for (int i = 0; i < 8; ++i) {
      if (i == 4) k.code += '-';
      // The alphabet has 32 characters, which divides the 64-bit range of the generator exactly,
      // so the remainder favours no character.
      k.code += kCodeTekens[b.sleutelBron() % kCodeTekens.size()];
    }
  } while (b.codes.contains(k.code));
  // Without a period from the caller, the codeGeldig of the options counts, measured from the
  // shop's own Nu().
  k.geldigTot = b.Nu().Plus(geldig.value_or(b.opties.codeGeldig));
  b.codes[k.code] = {k.geldigTot, false};
  b.Veranderd();
  return k;
}

// Hands a list of one to the overload below, which does the checks and takes mu; this one must not
// hold mu while calling it. One job in gives one number out, so front() exists on success.
kern::Uitkomst<std::int64_t> Proefwinkel::ZetInRij(NieuweOpdracht o) {
  std::vector<NieuweOpdracht> een;
  een.push_back(std::move(o));
  auto r = ZetInRij(std::move(een));
  if (!r) return kern::Mis(r.error());
  return r->front();
}

// Adds all jobs or none: the first loop checks the whole list before the second one changes
// anything, so an error in the last job leaves the queue untouched. The numbers come back in the
// order of the list, and an empty list gives an empty result.
kern::Uitkomst<std::vector<std::int64_t>> Proefwinkel::ZetInRij(std::vector<NieuweOpdracht> lijst) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  for (const auto& o : lijst) {
    // Computer 0 means the one in laatsteComputer, which is itself 0 until there is one; the next
    // check catches that case.
    std::int64_t pc = o.computer != 0 ? o.computer : b.laatsteComputer;
    if (pc == 0) return kern::Mis(kern::Fout::Nieuw("er is nog geen computer gekoppeld"));
    if (!b.computers.contains(pc)) return kern::Mis(kern::Foutf("computer {} kent de winkel niet", pc));
    if (o.id && *o.id <= 0) return kern::Mis(kern::Fout::Nieuw("een opdracht van de winkel heeft een nummer boven 0"));
  }
  std::vector<std::int64_t> ids;
  for (auto& o : lijst) {
    // Gives the same computer as in the checking loop, since mu is held across both loops and
    // laatsteComputer cannot change in between.
    std::int64_t pc = o.computer != 0 ? o.computer : b.laatsteComputer;
    ids.push_back(b.VoegOpdrachtToe(std::move(o), pc));
  }
  return ids;
}

// Makes a job eligible for delivery again and moves it to the back of the queue. It sends nothing
// itself; Veranderd wakes the long polls so they can look again. An unknown number returns false
// and wakes nobody.
bool Proefwinkel::BiedAan(std::int64_t id) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.opdrachten.find(id);
  if (it == b.opdrachten.end()) return false;
  it->second.afgeleverd = false;
  // The counter only goes up, so the job gets a higher place than those handed out before: with
  // the counter at 5 it becomes 6.
  it->second.volgorde = ++b.volgorde;
  b.Veranderd();
  return true;
}

// Only sets a flag on the job. The entry stays in the map, so lookups still find it, and closing a
// second time returns true again.
bool Proefwinkel::Sluit(std::int64_t id) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.opdrachten.find(id);
  if (it == b.opdrachten.end()) return false;
  it->second.o.gesloten = true;
  b.Veranderd();
  return true;
}

// Also just a flag: the admin side keeps listing the job, with vergeten set, instead of losing its
// history of reported states.
bool Proefwinkel::Vergeet(std::int64_t id) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.opdrachten.find(id);
  if (it == b.opdrachten.end()) return false;
  it->second.o.vergeten = true;
  b.Veranderd();
  return true;
}

// Revokes this one key and leaves its computer and that computer's other keys alone. The flag and
// the reason change under the same lock, so no handler sees a revoked key without its 401 code.
bool Proefwinkel::TrekIn(const std::string& sleutel) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.sleutels.find(sleutel);
  if (it == b.sleutels.end()) return false;
  it->second.s.ingetrokken = true;
  it->second.reden = "sleutel_ingetrokken";
  b.Veranderd();
  return true;
}

// Marks the computer and revokes all its keys in one locked step. The computer's record stays, so
// Computers() still returns it, with ontkoppeld set.
bool Proefwinkel::Ontkoppel(std::int64_t computer) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.computers.find(computer);
  if (it == b.computers.end()) return false;
  it->second.ontkoppeld = true;
  // Keys that were revoked earlier are included, so their reason changes too: from
  // sleutel_ingetrokken to kavelo_ontkoppeld.
  for (auto& [k, s] : b.sleutels) {
    if (s.s.computer == computer) {
      s.s.ingetrokken = true;
      s.reden = "kavelo_ontkoppeld";
    }
  }
  b.Veranderd();
  return true;
}

// Takes an absolute moment and stores it unchecked, so a test can pass one that has already gone
// by instead of waiting for a key to run out.
bool Proefwinkel::ZetVervaltOp(const std::string& sleutel, kern::Tijd tot) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.sleutels.find(sleutel);
  if (it == b.sleutels.end()) return false;
  it->second.s.vervaltOp = tot;
  b.Veranderd();
  return true;
}

void Proefwinkel::ZetModule(bool aan) {
  kern::OpSlot vast(b_->mu);
  b_->moduleAan = aan;
  b_->Veranderd();
}

void Proefwinkel::ZetAlKlaarNaEinde(bool aan) {
  kern::OpSlot vast(b_->mu);
  b_->alKlaarNaEinde = aan;
  b_->Veranderd();
}

// Names are kept at two levels: computer 0 writes the name for every computer, another number
// writes that computer's own record. Computer 0 succeeds even if nothing is paired or no such
// printer was reported.
bool Proefwinkel::NoemPrinter(std::int64_t computer, const std::string& sleutel, const std::string& naam) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  if (computer == 0) {
    b.overalNaam[sleutel] = naam;
    b.Veranderd();
    return true;
  }
  // Has to come before the lookup below, because operator[] would create an entry for a computer
  // that does not exist.
  if (!b.computers.contains(computer)) return false;
  auto& im = b.inMorvan[computer][sleutel];
  // A printer seen here for the first time gets the next number, so the first one gets 1 and the
  // counter moves to 2. Renaming keeps the number.
  if (im.id == 0) im.id = b.volgendePrinter++;
  im.naam = naam;
  b.Veranderd();
  return true;
}

bool Proefwinkel::NoemComputer(std::int64_t computer, const std::string& naam) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  auto it = b.computers.find(computer);
  if (it == b.computers.end()) return false;
  it->second.naam = naam;
  b.Veranderd();
  return true;
}

void Proefwinkel::ZetWinkelNaam(const std::string& naam) {
  kern::OpSlot vast(b_->mu);
  b_->winkelNaam = naam;
  b_->Veranderd();
}

void Proefwinkel::ZetDownloads(const std::string& adres) {
  kern::OpSlot vast(b_->mu);
  b_->downloads = adres;
  b_->Veranderd();
}

// Content set earlier under the same name is replaced.
void Proefwinkel::ZetDownload(const std::string& naam, std::string inhoud) {
  kern::OpSlot vast(b_->mu);
  b_->bestanden[naam] = std::move(inhoud);
  b_->Veranderd();
}

// Appends the fault behind the existing ones and returns its number. Numbers are not reused, as
// WisStoringen empties the list without resetting the counter.
int Proefwinkel::VoegStoringToe(Storing s) {
  Binnen& b = *b_;
  kern::OpSlot vast(b.mu);
  int id = b.volgendeStoring++;
  // Read before the move: the braces below are evaluated left to right, so s.aantal there would be
  // read from an object already moved from.
  int over = s.aantal;
  b.storingen.push_back({id, std::move(s), over});
  b.Veranderd();
  return id;
}

void Proefwinkel::WisStoringen() {
  kern::OpSlot vast(b_->mu);
  b_->storingen.clear();
  b_->Veranderd();
}

// Returns copies in order of computer number, so the caller can use them without the lock; later
// changes do not show up in them.
std::vector<Computer> Proefwinkel::Computers() const {
  kern::OpSlot vast(b_->mu);
  std::vector<Computer> uit;
  for (const auto& [id, c] : b_->computers) uit.push_back(c);
  return uit;
}

// Revoked keys are included. The reason for the revocation stays behind in the internal record and
// is not part of the result.
std::vector<Sleutel> Proefwinkel::Sleutels() const {
  kern::OpSlot vast(b_->mu);
  std::vector<Sleutel> uit;
  for (const auto& [k, s] : b_->sleutels) uit.push_back(s.s);
  return uit;
}

std::vector<PrinterMelding> Proefwinkel::PrinterMeldingen() const {
  kern::OpSlot vast(b_->mu);
  return b_->meldingen;
}

// Returns a copy of the public part of the job; its content and its place in the queue are kept
// next to it and are not returned.
std::optional<Opdracht> Proefwinkel::ZoekOpdracht(std::int64_t id) const {
  kern::OpSlot vast(b_->mu);
  auto it = b_->opdrachten.find(id);
  if (it == b_->opdrachten.end()) return std::nullopt;
  return it->second.o;
}

std::vector<Opdracht> Proefwinkel::Opdrachten() const {
  kern::OpSlot vast(b_->mu);
  std::vector<Opdracht> uit;
  for (const auto& [id, st] : b_->opdrachten) uit.push_back(st.o);
  return uit;
}

// An empty list can mean two things: the job is unknown, or nothing was reported for it yet. Use
// ZoekOpdracht to tell them apart.
std::vector<StandMelding> Proefwinkel::Standen(std::int64_t id) const {
  kern::OpSlot vast(b_->mu);
  auto it = b_->opdrachten.find(id);
  if (it == b_->opdrachten.end()) return {};
  return it->second.o.standen;
}

std::vector<Verzoek> Proefwinkel::Verzoeken() const {
  kern::OpSlot vast(b_->mu);
  return {b_->verzoeken.begin(), b_->verzoeken.end()};
}

// Eindpunt::Alle passes every request; another value passes exact matches only. The order of the
// record is kept.
std::vector<Verzoek> Proefwinkel::Verzoeken(Eindpunt e) const {
  kern::OpSlot vast(b_->mu);
  std::vector<Verzoek> uit;
  for (const auto& v : b_->verzoeken) {
    if (e == Eindpunt::Alle || v.eindpunt == e) uit.push_back(v);
  }
  return uit;
}

// A snapshot that may be outdated once the lock is released; to wait for a certain value, call it
// from the condition of WachtTot.
int Proefwinkel::Wachtend() const {
  kern::OpSlot vast(b_->mu);
  return b_->wachtend;
}

std::int64_t Proefwinkel::Gepold() const {
  kern::OpSlot vast(b_->mu);
  return b_->gepold;
}

int Proefwinkel::Bezig() const {
  kern::OpSlot vast(b_->mu);
  return b_->bezig;
}

int Proefwinkel::Bezig(Eindpunt e) const {
  kern::OpSlot vast(b_->mu);
  const auto it = b_->bezigMet.find(e);
  return it == b_->bezigMet.end() ? 0 : it->second;
}

// Waits until the condition holds or the time is up, and returns whether it held. The condition
// runs in the caller's thread without mu, so it may call the locking methods of this class. It is
// tried again after each change announced through Veranderd; a change without that call would go
// unnoticed until the deadline.
bool Proefwinkel::WachtTot(std::chrono::milliseconds max, const std::function<bool()>& voorwaarde) const {
  // One fixed deadline on the steady clock, so repeated wake-ups do not stretch the total wait.
  const auto tot = Klok::now() + max;
  std::uint64_t gezien;
  {
    kern::OpSlot vast(b_->mu);
    gezien = b_->generatie;
  }
  for (;;) {
    // Checked after reading the generation: a change in between wakes us.
    if (voorwaarde()) return true;
    bool gewekt;
    {
      kern::OpSlot vast(b_->mu);
      // If the generation was 7 when read and a change made it 8 while the condition ran, the
      // predicate already holds and the wait ends at once instead of missing that change.
      gewekt = b_->wp.WachtTot(vast, tot, [&]() KERN_GEEN_ANALYSE { return b_->generatie != gezien; });
      gezien = b_->generatie;
    }
    // The time is up, but the condition may have become true at the last moment, so it gets one
    // final try.
    if (!gewekt) return voorwaarde();
  }
}

// ---- over HTTP ----

namespace {

kern::Json StandenJson(const std::vector<StandMelding>& standen) {
  // Starts as an explicit array, so a job without reports shows [] and not null.
  kern::Json l = kern::Json::array();
  for (const auto& s : standen) {
    l.push_back({{"stand", s.stand}, {"melding", s.melding}, {"status", s.status}, {"op", s.op.RFC3339()}});
  }
  return l;
}

kern::Json BeheerJson(const Opdracht& o) {
  kern::Json j = OpdrachtJson(o);
  j["computer"] = o.computer;
  j["aangeboden"] = o.aangeboden;
  j["inhoud_gehaald"] = o.inhoudGehaald;
  j["gesloten"] = o.gesloten;
  j["vergeten"] = o.vergeten;
  j["opnieuw_als"] = o.opnieuwAls;
  j["standen"] = StandenJson(o.standen);
  return j;
}

kern::Json PrinterMeldingJson(const PrinterMelding& m) {
  kern::Json l = kern::Json::array();
  for (const auto& p : m.printers) {
    l.push_back({{"sleutel", p.sleutel},
                 {"naam", p.naam},
                 {"os_naam", p.osNaam},
                 {"model", p.model},
                 {"soort", p.soort},
                 {"papier", p.papier},
                 {"breedte_mm", p.breedteMM},
                 {"hoogte_mm", p.hoogteMM},
                 {"dpi", p.dpi},
                 {"taal", p.taal},
                 {"verbinding", p.verbinding},
                 {"standaard", p.standaard},
                 {"stand", p.stand},
                 {"stand_tekst", p.standTekst},
                 {"uitleg", p.uitleg}});
  }
  return {{"computer", m.computer},
          {"systeem", m.systeem},
          {"gepauzeerd", m.gepauzeerd},
          {"printers", l},
          {"op", m.op.RFC3339()}};
}

// Accepts a number only if it fills the whole text. from_chars stops at the first character it
// cannot use, so "12x" leaves eind at the x and is refused, as are an empty text and a value
// beyond 64 bits. "-5" is accepted; callers that need a positive number check that themselves.
std::optional<std::int64_t> Getal(std::string_view s) {
  std::int64_t n = 0;
  auto [eind, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || eind != s.data() + s.size()) return std::nullopt;
  return n;
}

// Anything but these three values counts as off, including a request without the parameter.
bool Aan(const httplib::Request& q) {
  std::string a = q.get_param_value("aan");
  return a == "1" || a == "ja" || a == "true";
}

// Turns a JSON description into a fault; fout is filled only when nothing is returned. Absent
// fields get defaults, so {} means one answer with status 503 on all endpoints.
std::optional<Storing> StoringUit(const kern::Json& j, std::string& fout) {
  Storing s;
  try {
    // Checked first, since value() on something other than an object throws and would end in the
    // less precise message about a field type.
    if (!j.is_object()) {
      fout = "een storing is een object";
      return std::nullopt;
    }
    if (auto e = EindpuntVan(j.value("eindpunt", std::string("alle")))) {
      s.eindpunt = *e;
    } else {
      fout = "onbekend eindpunt";
      return std::nullopt;
    }
    std::string soort = j.value("soort", std::string("antwoord"));
    if (soort == "antwoord") {
      s.soort = Storing::Soort::Antwoord;
    } else if (soort == "kapotte_json") {
      s.soort = Storing::Soort::KapotteJson;
    } else if (soort == "verbreek") {
      s.soort = Storing::Soort::Verbreek;
    } else if (soort == "afgekapt") {
      s.soort = Storing::Soort::Afgekapt;
    } else if (soort == "vertraging") {
      s.soort = Storing::Soort::Vertraging;
    } else {
      fout = "soort is antwoord, kapotte_json, verbreek, afgekapt of vertraging";
      return std::nullopt;
    }
    s.opdracht = j.value("opdracht", std::int64_t{0});
    s.status = j.value("status", 503);
    if (s.status < 100 || s.status > 599) {
      fout = "status ligt tussen 100 en 599";
      return std::nullopt;
    }
    s.lichaam = j.value("lichaam", std::string());
    s.retryAfter = j.value("retry_after", std::string());
    // Out-of-range delays are pulled to the limit instead of refused: -5 becomes 0 and 700000
    // becomes 600000, which is ten minutes.
    s.vertraging = std::chrono::milliseconds(std::clamp<std::int64_t>(j.value("vertraging_ms", 0), 0, 600000));
    s.aantal = j.value("aantal", 1);
    s.kans = std::clamp(j.value("kans", 1.0), 0.0, 1.0);
    s.naVerwerking = j.value("na_verwerking", false);
  } catch (const nlohmann::json::exception&) {
    fout = "een veld van de storing heeft een ongeldig type";
    return std::nullopt;
  }
  return s;
}

void Fout400(httplib::Response& r, const std::string& tekst) {
  r.status = 400;
  r.set_content(tekst + "\n", "text/plain; charset=utf-8");
}

}  // namespace

// Tries the paths one by one; an unknown path, or a known one with another method, ends in the 404
// at the bottom. The work is done through the public methods of baas, which take mu themselves, so
// mu must be free whenever one is called.
void Proefwinkel::Binnen::Beheer(Proefwinkel& baas, const httplib::Request& q, httplib::Response& r) {
  std::string_view pad = q.path;
  // The cap matters for "/beheer" without the last slash: it has 7 characters, and removing 8 from
  // the view would be undefined. It leaves an empty pad, which is the overview.
  pad.remove_prefix(std::min<std::size_t>(pad.size(), 8));  // "/beheer/"
  const std::string& m = q.method;

  if ((pad.empty() || pad == "/") && m == "GET") {
    kern::Json j;
    {
      // Released before Computers() and Opdrachten() lock again below. The parts of the overview
      // are therefore read at slightly different moments.
      kern::OpSlot vast(mu);
      j["winkel"] = winkelNaam;
      j["module"] = moduleAan;
      j["al_klaar_na_einde"] = alKlaarNaEinde;
    }
    j["api"] = Basis();
    kern::Json pcs = kern::Json::array();
    for (const auto& c : baas.Computers()) {
      pcs.push_back({{"id", c.id},
                     {"naam", c.naam},
                     {"platform", c.apparaat.platform},
                     {"app_versie", c.apparaat.appVersie},
                     {"ontkoppeld", c.ontkoppeld}});
    }
    j["computers"] = pcs;
    kern::Json ops = kern::Json::array();
    for (const auto& o : baas.Opdrachten()) ops.push_back(BeheerJson(o));
    j["opdrachten"] = ops;
    ZetJson(r, 200, j);
    return;
  }
  if (pad == "code" && m == "POST") {
    std::optional<std::chrono::seconds> geldig;
    if (q.has_param("geldig")) {
      auto g = Getal(q.get_param_value("geldig"));
      if (!g || *g <= 0) return Fout400(r, "geldig is een aantal seconden");
      geldig = std::chrono::seconds(*g);
    }
    Koppelcode k = baas.MaakCode(geldig);
    ZetJson(r, 201, kern::Json{{"code", k.code}, {"geldig_tot", k.geldigTot.RFC3339()}});
    return;
  }
  if (pad == "opdrachten" && m == "POST") {
    // The job's fields in the query, its content as the body.
    NieuweOpdracht o;
    o.printer = q.get_param_value("printer");
    if (o.printer.empty()) return Fout400(r, "printer ontbreekt");
    if (q.has_param("document")) o.document = q.get_param_value("document");
    if (q.has_param("formaat")) o.formaat = q.get_param_value("formaat");
    o.soort = q.get_param_value("soort");
    o.papier = q.get_param_value("papier");
    if (q.has_param("door")) o.door = q.get_param_value("door");
    // A parameter that is absent leaves the default of NieuweOpdracht in place; one that is
    // present but no number refuses the whole job.
    for (const char* veld : {"aantal", "computer", "id", "grootte"}) {
      if (!q.has_param(veld)) continue;
      auto g = Getal(q.get_param_value(veld));
      if (!g) return Fout400(r, std::string(veld) + " is een getal");
      // Limited before the cast, so 5000000000 becomes 1000000 instead of being cut down to an
      // arbitrary int.
      if (std::string_view(veld) == "aantal") o.aantal = static_cast<int>(std::clamp<std::int64_t>(*g, -1, 1000000));
      if (std::string_view(veld) == "computer") o.computer = *g;
      if (std::string_view(veld) == "id") o.id = *g;
      if (std::string_view(veld) == "grootte") o.grootte = *g;
    }
    // Keeps two cases apart: leeg=1 makes a job with no content at all, while an empty body makes
    // one whose content is zero bytes long.
    if (q.get_param_value("leeg") == "1") {
      o.inhoud.reset();
    } else {
      o.inhoud = q.body;
    }
    auto id = baas.ZetInRij(std::move(o));
    if (!id) return Fout400(r, id.error().Tekst());
    ZetJson(r, 201, kern::Json{{"id", *id}});
    return;
  }
  if (pad == "opdrachten" && m == "GET") {
    kern::Json ops = kern::Json::array();
    for (const auto& o : baas.Opdrachten()) ops.push_back(BeheerJson(o));
    ZetJson(r, 200, kern::Json{{"opdrachten", ops}});
    return;
  }
  if (pad.substr(0, 11) == "opdrachten/") {
    // For "opdrachten/7/sluiten" the rest is "7/sluiten", the slash is at 1, the number is 7 and
    // the action "sluiten". Without a slash substr takes everything and the action is empty.
    std::string_view rest = pad.substr(11);
    auto streep = rest.find('/');
    auto id = Getal(rest.substr(0, streep));
    std::string_view actie = streep == std::string_view::npos ? "" : rest.substr(streep + 1);
    // Comes before the look at the action, so a bad number gives 400 even when the action is
    // unknown too.
    if (!id) return Fout400(r, "geen opdrachtnummer");
    if (actie.empty() && m == "GET") {
      auto o = baas.ZoekOpdracht(*id);
      if (!o) {
        r.status = 404;
        return;
      }
      ZetJson(r, 200, BeheerJson(*o));
      return;
    }
    bool gevonden = false;
    if (actie == "aanbieden" && m == "POST") {
      gevonden = baas.BiedAan(*id);
    } else if (actie == "sluiten" && m == "POST") {
      gevonden = baas.Sluit(*id);
    } else if (actie == "vergeten" && m == "POST") {
      gevonden = baas.Vergeet(*id);
    } else {
      r.status = 404;
      return;
    }
    r.status = gevonden ? 204 : 404;
    return;
  }
  if (pad == "printers" && m == "GET") {
    kern::Json l = kern::Json::array();
    for (const auto& pm : baas.PrinterMeldingen()) l.push_back(PrinterMeldingJson(pm));
    ZetJson(r, 200, kern::Json{{"meldingen", l}});
    return;
  }
  if (pad == "printers/naam" && m == "POST") {
    // computer absent or 0: the name on every computer.
    std::int64_t pc = 0;
    if (q.has_param("computer")) {
      auto id = Getal(q.get_param_value("computer"));
      if (!id) return Fout400(r, "computer is een getal");
      pc = *id;
    }
    const std::string sleutel = q.get_param_value("sleutel");
    if (sleutel.empty()) return Fout400(r, "sleutel ontbreekt");
    r.status = baas.NoemPrinter(pc, sleutel, q.get_param_value("naam")) ? 204 : 404;
    return;
  }
  if (pad == "verzoeken" && m == "GET") {
    kern::Json l = kern::Json::array();
    for (const auto& v : baas.Verzoeken()) {
      kern::Json kop = kern::Json::object();
      for (const auto& [k, w] : v.kopregels) kop[k] = w;
      // Shows at most the first 4096 bytes of a body; baas.Verzoeken() returns what was recorded
      // without this cut.
      l.push_back({{"eindpunt", NaamVan(v.eindpunt)},
                   {"methode", v.methode},
                   {"doel", v.doel},
                   {"kopregels", kop},
                   {"lichaam", v.lichaam.substr(0, 4096)},
                   {"status", v.status},
                   {"op", v.op.RFC3339()}});
    }
    ZetJson(r, 200, kern::Json{{"verzoeken", l}});
    return;
  }
  if (pad == "storingen" && m == "POST") {
    auto j = kern::LeesJson(q.body);
    if (!j) return Fout400(r, "geen JSON: " + j.error().Tekst());
    std::string fout;
    auto s = StoringUit(*j, fout);
    if (!s) return Fout400(r, fout);
    ZetJson(r, 201, kern::Json{{"id", baas.VoegStoringToe(std::move(*s))}});
    return;
  }
  if (pad == "storingen" && m == "DELETE") {
    baas.WisStoringen();
    r.status = 204;
    return;
  }
  if (pad == "intrekken" && m == "POST") {
    r.status = baas.TrekIn(q.get_param_value("sleutel")) ? 204 : 404;
    return;
  }
  if (pad == "ontkoppelen" && m == "POST") {
    auto id = Getal(q.get_param_value("computer"));
    // A computer that is missing or not a number gives 404 here, the same as an unknown one.
    r.status = id && baas.Ontkoppel(*id) ? 204 : 404;
    return;
  }
  if (pad == "module" && m == "POST") {
    baas.ZetModule(Aan(q));
    r.status = 204;
    return;
  }
  if (pad == "al_klaar" && m == "POST") {
    baas.ZetAlKlaarNaEinde(Aan(q));
    r.status = 204;
    return;
  }
  if (pad == "downloads" && m == "POST") {
    baas.ZetDownloads(q.get_param_value("adres"));
    r.status = 204;
    return;
  }
  r.status = 404;
}

}  // namespace kavelo::proefwinkel
