/*
 * Turns typed calls into HTTP requests to the shop, and its answers into typed results or errors.
 * The JSON calls run through vraag, which takes its headers from koppen, sends through the shared
 * Verbinder and hands the parsed answer to the caller's reader, if there is one, to fill a local
 * of that caller. Inhoud walks the same steps by itself, because it wants raw bytes. Failures
 * leave as a Fout of one of three kinds: no answer with its cause, the shop's own error, or an
 * answer that came but cannot be used. Koppel uses a short-lived Client without a key.
 */
#include "motor/motor.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "motor/http.h"

namespace kavelo::motor {
namespace {

using kern::Json;

constexpr std::string_view kBasis = "/api/v1/kavelo";
constexpr std::size_t kMaxFout = 64 << 10;  // error bodies
constexpr std::size_t kMaxJson = 4 << 20;   // JSON answers
constexpr std::size_t kMaxWeg = 1 << 20;    // rests read only to keep the connection
// Added to the wait asked of the shop: a wacht of 25 bounds the whole call at 45 seconds.
constexpr auto kPollMarge = std::chrono::seconds(20);

kern::Fout geenAntwoord(kern::Fout oorzaak) {
  Fout f;
  f.err = std::move(oorzaak);
  return f.Waarde();
}

kern::Fout onleesbaar(int status, kern::Fout oorzaak) {
  Fout f;
  f.Status = status;
  f.Tijdelijk = true;
  f.Bericht = "de winkel gaf een antwoord dat de kavelo niet kan lezen";
  f.err = std::move(oorzaak);
  return f.Waarde();
}

kern::Fout geenSleutel(int status) {
  Fout f;
  f.Status = status;
  f.Bericht = "de winkel gaf geen bruikbare sleutel terug";
  return f.Waarde();
}

// "Retry-After" as whole seconds above 0; a date or anything else is no wait.
std::chrono::seconds wachtUit(std::string_view v) {
  // Far beyond any wait the callers honour, and clear of overflow when
  // the value is turned into finer durations.
  constexpr std::int64_t kLangste = std::numeric_limits<std::int32_t>::max();
  auto spatie = [](char c) { return c == ' ' || c == '\t'; };
  while (!v.empty() && spatie(v.front())) v.remove_prefix(1);
  while (!v.empty() && spatie(v.back())) v.remove_suffix(1);
  // std::from_chars takes no leading plus sign, so it is dropped here.
  if (v.starts_with('+')) v.remove_prefix(1);
  // Keeps a minus sign from std::from_chars, which would accept it: a huge negative number would
  // then come back as out of range and count as the longest wait.
  if (v.empty() || v.front() < '0' || v.front() > '9') return std::chrono::seconds(0);
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Must come before the range test: on overflow p still stands after the last digit, so "7.5" and
  // a long number followed by a letter both end here as no wait.
  if (p != v.data() + v.size()) return std::chrono::seconds(0);
  // Digits only, and more than 64 bits hold: the shop asks for a very long
  // wait, which is the longest, not none.
  if (ec == std::errc::result_out_of_range) return std::chrono::seconds(kLangste);
  if (ec != std::errc() || n <= 0) return std::chrono::seconds(0);
  return std::chrono::seconds(std::min(n, kLangste));
}

// The shop's error body {"fout": {...}}; a body that cannot be read, or
// whose fields have the wrong types, leaves only the status.
kern::Fout leesFout(const detail::Antwoord& a) {
  Fout f;
  if (!a.teGroot) {
    auto j = kern::LeesJson(a.lichaam);
    const auto leesG = [](const Json& o, Fout& g) -> kern::Fout {
      if (!o.is_object()) return kern::Fout::Nieuw("een object verwacht");
      return kern::VeldLezer(o)
          .Veld("code", g.Code)
          .Veld("bericht", g.Bericht)
          .Veld("doe", g.Doe)
          .Veld("tijdelijk", g.Tijdelijk)
          .Veld("velden", g.Velden)
          .Fout();
    };
    // Filled apart from f, so a body that fails halfway leaves nothing behind: with a good code
    // but a number inside velden, the code is dropped too.
    Fout g;
    if (j && j->is_object() && !kern::VeldLezer(*j).Record("fout", g, leesG).Fout()) f = std::move(g);
  }
  f.Status = a.status;
  f.Na = wachtUit(a.retryAfter);
  return f.Waarde();
}

std::string urlVan(const std::string& adres, std::string_view pad) {
  std::string u = adres;
  u += kBasis;
  u += pad;
  return u;
}

// Tab is let through; CR, LF, the other control bytes and DEL are refused. The cast matters where
// char is signed: a UTF-8 byte such as 0xC3 would be negative there and count as below 0x20.
bool geldigeKopwaarde(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

// kBasis starts with a slash, so one left at the end of the address would be doubled in the URL. A
// string of slashes alone ends up empty.
std::string zonderSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

using Lezer = std::function<kern::Fout(const Json&)>;

// The reader keeps a reference to uit, so uit has to live until vraag returns.
template <class Record>
Lezer leesIn(Record& uit) {
  return [&uit](const Json& j) { return VanJson(j, uit); };
}

}  // namespace

std::string_view Platform() {
  return versie::kPlatform;
}

std::string Gebruiker(std::string_view versie) {
  return fmt::format("Morvan-Kavelo/{} ({}; {})", versie, kavelo::versie::kSysteem, kavelo::versie::kProcessor);
}

// Members are built in the order of their declaration, so http_ can read opties_, which already
// took over the moved argument.
Client::Client(std::string adres, SleutelBron sleutel, Opties opties)
    : adres_(zonderSlash(std::move(adres))),
      sleutel_(std::move(sleutel)),
      opties_(std::move(opties)),
      http_(std::make_unique<detail::Verbinder>(opties_.caBestand)) {}

// Defaulted here because the header just declares Verbinder, and std::unique_ptr needs the full
// type to delete it.
Client::~Client() = default;

std::shared_ptr<Client> Nieuw(std::string adres, Client::SleutelBron sleutel, Opties opties) {
  return std::make_shared<Client>(std::move(adres), std::move(sleutel), std::move(opties));
}

kern::Uitkomst<std::vector<std::string>> Client::koppen(bool accept, bool metLichaam) const {
  std::vector<std::string> k;
  k.push_back("X-Kavelo-Versie: " + opties_.versie);
  k.push_back("X-Kavelo-Platform: " + versie::kPlatform);
  k.push_back("User-Agent: " + Gebruiker(opties_.versie));
  if (sleutel_) {
    std::string s = sleutel_();
    // A key with a line break would smuggle headers into the request.
    if (!geldigeKopwaarde(s)) return kern::Mis(kern::Fout::Nieuw("ongeldige waarde voor de kop Authorization"));
    k.push_back("Authorization: Bearer " + s);
  }
  k.push_back(accept ? "Accept: application/json" : "Accept:");
  k.push_back(metLichaam ? "Content-Type: application/json; charset=utf-8" : "Content-Type:");
  return k;
}

kern::Fout Client::vraag(const kern::Context& ctx, std::string_view methode, std::string_view pad, const Json* lichaam,
                         const Lezer& lees) const {
  detail::Verzoek v;
  v.methode = std::string(methode);
  v.url = urlVan(adres_, pad);
  if (lichaam) v.lichaam = kern::SchrijfJson(*lichaam);
  auto k = koppen(true, lichaam != nullptr);
  if (!k) return geenAntwoord(k.error());
  v.koppen = std::move(*k);

  const bool gewild = static_cast<bool>(lees);
  detail::Antwoord a = http_->Doe(ctx, v, [gewild](int status) {
    if (status >= 400) return kMaxFout;
    return gewild ? kMaxJson : kMaxWeg;
  });
  if (a.status == 0) return geenAntwoord(a.fout ? a.fout : kern::Fout::Nieuw("geen antwoord"));
  // Decided before a.fout is looked at, so an error status counts even when its body broke off.
  if (a.status >= 400) return leesFout(a);
  // Without a reader a broken or oversized rest does not matter, since the status already tells
  // that the call succeeded. After a 204 the caller's result stays as it was built, so Opdrachten
  // then returns an empty list.
  if (!gewild || a.status == 204) return {};  // the rest was read and dropped
  // The body broke off before it was whole: no answer came.
  if (a.fout) return geenAntwoord(a.fout);
  if (a.teGroot) return onleesbaar(a.status, kern::Foutf("het antwoord is groter dan {} bytes", kMaxJson));
  auto j = kern::LeesJson(a.lichaam);
  if (!j) return onleesbaar(a.status, j.error());
  if (kern::Fout f = lees(*j)) return onleesbaar(a.status, f);
  return {};
}

kern::Uitkomst<NieuweSleutel> Client::Vernieuw(const kern::Context& ctx) const {
  Json leeg = Json::object();
  NieuweSleutel n;
  if (kern::Fout f = vraag(ctx, "POST", "/sleutel", &leeg, leesIn(n))) return kern::Mis(f);
  // vraag does not pass the status on, so the error carries a fixed 200, also when a 204 left n
  // unfilled.
  if (n.Sleutel.size() < 3 || !n.Sleutel.starts_with(kSleutelVoorvoegsel)) return kern::Mis(geenSleutel(200));
  return n;
}

kern::Uitkomst<InMorvan> Client::MeldPrinters(const kern::Context& ctx, std::string_view systeem, bool gepauzeerd,
                                              const std::vector<Printer>& printers) const {
  PrinterMelding m{.Systeem = std::string(systeem), .Gepauzeerd = gepauzeerd, .Printers = printers};
  Json lichaam = NaarJson(m);
  InMorvan uit;
  if (kern::Fout f = vraag(ctx, "PUT", "/printers", &lichaam, leesIn(uit))) return kern::Mis(f);
  return uit;
}

kern::Uitkomst<Computer> Client::ZetNaam(const kern::Context& ctx, std::string_view naam) const {
  Json lichaam{{"naam", std::string(naam)}};
  Computer c;
  // A bare null counts as an answer with nothing in it and leaves c as built; a list or a string
  // is an error, which vraag reports as unreadable. The readers of Opdrachten, Opnieuw and
  // Downloads follow the same rule.
  Lezer lees = [&c](const Json& j) -> kern::Fout {
    if (!j.is_object()) return j.is_null() ? kern::Fout() : kern::Fout::Nieuw("een object verwacht");
    return kern::VeldLezer(j).Record("computer", c).Fout();
  };
  if (kern::Fout f = vraag(ctx, "PUT", "/computer", &lichaam, lees)) return kern::Mis(f);
  return c;
}

kern::Uitkomst<std::vector<Opdracht>> Client::Opdrachten(const kern::Context& ctx, int wacht) const {
  // The shop holds the request up to wacht seconds; the margin is for the network.
  auto [poll, stop] = kern::MetLimiet(ctx, std::chrono::seconds(wacht) + kPollMarge);
  std::vector<Opdracht> lijst;
  Lezer lees = [&lijst](const Json& j) -> kern::Fout {
    if (!j.is_object()) return j.is_null() ? kern::Fout() : kern::Fout::Nieuw("een object verwacht");
    return kern::VeldLezer(j).Lijst("opdrachten", lijst).Fout();
  };
  kern::Fout f = vraag(poll, "GET", fmt::format("/opdrachten?wacht={}", wacht), nullptr, lees);
  stop();
  if (f) return kern::Mis(f);
  return lijst;
}

kern::Uitkomst<std::string> Client::Inhoud(const kern::Context& ctx, std::int64_t nummer, std::int64_t max) const {
  detail::Verzoek v;
  v.methode = "GET";
  v.url = urlVan(adres_, fmt::format("/opdrachten/{}/inhoud", nummer));
  auto k = koppen(false, false);
  if (!k) return kern::Mis(geenAntwoord(k.error()));
  v.koppen = std::move(*k);

  // A negative max becomes 0 first; cast as it is, it would turn into a huge limit.
  const std::size_t grens = static_cast<std::size_t>(std::max<std::int64_t>(max, 0));
  detail::Antwoord a = http_->Doe(ctx, v, [grens](int status) {
    if (status >= 400) return kMaxFout;
    return status == 204 ? std::size_t{0} : grens;
  });
  if (a.status == 0) return kern::Mis(geenAntwoord(a.fout ? a.fout : kern::Fout::Nieuw("geen antwoord")));
  if (a.status >= 400) return kern::Mis(leesFout(a));
  if (a.status == 204) return std::string();
  // Tested before a.fout, so a body past the limit is reported as too large even when a transfer
  // error is set as well. The division rounds down: 52428800 gives 50 MB, 100 gives 0 MB.
  if (a.teGroot) {
    Fout f;
    f.Status = a.status;
    f.Bericht = fmt::format("het document is groter dan {} MB", max / 1048576);
    return kern::Mis(f.Waarde());
  }
  // Part of a document is not returned, so a broken transfer cannot pass for a short file.
  if (a.fout) return kern::Mis(geenAntwoord(a.fout));
  // A member is not moved out by a plain return; without std::move the whole document would be
  // copied.
  return std::move(a.lichaam);
}

kern::Uitkomst<std::int64_t> Client::Opnieuw(const kern::Context& ctx, std::int64_t nummer) const {
  std::int64_t id = 0;
  Lezer lees = [&id](const Json& j) -> kern::Fout {
    if (!j.is_object()) return j.is_null() ? kern::Fout() : kern::Fout::Nieuw("een object verwacht");
    return kern::VeldLezer(j).Veld("id", id).Fout();
  };
  if (kern::Fout f = vraag(ctx, "POST", fmt::format("/opdrachten/{}/opnieuw", nummer), nullptr, lees)) {
    return kern::Mis(f);
  }
  return id;
}

kern::Fout Client::MeldStand(const kern::Context& ctx, std::int64_t nummer, std::string_view stand,
                             std::string_view melding) const {
  Json lichaam{{"melding", std::string(melding)}, {"stand", std::string(stand)}};
  return vraag(ctx, "POST", fmt::format("/opdrachten/{}/stand", nummer), &lichaam, nullptr);
}

kern::Fout Client::Loskoppelen(const kern::Context& ctx) const {
  return vraag(ctx, "DELETE", "/koppeling", nullptr, nullptr);
}

kern::Uitkomst<std::string> Client::Downloads(const kern::Context& ctx) const {
  std::string adres;
  Lezer lees = [&adres](const Json& j) -> kern::Fout {
    if (!j.is_object()) return j.is_null() ? kern::Fout() : kern::Fout::Nieuw("een object verwacht");
    return kern::VeldLezer(j).Veld("downloads", adres).Fout();
  };
  if (kern::Fout f = vraag(ctx, "GET", "/update", nullptr, lees)) return kern::Mis(f);
  return adres;
}

kern::Uitkomst<Koppeling> Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                 const Apparaat& apparaat, const Opties& opties) {
  // The null key function makes koppen leave out Authorization, as there is no key before pairing.
  Client c(std::string(adres), nullptr, opties);
  Json lichaam{{"apparaat", NaarJson(apparaat)}, {"code", std::string(code)}};
  Koppeling k;
  if (kern::Fout f = c.vraag(ctx, "POST", "/koppelen", &lichaam, leesIn(k))) return kern::Mis(f);
  if (k.Sleutel.size() <= 2 || !k.Sleutel.starts_with(kSleutelVoorvoegsel) || k.Computer.ID == 0) {
    return kern::Mis(geenSleutel(201));
  }
  return k;
}

}  // namespace kavelo::motor
