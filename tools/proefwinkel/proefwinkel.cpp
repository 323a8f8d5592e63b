// The server's life and the road of every API request: route, fault, checks,
// the endpoint's work, and the record of what came in.
#include "proefwinkel/proefwinkel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>

#include "proefwinkel/binnen.h"
#include "proefwinkel/controle.h"
#include "proefwinkel/verbreek.h"

namespace kavelo::proefwinkel {

namespace {

// Runs the shop's HTTP server and leads API requests along one path. The handler set up in Start
// splits on the path; Api counts the request as busy around ApiBinnen, which picks a fault with
// KiesStoring, has Behandel check and carry out the request unless the fault replaces that, and
// records the result with Registreer. RouteVan gives these steps the endpoint, the expected method
// and the job number. They share the state in Binnen under the lock mu, and Veranderd wakes the
// waiters after a change. Stop wakes them before it halts the server, and a stopped shop does not
// start again.
constexpr std::array<std::pair<Eindpunt, std::string_view>, 12> kNamen{{
    {Eindpunt::Koppelen, "koppelen"},
    {Eindpunt::Sleutel, "sleutel"},
    {Eindpunt::Printers, "printers"},
    {Eindpunt::Computer, "computer"},
    {Eindpunt::Opdrachten, "opdrachten"},
    {Eindpunt::Inhoud, "inhoud"},
    {Eindpunt::Opnieuw, "opnieuw"},
    {Eindpunt::Stand, "stand"},
    {Eindpunt::Koppeling, "koppeling"},
    {Eindpunt::Update, "update"},
    {Eindpunt::Onbekend, "onbekend"},
    {Eindpunt::Alle, "alle"},
}};

// Headers the server library adds to a request itself.
bool EigenKop(const std::string& naam) {
  // Registreer leaves these out, so a recorded request does not show them as headers of the
  // client.
  return naam == "REMOTE_ADDR" || naam == "REMOTE_PORT" || naam == "LOCAL_ADDR" || naam == "LOCAL_PORT";
}

// The sizes are compared first, because std::equal with three iterators would otherwise read past
// a shorter b. The cast is needed since tolower is undefined for negative char values.
bool GelijkZonderHoofdletters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Both directions read kNamen. An endpoint without a row there gets the name onbekend.
std::string_view NaamVan(Eindpunt e) {
  for (const auto& [k, n] : kNamen) {
    if (k == e) return n;
  }
  return "onbekend";
}

// The match is exact and case-sensitive. An unknown name gives none, not Eindpunt::Onbekend, which
// has a name of its own.
std::optional<Eindpunt> EindpuntVan(std::string_view naam) {
  for (const auto& [k, n] : kNamen) {
    if (n == naam) return k;
  }
  return std::nullopt;
}

// When a header occurs more than once, the first recorded value is returned.
std::optional<std::string> Verzoek::Kop(std::string_view naam) const {
  for (const auto& [k, w] : kopregels) {
    if (GelijkZonderHoofdletters(k, naam)) return w;
  }
  return std::nullopt;
}

// Judges only the shape of the path. The expected method is merely noted, so Behandel can answer a
// wrong method with 405 instead of 404. A path that fits nothing returns r as it was made.
Route RouteVan(std::string_view pad) {
  Route r;
  auto vast = [&](Eindpunt e, const char* methode) {
    r.eindpunt = e;
    r.methode = methode;
    return r;
  };
  if (pad == "/koppelen") return vast(Eindpunt::Koppelen, "POST");
  if (pad == "/sleutel") return vast(Eindpunt::Sleutel, "POST");
  if (pad == "/printers") return vast(Eindpunt::Printers, "PUT");
  if (pad == "/computer") return vast(Eindpunt::Computer, "PUT");
  if (pad == "/opdrachten") return vast(Eindpunt::Opdrachten, "GET");
  if (pad == "/koppeling") return vast(Eindpunt::Koppeling, "DELETE");
  if (pad == "/update") return vast(Eindpunt::Update, "GET");

  // "/opdrachten/" number "/" action
  constexpr std::string_view kOpdrachten = "/opdrachten/";
  if (pad.substr(0, kOpdrachten.size()) != kOpdrachten) return r;
  std::string_view rest = pad.substr(kOpdrachten.size());
  auto streep = rest.find('/');
  // Leaves out "/opdrachten/12", which has no action, and "/opdrachten//stand", which has no
  // number. It also makes nummer[0] below valid.
  if (streep == std::string_view::npos || streep == 0) return r;
  std::string_view nummer = rest.substr(0, streep), actie = rest.substr(streep + 1);
  if (actie == "inhoud") {
    vast(Eindpunt::Inhoud, "GET");
  } else if (actie == "opnieuw") {
    vast(Eindpunt::Opnieuw, "POST");
  } else if (actie == "stand") {
    vast(Eindpunt::Stand, "POST");
  } else {
    // The action must match whole: for "/opdrachten/12/stand/" it is "stand/", which ends here.
    return r;
  }
  // Set even when the number is bad, so the endpoint stays known and Behandel answers
  // opdracht_onbekend.
  r.metNummer = true;
  std::int64_t n = 0;
  auto [eind, ec] = std::from_chars(nummer.data(), nummer.data() + nummer.size(), n);
  // from_chars stops at the first character it cannot use: "12x" gives 12 but eind falls short of
  // the end. A number too large sets ec, and "-3" fails n > 0.
  r.nummerGoed = ec == std::errc() && eind == nummer.data() + nummer.size() && n > 0 && nummer[0] != '+';
  r.id = r.nummerGoed ? n : 0;
  return r;
}

// ---- Binnen ----

Proefwinkel::Binnen::Binnen(Opties o) : opties(std::move(o)) {
  kern::OpSlot vast(mu);
  // Copied out of opties because the switch and the name can be changed while the shop runs.
  alKlaarNaEinde = opties.alKlaarNaEinde;
  winkelNaam = opties.winkelNaam;
  // Two separate generators: the dice start from zaad, so chance faults can be repeated between
  // runs, while sleutelBron gets a fresh 64-bit seed from two draws of rd. Drawing from one does
  // not shift the other.
  dobbel.seed(opties.zaad);
  std::random_device rd;
  sleutelBron.seed((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
}

// The wall clock, which a test may replace. Slaap measures with Klok instead, so a replaced clock
// does not change the length of a delay.
kern::Tijd Proefwinkel::Binnen::Nu() const {
  return opties.klok ? opties.klok() : kern::Tijd::NuUTC();
}

// Callers hold mu. All waiters are woken because they share wp with different conditions; waking
// just one might pick a delay in Slaap that has no use for the change.
void Proefwinkel::Binnen::Veranderd() {
  ++generatie;
  wp.SeinAlle();
}

// Waiting on wp releases mu for the duration and lets Stop cut the delay short. The end time is
// fixed once, so wake-ups by Veranderd do not lengthen it.
void Proefwinkel::Binnen::Slaap(kern::OpSlot& vast, std::chrono::milliseconds d) {
  if (d <= std::chrono::milliseconds::zero()) return;
  wp.WachtTot(vast, Klok::now() + d, [&]() KERN_GEEN_ANALYSE { return stoppen; });
}

std::string Proefwinkel::Binnen::Willekeurig(int n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  // The low four bits pick one of 16 digits, so n counts characters: 8 of them carry 32 random
  // bits.
  for (int i = 0; i < n; ++i) s += kHex[sleutelBron() & 15];
  return s;
}

std::string Proefwinkel::Binnen::Basis() const {
  return "http://" + opties.host + ":" + std::to_string(poort);
}

// The first fault that fits wins, and only that one is counted down. A fault whose dice roll
// misses leaves the request to the next in the list.
std::optional<Storing> Proefwinkel::Binnen::KiesStoring(const Route& route) {
  kern::OpSlot vast(mu);
  for (auto& st : storingen) {
    // over is the number of hits left: 0 is used up, below 0 has no end and is not lowered.
    if (st.over == 0) continue;
    if (st.s.eindpunt != Eindpunt::Alle && st.s.eindpunt != route.eindpunt) continue;
    if (st.s.opdracht != 0 && (!route.metNummer || route.id != st.s.opdracht)) continue;
    // Rolled only after endpoint and job match, so other requests do not shift the dice. The draw
    // lies in [0, 1), so a kans of 0 never hits.
    if (st.s.kans < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(dobbel) >= st.s.kans) continue;
    if (st.over > 0) --st.over;
    return st.s;
  }
  return std::nullopt;
}

// Takes mu itself, so callers must have let go of it. The entry is built first, which keeps a
// test's own clock function outside the lock.
void Proefwinkel::Binnen::Registreer(Eindpunt e, const httplib::Request& q, int status) {
  Verzoek v;
  v.eindpunt = e;
  v.methode = q.method;
  v.doel = q.target;
  for (const auto& [k, w] : q.headers) {
    if (!EigenKop(k)) v.kopregels.emplace_back(k, w);
  }
  v.lichaam = q.body;
  v.status = status;
  v.op = Nu();
  kern::OpSlot vast(mu);
  verzoeken.push_back(std::move(v));
  while (verzoeken.size() > std::max<std::size_t>(opties.maxVerzoeken, 1)) verzoeken.pop_front();
  Veranderd();
}

void Proefwinkel::Binnen::Api(const httplib::Request& q, httplib::Response& r) {
  // The handler in Start has already checked the prefix, so the cut stays within the path.
  const Eindpunt e = RouteVan(std::string_view(q.path).substr(kBasisPad.size())).eindpunt;
  {
    kern::OpSlot vast(mu);
    ++bezig;
    ++bezigMet[e];
    Veranderd();
  }
  // Runs without mu, since it locks for itself and a poll may last long. The count drops only
  // after it returns, so once Bezig() falls the request is already in the record.
  ApiBinnen(q, r);
  kern::OpSlot vast(mu);
  --bezig;
  --bezigMet[e];
  Veranderd();
}

void Proefwinkel::Binnen::ApiBinnen(const httplib::Request& q, httplib::Response& r) {
  Route route = RouteVan(std::string_view(q.path).substr(kBasisPad.size()));
  std::optional<Storing> s = KiesStoring(route);
  if (!s) {
    Behandel(route, q, r);
    Registreer(route.eindpunt, q, r.status);
    return;
  }
  {
    // The delay comes before every kind of fault. The block ends the lock, because Behandel and
    // Registreer take it again.
    kern::OpSlot vast(mu);
    Slaap(vast, s->vertraging);
  }
  switch (s->soort) {
    case Storing::Soort::Vertraging:
      Behandel(route, q, r);
      Registreer(route.eindpunt, q, r.status);
      return;
    case Storing::Soort::Antwoord:
      // Behandel is not called here, so the request has no effect on the shop's jobs or keys.
      r.status = s->status;
      if (!s->lichaam.empty()) {
        // The first character decides the type: a body starting with { or [ is sent as JSON, an
        // HTML error page as plain text.
        bool json = s->lichaam.front() == '{' || s->lichaam.front() == '[';
        r.set_content(s->lichaam, json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
      }
      if (!s->retryAfter.empty()) r.set_header("Retry-After", s->retryAfter);
      Registreer(route.eindpunt, q, r.status);
      return;
    case Storing::Soort::KapotteJson:
      // With naVerwerking the effects of the request stay and only its answer is thrown away.
      if (s->naVerwerking) Behandel(route, q, r);
      r = httplib::Response();
      r.status = 200;
      r.set_content("{\"opdrachten\": [{\"id\": 1, \"printer\"", "application/json; charset=utf-8");
      Registreer(route.eindpunt, q, r.status);
      return;
    case Storing::Soort::Verbreek:
      if (s->naVerwerking) Behandel(route, q, r);
      // Recorded before the connection drops: the client may send its next
      // request at once, and the record keeps the order of arrival.
      Registreer(route.eindpunt, q, 0);
      VerbreekVerbinding(q);
      r = httplib::Response();
      r.status = 500;  // goes nowhere: the connection is closed
      return;
    case Storing::Soort::Afgekapt: {
      Behandel(route, q, r);
      // The provider runs after this function has returned and r.body has been emptied, so it
      // shares ownership of a copy.
      auto lichaam = std::make_shared<std::string>(r.body);
      std::string soort = r.get_header_value("Content-Type");
      if (soort.empty()) soort = "application/octet-stream";
      // A 204 may not carry a body, so there would be nothing to cut off.
      if (r.status == 204) r.status = 200;
      r.body.clear();
      // set_content_provider sets the type and length itself; the old headers would stand beside
      // the new ones.
      r.headers.erase("Content-Type");
      r.headers.erase("Content-Length");
      // Announce the whole body, send half of it, then end the connection.
      std::size_t lengte = std::max<std::size_t>(lichaam->size(), 2);
      // A body of 101 bytes is announced as 101 and sends 50. An empty one is announced as 2 and
      // sends nothing, so it is cut short too. Returning false makes the library end the
      // connection.
      r.set_content_provider(lengte, soort, [lichaam](std::size_t plek, std::size_t, httplib::DataSink& sink) {
        if (plek == 0 && lichaam->size() >= 2) sink.write(lichaam->data(), lichaam->size() / 2);
        return false;
      });
      Registreer(route.eindpunt, q, 0);
      return;
    }
  }
}

// The order of checks decides which error a client sees: path, method, form of the request, key,
// module, job. The form checks run without the lock and gather their complaints in velden, so one
// 400 names them together.
void Proefwinkel::Binnen::Behandel(const Route& route, const httplib::Request& q, httplib::Response& r) {
  if (route.eindpunt == Eindpunt::Onbekend) {
    ZetFout(r, 404, "onbekend_pad", "Dit adres kent de winkel niet.");
    return;
  }
  if (q.method != route.methode) {
    r.set_header("Allow", route.methode);
    ZetFout(r, 405, "methode_niet_toegestaan", "Dit adres neemt alleen " + route.methode + " aan.");
    return;
  }

  const Eindpunt e = route.eindpunt;
  KopEisen eisen;
  // A program that is still pairing has no key yet.
  eisen.sleutel = e != Eindpunt::Koppelen;
  eisen.accept = e != Eindpunt::Inhoud;
  eisen.lichaam = e == Eindpunt::Koppelen || e == Eindpunt::Sleutel || e == Eindpunt::Printers ||
                  e == Eindpunt::Computer || e == Eindpunt::Stand;
  Velden velden;
  ControleerKoppen(q, eisen, velden);

  // The query: only the poll takes one, "wacht" in whole seconds.
  int wacht = 0;
  for (const auto& [k, w] : q.params) {
    // try_emplace keeps a complaint already noted under the same name.
    if (e != Eindpunt::Opdrachten || k != "wacht") velden.try_emplace(k, "onbekende parameter");
  }
  if (e == Eindpunt::Opdrachten) {
    if (q.get_param_value_count("wacht") != 1) {
      velden.try_emplace("wacht", "moet er precies een keer zijn");
    } else {
      std::string w = q.get_param_value("wacht");
      auto [eind, ec] = std::from_chars(w.data(), w.data() + w.size(), wacht);
      // "60" passes; "60s" stops before the end, and 121 exceeds the default maxWacht of 120. The
      // sign test matters for "-0", which would otherwise parse as 0.
      if (w.empty() || ec != std::errc() || eind != w.data() + w.size() || w[0] == '-' || w[0] == '+' ||
          wacht > opties.maxWacht) {
        velden["wacht"] = "moet een geheel aantal seconden van 0 tot " + std::to_string(opties.maxWacht) + " zijn";
      }
    }
  }

  kern::Json lichaam;
  if (eisen.lichaam && !q.body.empty()) {
    auto j = kern::LeesJson(q.body);
    if (!j) {
      velden["lichaam"] = "is geen JSON: " + j.error().Tekst();
    } else {
      lichaam = std::move(*j);
    }
  }
  if (!velden.empty()) {
    ZetFout(r, 400, "ongeldig_verzoek", "Het verzoek van de kavelo klopt niet.", false, velden);
    return;
  }

  // Held from here on, so the key, the module switch and the job cannot change between these
  // checks and the endpoint's work.
  kern::OpSlot vast(mu);
  if (e == Eindpunt::Koppelen) {
    Koppelen(vast, lichaam, r);
    return;
  }
  std::optional<Beller> b = KenSleutel(q, r);
  // KenSleutel has already put the refusal in r.
  if (!b) return;
  if (!moduleAan) {
    ZetFout(r, 404, "module_uit", "Printen via de kavelo staat uit in deze winkel.");
    return;
  }
  // A malformed number, an unknown job and another computer's job get the same answer.
  if (route.metNummer && (!route.nummerGoed || !JobVan(*b, route.id))) {
    ZetFout(r, 404, "opdracht_onbekend", "Deze opdracht kent de winkel niet.");
    return;
  }
  switch (e) {
    case Eindpunt::Sleutel:
      if (!lichaam.is_object() || !lichaam.empty()) {
        ZetFout(r, 400, "ongeldig_verzoek", "Het verzoek van de kavelo klopt niet.", false,
                {{"lichaam", "moet het lege object {} zijn"}});
        return;
      }
      Vernieuw(*b, r);
      return;
    case Eindpunt::Printers:
      MeldPrinters(*b, lichaam, r);
      return;
    case Eindpunt::Computer:
      ZetNaam(*b, lichaam, r);
      return;
    case Eindpunt::Opdrachten:
      // Aanbod receives the lock itself, since a waiting poll has to release mu before anyone can
      // queue a job.
      Aanbod(vast, *b, wacht, r);
      return;
    case Eindpunt::Inhoud:
      Inhoud(*b, route.id, r);
      return;
    case Eindpunt::Opnieuw:
      Opnieuw(*b, route.id, r);
      return;
    case Eindpunt::Stand:
      MeldStand(*b, route.id, lichaam, r);
      return;
    case Eindpunt::Koppeling:
      Loskoppelen(*b, r);
      return;
    case Eindpunt::Update:
      Update(r);
      return;
    default:
      ZetFout(r, 404, "onbekend_pad", "Dit adres kent de winkel niet.");
      return;
  }
}

// ---- Proefwinkel: life of the server ----

Proefwinkel::Proefwinkel(Opties opties) : b_(std::make_unique<Binnen>(std::move(opties))) {}

// The server thread refers to *b_, so it must be joined before b_ is destroyed.
Proefwinkel::~Proefwinkel() {
  Stop();
}

kern::Fout Proefwinkel::Start() {
  Binnen& b = *b_;
  if (b.gestart) return kern::Fout::Nieuw("de proefwinkel draait al");
  {
    kern::OpSlot vast(b.mu);
    if (b.stoppen) return kern::Fout::Nieuw("een gestopte proefwinkel start niet opnieuw");
  }
  // Each open connection holds a thread; with only one, a waiting poll would shut out every other
  // client.
  std::size_t draden = std::max<std::size_t>(b.opties.draden, 2);
  b.server.new_task_queue = [draden] { return new httplib::ThreadPool(draden); };
  // A shop answers small JSON bodies; without this, Nagle's wait meets the
  // client's delayed ACK and every answer on a kept-alive connection lags.
  b.server.set_tcp_nodelay(true);
  b.server.set_keep_alive_max_count(1000);
  // 4 << 20 is 4194304 bytes, or 4 MiB.
  b.server.set_payload_max_length(4 << 20);
  b.server.set_read_timeout(std::chrono::seconds(10));
  b.server.set_write_timeout(std::chrono::seconds(10));

  auto api = [this, &b](const httplib::Request& q, httplib::Response& r) {
    std::string_view pad = q.path;
    // The character after the prefix must be a slash or the end, so "/api/v1/kavelox" is not taken
    // for the API.
    if (pad.substr(0, kBasisPad.size()) == kBasisPad &&
        (pad.size() == kBasisPad.size() || pad[kBasisPad.size()] == '/')) {
      b.Api(q, r);
    } else if (pad.substr(0, 8) == "/beheer/" || pad == "/beheer") {
      if (!b.opties.beheer) {
        r.status = 404;
        return;
      }
      b.Beheer(*this, q, r);
    } else if (pad.substr(0, 11) == "/downloads/" && q.method == "GET") {
      // The lock covers the lookup and the copy into the answer, as ZetDownload may replace the
      // file meanwhile.
      kern::OpSlot vast(b.mu);
      auto it = b.bestanden.find(std::string(pad.substr(11)));
      if (it == b.bestanden.end()) {
        r.status = 404;
        return;
      }
      r.set_content(it->second, "application/octet-stream");
    } else {
      r.status = 404;
    }
  };
  // One handler serves all these methods, so a wrong one still reaches Behandel and gets the
  // shop's own 405.
  b.server.Get(".*", api);
  b.server.Post(".*", api);
  b.server.Put(".*", api);
  b.server.Delete(".*", api);
  b.server.Patch(".*", api);
  b.server.Options(".*", api);

  // Binding happens before the thread starts, so a taken port is reported here and a port picked
  // by the system is known when Start returns.
  int poort = b.opties.poort > 0 ? (b.server.bind_to_port(b.opties.host, b.opties.poort) ? b.opties.poort : -1)
                                 : b.server.bind_to_any_port(b.opties.host);
  if (poort <= 0) {
    return kern::Foutf("de proefwinkel kan niet luisteren op {}:{}", b.opties.host, b.opties.poort);
  }
  b.poort = poort;
  b.gestart = true;
  auto klaar = std::make_shared<std::atomic<bool>>(false);
  b.draad = std::thread([&b, klaar] {
    b.server.listen_after_bind();
    klaar->store(true);
  });
  // Stop must find the server running, or it would not end the loop.
  while (!b.server.is_running() && !klaar->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop ended before the server was seen running. Joining and resetting gestart leaves no
  // thread behind for Stop.
  if (klaar->load()) {
    b.draad.join();
    b.gestart = false;
    return kern::Foutf("de proefwinkel kan niet luisteren op {}:{}", b.opties.host, poort);
  }
  return {};
}

void Proefwinkel::Stop() {
  Binnen& b = *b_;
  {
    kern::OpSlot vast(b.mu);
    // Set and signalled before server.stop(): the join below waits for the handlers, and a held
    // poll would otherwise keep it waiting until its time is over.
    b.stoppen = true;
    b.Veranderd();
  }
  // A second call ends here. So does a call before Start, but stoppen is then set and a later
  // Start is refused.
  if (!b.gestart) return;
  b.gestart = false;
  b.server.stop();
  if (b.draad.joinable()) b.draad.join();
}

int Proefwinkel::Poort() const {
  return b_->poort;
}
std::string Proefwinkel::Adres() const {
  return b_->Basis();
}
std::string Proefwinkel::BeheerAdres() const {
  return b_->Basis() + "/beheer/";
}

}  // namespace kavelo::proefwinkel
