// The endpoints of the API as a shop carries them out. Each runs under the
// shop's lock with the request already checked for its headers.
#include <algorithm>
#include <cctype>
#include <set>

#include "proefwinkel/binnen.h"
#include "proefwinkel/controle.h"

namespace kavelo::proefwinkel {

namespace {

constexpr std::string_view kOngeldig = "Het verzoek van de kavelo klopt niet.";

std::string Hoofdletters(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool Eindstand(std::string_view stand) {
  return stand == "geprint" || stand == "fout";
}

// Narrows the view from both ends and copies what is left. Spaces inside stay, and a text of only
// white space becomes empty, which ZetNaam then refuses.
std::string Bijgesneden(std::string_view s) {
  auto wit = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && wit(s.front())) s.remove_prefix(1);
  while (!s.empty() && wit(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Returns the caller behind the key, or nullopt after writing a 401 to r. The code in the answer
// tells which test failed; a revoked key that has also expired is reported as revoked, since that
// test comes first.
std::optional<Beller> Proefwinkel::Binnen::KenSleutel(const httplib::Request& q, httplib::Response& r) {
  constexpr std::string_view kDrager = "Bearer ";
  std::string kop = q.get_header_value("Authorization");
  if (kop.size() <= kDrager.size() || kop.compare(0, kDrager.size(), kDrager) != 0) {
    ZetFout(r, 401, "sleutel_ontbreekt", "De kavelo stuurde geen sleutel mee.");
    return std::nullopt;
  }
  auto it = sleutels.find(kop.substr(kDrager.size()));
  if (it == sleutels.end()) {
    ZetFout(r, 401, "sleutel_onbekend", "De winkel kent deze sleutel niet.");
    return std::nullopt;
  }
  const SleutelStaat& s = it->second;
  if (s.s.ingetrokken) {
    if (s.reden == "kavelo_ontkoppeld") {
      ZetFout(r, 401, s.reden, "Deze computer is in Morvan losgekoppeld.");
    } else {
      ZetFout(r, 401, s.reden, "Deze sleutel is ingetrokken.");
    }
    return std::nullopt;
  }
  if (Nu() >= s.s.vervaltOp) {
    ZetFout(r, 401, "sleutel_verlopen", "Deze sleutel is verlopen.");
    return std::nullopt;
  }
  return Beller{s.s.computer, s.s.sleutel};
}

// Trades a one-time code for a new computer and its first key. Body, limit and code are tested in
// that order, and the code is marked used only once all have passed, so a refused request does not
// use it up.
void Proefwinkel::Binnen::Koppelen(kern::OpSlot&, const kern::Json& j, httplib::Response& r) {
  if (!moduleAan) {
    ZetFout(r, 404, "module_uit", "Printen via de kavelo staat uit in deze winkel.");
    return;
  }
  // c notes what is wrong in v by field, so one answer can list several problems. The dereferences
  // further down rely on v being empty.
  Velden v;
  JsonControle c(v);
  std::optional<std::string> naam, platform, versie, code;
  if (c.Object(j, "", {"apparaat", "code"})) {
    if (const kern::Json* a = c.Kind(j, "", "apparaat");
        a && c.Object(*a, "apparaat", {"naam", "platform", "app_versie"})) {
      naam = c.Tekst(*a, "apparaat", "naam", true);
      platform = c.Tekst(*a, "apparaat", "platform", true);
      versie = c.Tekst(*a, "apparaat", "app_versie", true);
    }
    code = c.Tekst(j, "", "code", true);
  }
  if (!v.empty()) {
    ZetFout(r, 400, "ongeldig_verzoek", kOngeldig, false, v);
    return;
  }

  // Guessing codes is limited, as on a real shop.
  kern::Tijd nu = Nu();
  while (!fouteCodes.empty() && nu - fouteCodes.front() >= std::chrono::minutes(1)) fouteCodes.pop_front();
  // Tested before the code is looked up, so while the limit is reached a correct code gets 429
  // too. Such a refusal is not added to fouteCodes, so trying again does not lengthen the wait.
  if (static_cast<int>(fouteCodes.size()) >= opties.maxFouteCodes) {
    r.set_header("Retry-After", "60");
    ZetFout(r, 429, "te_vaak", "Te vaak een verkeerde code geprobeerd.", true);
    return;
  }
  auto it = codes.find(Hoofdletters(*code));
  // Stays null for a good code. A code both used and expired is reported as used.
  const char* fout = nullptr;
  if (it == codes.end()) {
    fout = "code_onbekend";
  } else if (it->second.gebruikt) {
    fout = "code_gebruikt";
  } else if (nu >= it->second.geldigTot) {
    fout = "code_verlopen";
  }
  if (fout) {
    fouteCodes.push_back(nu);
    Veranderd();
    ZetFout(r, 401, fout, "Deze koppelcode werkt niet (meer).");
    return;
  }
  it->second.gebruikt = true;

  Computer pc;
  pc.id = volgendeComputer++;
  pc.naam = *naam;
  pc.apparaat = {*naam, *platform, *versie};
  computers[pc.id] = pc;
  laatsteComputer = pc.id;

  SleutelStaat s;
  s.s.sleutel = std::string(kSleutelVoorvoegsel) + Willekeurig(40);
  s.s.computer = pc.id;
  s.s.vervaltOp = nu.Plus(opties.sleutelGeldig);
  sleutels[s.s.sleutel] = s;
  Veranderd();

  ZetJson(r, 201,
          kern::Json{{"sleutel", s.s.sleutel},
                     {"vervalt_op", s.s.vervaltOp.RFC3339()},
                     {"computer", {{"id", pc.id}, {"naam", pc.naam}}},
                     {"winkel", {{"naam", winkelNaam}}}});
}

// Adds a key next to the old one rather than replacing it, so a computer can have several valid
// keys at once; Loskoppelen therefore walks through them all.
void Proefwinkel::Binnen::Vernieuw(const Beller& b, httplib::Response& r) {
  kern::Tijd nu = Nu();
  SleutelStaat nieuw;
  nieuw.s.sleutel = std::string(kSleutelVoorvoegsel) + Willekeurig(40);
  nieuw.s.computer = b.computer;
  nieuw.s.vervaltOp = nu.Plus(opties.sleutelGeldig);
  sleutels[nieuw.s.sleutel] = nieuw;
  // The old key keeps working for a while, so that requests already on
  // their way with it still succeed.
  SleutelStaat& oud = sleutels[b.sleutel];
  // The minimum means that renewing never lengthens the old key's life. With a grace of 10
  // minutes, a renewal at 12:00 sets at most 12:10, and a second one with the same old key at
  // 12:05 leaves that as it is.
  oud.s.vervaltOp = std::min(oud.s.vervaltOp, nu.Plus(opties.oudeSleutelGeldig));
  Veranderd();
  ZetJson(r, 200,
          kern::Json{{"sleutel", nieuw.s.sleutel},
                     {"vervalt_op", nieuw.s.vervaltOp.RFC3339()},
                     {"oude_geldig_tot", oud.s.vervaltOp.RFC3339()}});
}

// Builds the report in m and stores it only if v stays empty, so a refused report changes nothing:
// no ids are handed out and the previous report stays the latest.
void Proefwinkel::Binnen::MeldPrinters(const Beller& b, const kern::Json& j, httplib::Response& r) {
  Velden v;
  JsonControle c(v);
  PrinterMelding m;
  m.computer = b.computer;
  m.op = Nu();
  if (c.Object(j, "", {"systeem", "gepauzeerd", "printers"})) {
    m.systeem = c.Tekst(j, "", "systeem").value_or("");
    m.gepauzeerd = c.Waarheid(j, "", "gepauzeerd").value_or(false);
    const kern::Json* lijst = c.Kind(j, "", "printers");
    if (lijst && !lijst->is_array()) {
      c.Noteer("printers", "moet een lijst zijn");
    } else if (lijst) {
      static const std::set<std::string> kStanden{"klaar", "let_op", "fout", "onbekend"};
      std::set<std::string> gezien;
      for (std::size_t i = 0; i < lijst->size(); ++i) {
        const kern::Json& p = (*lijst)[i];
        std::string pad = "printers[" + std::to_string(i) + "]";
        if (!c.Object(p, pad,
                      {"sleutel", "naam", "os_naam", "model", "soort", "papier", "breedte_mm", "hoogte_mm", "dpi",
                       "taal", "verbinding", "standaard", "stand", "stand_tekst", "uitleg"})) {
          continue;
        }
        GemeldePrinter g;
        g.sleutel = c.Tekst(p, pad, "sleutel", true).value_or("");
        g.naam = c.Tekst(p, pad, "naam").value_or("");
        g.osNaam = c.Tekst(p, pad, "os_naam").value_or("");
        g.model = c.Tekst(p, pad, "model").value_or("");
        g.soort = c.Tekst(p, pad, "soort").value_or("");
        g.papier = c.Tekst(p, pad, "papier").value_or("");
        g.breedteMM = c.Geheel(p, pad, "breedte_mm").value_or(0);
        g.hoogteMM = c.Geheel(p, pad, "hoogte_mm").value_or(0);
        g.dpi = c.Geheel(p, pad, "dpi").value_or(0);
        g.taal = c.Tekst(p, pad, "taal").value_or("");
        g.verbinding = c.Tekst(p, pad, "verbinding").value_or("");
        g.standaard = c.Waarheid(p, pad, "standaard").value_or(false);
        if (auto st = c.Tekst(p, pad, "stand")) {
          if (!kStanden.contains(*st)) c.Noteer(pad + ".stand", "moet klaar, let_op, fout of onbekend zijn");
          g.stand = *st;
        }
        g.standTekst = c.Tekst(p, pad, "stand_tekst").value_or("");
        g.uitleg = c.Tekst(p, pad, "uitleg").value_or("");
        if (!g.sleutel.empty() && !gezien.insert(g.sleutel).second) c.Noteer(pad + ".sleutel", "staat er twee keer in");
        m.printers.push_back(std::move(g));
      }
    }
  }
  if (!v.empty()) {
    ZetFout(r, 400, "ongeldig_verzoek", kOngeldig, false, v);
    return;
  }

  // What the shop knows by printer key for this computer, kept between reports: a key seen before
  // keeps its id, and 0 marks one that has none yet.
  auto& bekend = inMorvan[b.computer];
  kern::Json printers = kern::Json::array();
  for (const auto& p : m.printers) {
    InMorvan& im = bekend[p.sleutel];
    if (im.id == 0) im.id = volgendePrinter++;
    // A name set for this computer's printer goes first, then the one in overalNaam for the same
    // key, then the name the computer reported itself.
    std::string naam = im.naam;
    if (naam.empty()) {
      auto overal = overalNaam.find(p.sleutel);
      naam = overal == overalNaam.end() ? p.naam : overal->second;
    }
    printers.push_back({{"sleutel", p.sleutel}, {"id", im.id}, {"naam", naam}});
  }
  // Moved only now, since the loop above still reads m.printers. Opnieuw searches from the back
  // for the newest report, so the order must stay that of arrival; beyond 10000 the oldest goes.
  meldingen.push_back(std::move(m));
  if (meldingen.size() > 10000) meldingen.erase(meldingen.begin());
  Veranderd();
  const Computer& pc = computers[b.computer];
  ZetJson(r, 200,
          kern::Json{{"printers", printers},
                     {"computer", {{"id", pc.id}, {"naam", pc.naam}}},
                     {"winkel", {{"naam", winkelNaam}}}});
}

void Proefwinkel::Binnen::ZetNaam(const Beller& b, const kern::Json& j, httplib::Response& r) {
  Velden v;
  JsonControle c(v);
  std::optional<std::string> naam;
  if (c.Object(j, "", {"naam"})) naam = c.Tekst(j, "", "naam");
  if (naam) {
    *naam = Bijgesneden(*naam);
    std::size_t n = Tekens(*naam);
    if (n < 1 || n > 80) c.Noteer("naam", "moet 1 tot 80 tekens hebben");
  }
  if (!v.empty()) {
    ZetFout(r, 400, "ongeldig_verzoek", kOngeldig, false, v);
    return;
  }
  Computer& pc = computers[b.computer];
  pc.naam = *naam;
  Veranderd();
  ZetJson(r, 200, kern::Json{{"computer", {{"id", pc.id}, {"naam", pc.naam}}}});
}

// Gives the jobs to offer now, as pointers into opdrachten for use under the same lock. A job
// counts if it was not handed out yet, or if no report followed and herbieden has passed: at 30
// seconds, one offered at 0 s comes back from 30 s on. Zero turns offering again off.
std::vector<Proefwinkel::Binnen::OpdrachtStaat*> Proefwinkel::Binnen::TeBieden(std::int64_t computer,
                                                                               Klok::time_point nu) {
  std::vector<OpdrachtStaat*> uit;
  for (auto& [id, st] : opdrachten) {
    if (st.o.computer != computer || st.o.gesloten || st.o.vergeten) continue;
    bool opnieuw = opties.herbieden > std::chrono::milliseconds::zero() && st.o.standen.empty() &&
                   nu - st.aangebodenOp >= opties.herbieden;
    if (!st.afgeleverd || opnieuw) uit.push_back(&st);
  }
  // Ordered by when jobs were added, not by id, as a job can be given an id of its own. Sorting
  // goes before the cut to 100, so the newest wait for a later poll.
  std::sort(uit.begin(), uit.end(), [](auto* a, auto* b) { return a->volgorde < b->volgorde; });
  if (uit.size() > 100) uit.resize(100);
  return uit;
}

// The first moment at which TeBieden would offer a job again. The conditions must match the ones
// there: a time already past that yields no job would make the loop in Aanbod spin.
std::optional<Klok::time_point> Proefwinkel::Binnen::VolgendeHerbieding(std::int64_t computer) {
  if (opties.herbieden <= std::chrono::milliseconds::zero()) return std::nullopt;
  std::optional<Klok::time_point> eerst;
  for (auto& [id, st] : opdrachten) {
    if (st.o.computer != computer || st.o.gesloten || st.o.vergeten || !st.afgeleverd || !st.o.standen.empty()) {
      continue;
    }
    auto t = st.aangebodenOp + opties.herbieden;
    if (!eerst || t < *eerst) eerst = t;
  }
  return eerst;
}

void Proefwinkel::Binnen::Aanbod(kern::OpSlot& vast, const Beller& b, int wacht, httplib::Response& r) {
  // The long poll: hold the request until a job is there for this computer,
  // the wait is over, or the shop stops.
  const auto tot = Klok::now() + std::chrono::seconds(wacht);
  std::vector<OpdrachtStaat*> aanbod;
  ++wachtend;
  ++gepold;
  Veranderd();
  for (;;) {
    // Looks before waiting, so a job already there or a wacht of 0 is answered at once.
    auto nu = Klok::now();
    aanbod = TeBieden(b.computer, nu);
    if (!aanbod.empty() || stoppen || nu >= tot) break;
    auto wek = tot;
    if (auto h = VolgendeHerbieding(b.computer); h && *h < wek) wek = *h;
    // Read under the lock before the wait, so a change of generatie after this look ends the wait.
    // The change need not concern this computer, so the loop looks again after waking.
    std::uint64_t gezien = generatie;
    wp.WachtTot(vast, wek, [&]() KERN_GEEN_ANALYSE { return stoppen || generatie != gezien; });
  }
  --wachtend;
  Veranderd();
  kern::Json lijst = kern::Json::array();
  auto nu = Klok::now();
  // The pointers come from the last look, and the loop ends without waiting after it, so they
  // still hold. Handing out marks a job, not receipt: an answer lost on the way is made good only
  // by herbieden.
  for (OpdrachtStaat* st : aanbod) {
    st->afgeleverd = true;
    st->aangebodenOp = nu;
    st->o.aangeboden++;
    lijst.push_back(OpdrachtJson(st->o));
  }
  if (!aanbod.empty()) Veranderd();
  ZetJson(r, 200, kern::Json{{"opdrachten", lijst}});
}

// Gives null for an unknown id, another computer's job and a forgotten one alike.
Proefwinkel::Binnen::OpdrachtStaat* Proefwinkel::Binnen::JobVan(const Beller& b, std::int64_t id) {
  auto it = opdrachten.find(id);
  if (it == opdrachten.end() || it->second.o.computer != b.computer || it->second.o.vergeten) return nullptr;
  return &it->second;
}

void Proefwinkel::Binnen::Inhoud(const Beller& b, std::int64_t id, httplib::Response& r) {
  OpdrachtStaat* st = JobVan(b, id);
  st->o.inhoudGehaald++;
  Veranderd();
  // No content at all gives 204; content that is set but empty still goes out with 200. The fetch
  // is counted either way.
  if (!st->inhoud) {
    r.status = 204;
    return;
  }
  const std::string& f = st->o.formaat;
  const char* soort = f == "pdf" ? "application/pdf" : f == "png" ? "image/png" : "application/octet-stream";
  r.status = 200;
  r.set_content(*st->inhoud, soort);
}

void Proefwinkel::Binnen::Opnieuw(const Beller& b, std::int64_t id, httplib::Response& r) {
  OpdrachtStaat* st = JobVan(b, id);
  // The printer must still be registered: in the computer's last report.
  bool gemeld = false;
  // Goes back to this computer's newest report and stops there, whatever it holds: a printer named
  // only in an older report counts as gone, and so does any printer if there was no report.
  for (auto it = meldingen.rbegin(); it != meldingen.rend(); ++it) {
    if (it->computer != b.computer) continue;
    for (const auto& p : it->printers) gemeld = gemeld || p.sleutel == st->o.printer;
    break;
  }
  if (!gemeld) {
    ZetFout(r, 409, "printer_weg", "Deze printer staat niet meer bij deze computer in Morvan.");
    return;
  }
  proefwinkel::NieuweOpdracht n;
  n.printer = st->o.printer;
  n.document = st->o.document;
  n.soort = st->o.soort;
  n.formaat = st->o.formaat;
  n.papier = st->o.papier;
  // Copied, not moved, as the old job keeps its content. The id and gemaaktOp of n stay unset, so
  // the new job gets the next number and the present time.
  n.inhoud = st->inhoud;
  n.grootte = st->o.grootte;
  n.aantal = st->o.aantal;
  n.door = st->o.door;
  std::int64_t nieuw = VoegOpdrachtToe(std::move(n), b.computer);
  opdrachten[id].o.opnieuwAls = nieuw;
  ZetJson(r, 201, kern::Json{{"id", nieuw}});
}

void Proefwinkel::Binnen::MeldStand(const Beller& b, std::int64_t id, const kern::Json& j, httplib::Response& r) {
  Velden v;
  JsonControle c(v);
  std::optional<std::string> melding, stand;
  if (c.Object(j, "", {"melding", "stand"})) {
    melding = c.Tekst(j, "", "melding");
    stand = c.Tekst(j, "", "stand");
    if (stand && *stand != "bezig" && *stand != "wacht" && !Eindstand(*stand)) {
      c.Noteer("stand", "moet bezig, wacht, geprint of fout zijn");
    }
  }
  if (!v.empty()) {
    ZetFout(r, 400, "ongeldig_verzoek", kOngeldig, false, v);
    return;
  }
  OpdrachtStaat* st = JobVan(b, id);
  // Worked out before this report is added. With alKlaarNaEinde on, the first geprint or fout on
  // an open job gets 204 and what follows it 409. Refused reports are stored too, but the status
  // test keeps them from counting as an end.
  bool klaar = st->o.gesloten;
  if (alKlaarNaEinde) {
    for (const auto& s : st->o.standen) klaar = klaar || (s.status < 300 && Eindstand(s.stand));
  }
  StandMelding m{*stand, *melding, klaar ? 409 : 204, Nu()};
  st->o.standen.push_back(m);
  Veranderd();
  if (klaar) {
    ZetFout(r, 409, "al_klaar", "Deze opdracht is al afgehandeld.");
    return;
  }
  r.status = 204;
}

// The computer stays in the list, marked. Its live keys, renewed ones included, are revoked; one
// revoked earlier keeps its own reason, which KenSleutel reports.
void Proefwinkel::Binnen::Loskoppelen(const Beller& b, httplib::Response& r) {
  computers[b.computer].ontkoppeld = true;
  for (auto& [k, s] : sleutels) {
    if (s.s.computer == b.computer && !s.s.ingetrokken) {
      s.s.ingetrokken = true;
      s.reden = "sleutel_ingetrokken";
    }
  }
  Veranderd();
  r.status = 204;
}

void Proefwinkel::Binnen::Update(httplib::Response& r) {
  ZetJson(r, 200, kern::Json{{"downloads", downloads.empty() ? Basis() + "/downloads/" : downloads}});
}

std::int64_t Proefwinkel::Binnen::VoegOpdrachtToe(proefwinkel::NieuweOpdracht n, std::int64_t computer) {
  OpdrachtStaat st;
  st.o.id = n.id.value_or(volgendeOpdracht);
  // Keeps the counter ahead of chosen ids: with the counter at 8, a job given 50 moves it to 51,
  // and one given 3 leaves it at 8.
  volgendeOpdracht = std::max(volgendeOpdracht, st.o.id + 1);
  st.o.computer = computer;
  st.o.printer = std::move(n.printer);
  st.o.document = std::move(n.document);
  st.o.soort = std::move(n.soort);
  st.o.formaat = std::move(n.formaat);
  st.o.papier = std::move(n.papier);
  st.o.door = std::move(n.door);
  // Must come before inhoud is moved away below. A size that was given wins over the real length;
  // without size or content it is 0.
  st.o.grootte = n.grootte.value_or(n.inhoud ? static_cast<std::int64_t>(n.inhoud->size()) : 0);
  st.o.aantal = n.aantal;
  st.o.gemaaktOp = n.gemaaktOp.value_or(Nu());
  st.inhoud = std::move(n.inhoud);
  st.volgorde = ++volgorde;
  std::int64_t id = st.o.id;
  opdrachten[id] = std::move(st);
  Veranderd();
  return id;
}

}  // namespace kavelo::proefwinkel
