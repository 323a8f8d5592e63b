// The HTTP of IPP, on libcurl: one POST per request, connections kept for
// the next request to the same host, answers read up to a bound.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "ipp/intern/url.h"
#include "ipp/ipp.h"
#include "overdracht/overdracht.h"

namespace kavelo::ipp {

namespace {

// The most answer bytes read: an IPP answer of a printer or the print
// system is far smaller, a larger one is not taken in.
constexpr std::size_t kMaxAntwoord = 8u << 20;
// Of an answer that is not HTTP 200 only the start is kept (and ignored).
constexpr std::size_t kMaxFoutAntwoord = 64u << 10;

// The request body: the encoded message, then the document.
//
// gegeven counts every byte this callback handed to curl. curl takes the
// body from here and from nowhere else, and only once the connection
// stands, so what reached the server is at most what was handed over: when
// gegeven is 0 the server has not one byte of the IPP message, whatever
// else happened on the connection (a kept one that was closed, a header
// that went out). That is the one proof that a request never reached the
// printer; curl's connect time is none, since it is also 0 for a kept
// connection that carried the whole request.
//
// There is no seek callback on purpose: curl cannot rewind this body, so
// it can never send a request a second time on its own (after a kept
// connection died under it, say); it fails the transfer instead.
struct Zender {
  std::string_view delen[2];
  std::size_t deel = 0;
  std::size_t gegeven = 0;
  static std::size_t lees(char* buf, std::size_t grootte, std::size_t aantal, void* bron) {
    auto* z = static_cast<Zender*>(bron);
    const std::size_t ruimte = grootte * aantal;
    std::size_t gedaan = 0;
    while (gedaan < ruimte && z->deel < 2) {
      std::string_view& d = z->delen[z->deel];
      const std::size_t k = std::min(ruimte - gedaan, d.size());
      if (k > 0) std::memcpy(buf + gedaan, d.data(), k);
      d.remove_prefix(k);
      gedaan += k;
      if (d.empty()) ++z->deel;
    }
    z->gegeven += gedaan;
    return gedaan;
  }
};

// The answer: its status line and its body up to the bound.
struct Ontvanger {
  CURL* easy = nullptr;
  std::string status;  // "404 Not Found", of the last status line
  std::string lichaam;
  bool teGroot = false;
  static std::size_t kop(char* data, std::size_t grootte, std::size_t aantal, void* doel) {
    auto* o = static_cast<Ontvanger*>(doel);
    const std::size_t n = grootte * aantal;
    std::string_view regel(data, n);
    if (regel.starts_with("HTTP/")) {
      const std::size_t spatie = regel.find(' ');
      std::string_view rest = spatie == std::string_view::npos ? std::string_view() : regel.substr(spatie + 1);
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
      o->status = rest;
    }
    return n;
  }
  static std::size_t schrijf(char* data, std::size_t grootte, std::size_t aantal, void* doel) {
    auto* o = static_cast<Ontvanger*>(doel);
    const std::size_t n = grootte * aantal;
    long code = 0;
    curl_easy_getinfo(o->easy, CURLINFO_RESPONSE_CODE, &code);
    const std::size_t grens = code == 200 ? kMaxAntwoord : kMaxFoutAntwoord;
    if (n > grens - o->lichaam.size()) {
      o->teGroot = true;
      return 0;  // stops the transfer: the rest is never read
    }
    o->lichaam.append(data, n);
    return n;
  }
};

// "404 Not Found" also when the server sent no reason phrase.
std::string statusTekst(long code, const std::string& regel) {
  if (!regel.empty() && regel.find(' ') != std::string::npos) return regel;
  const std::string_view reden = overdracht::RedenVan(static_cast<int>(code));
  return reden.empty() ? std::to_string(code) : fmt::format("{} {}", code, reden);
}

}  // namespace

struct Klant::Deling : overdracht::Deling {};

// One transfer handle that keeps one open connection between requests, and
// what that connection goes to.
struct Klant::Handvat : overdracht::Handvat {
  std::string doel;        // scheme, host, port and socket
  kern::Tijdstip sinds{};  // idle since
  Handvat() : overdracht::Handvat(1) {}
};

Klant::Klant(Opties opties) : opties_(std::move(opties)) {
  deling_ = std::make_unique<Deling>();
}

Klant::~Klant() {
  {
    kern::OpSlot vast(mu_);
    stop_ = true;
  }
  wek_.SeinAlle();
  taken_.Sluit();
  taken_.Wacht();
  std::vector<std::unique_ptr<Handvat>> weg;
  {
    kern::OpSlot vast(mu_);
    weg.swap(vrij_);
  }
}

Klant& Klant::Gedeeld() {
  static Klant gedeeld;
  return gedeeld;
}

std::size_t Klant::Vrij() const {
  kern::OpSlot vast(mu_);
  return vrij_.size();
}

std::unique_ptr<Klant::Handvat> Klant::neem(const std::string& doel) const {
  {
    kern::OpSlot vast(mu_);
    // The most recently used handle first: its connection is the freshest.
    for (auto it = vrij_.rbegin(); it != vrij_.rend(); ++it) {
      if ((*it)->doel == doel) {
        auto h = std::move(*it);
        vrij_.erase(std::next(it).base());
        return h;
      }
    }
  }
  auto h = std::make_unique<Handvat>();
  h->doel = doel;
  return h;
}

void Klant::geefTerug(std::unique_ptr<Handvat> h) const {
  std::unique_ptr<Handvat> teVeel;  // closed outside the lock
  bool start = false;
  {
    kern::OpSlot vast(mu_);
    if (stop_) return;
    h->sinds = kern::Klok::now();
    std::size_t zelfde = 0;
    for (const auto& v : vrij_) zelfde += v->doel == h->doel;
    if (zelfde >= opties_.MaxVrijPerHost) {
      // Drop the oldest idle connection to this host.
      auto oudste = std::find_if(vrij_.begin(), vrij_.end(), [&](const auto& v) { return v->doel == h->doel; });
      if (oudste != vrij_.end()) {
        teVeel = std::move(*oudste);
        vrij_.erase(oudste);
      }
    }
    if (opties_.MaxVrijPerHost > 0) {
      vrij_.push_back(std::move(h));
    } else {
      teVeel = std::move(h);
    }
    if (!vrij_.empty() && !opruimer_) opruimer_ = start = true;
  }
  if (start && !taken_.Start([this] { ruimOp(); })) {
    kern::OpSlot vast(mu_);
    opruimer_ = false;
  }
}

void Klant::ruimOp() const {
  for (;;) {
    std::vector<std::unique_ptr<Handvat>> oud;
    {
      kern::OpSlot vast(mu_);
      const auto nu = kern::Klok::now();
      // vrij_ is in the order the handles were returned: oldest first.
      while (!vrij_.empty() && nu - vrij_.front()->sinds >= opties_.MaxVrij) {
        oud.push_back(std::move(vrij_.front()));
        vrij_.erase(vrij_.begin());
      }
      if (oud.empty()) {
        if (vrij_.empty() || stop_) {
          opruimer_ = false;
          return;
        }
        const kern::Tijdstip tot = vrij_.front()->sinds + opties_.MaxVrij;
        wek_.WachtTot(vast, tot, [&]() KERN_VEREIST(mu_) { return stop_; });
        continue;
      }
    }
    // `oud` closes its connections here, without the lock.
  }
}

kern::Uitkomst<Bericht> Klant::Vraag(const kern::Context& ctx, std::string_view adres, const Bericht& bericht,
                                     std::optional<std::string_view> document) const {
  auto http = httpAdres(adres);
  if (!http) return kern::Mis(http.error());
  const auto url = detail::ontleed(*http);  // parses: httpAdres made it
  if (!url) return kern::Mis(kern::Foutf("{} is geen ipp-adres", adres));

  // The way to the server: a socket named in the address, the print
  // system's local socket, or TCP.
  std::optional<std::string> socket = detail::socketInHost(*url);
  std::string curlUrl = *http;
  if (socket) {
    curlUrl = fmt::format("{}://localhost{}", url->schema, url->pad);
  } else {
    socket = kies(url->host, url->poort, opties_.Sockets.empty() ? LokaleSockets() : opties_.Sockets);
  }
  const std::string methode = fmt::format("Post \"{}\"", *http);
  const auto mislukt = [&](const kern::Fout& oorzaak) {
    return kern::Fout::Omhul(fmt::format("{}: {}", methode, oorzaak.Tekst()), oorzaak);
  };
  if (ctx.Klaar()) {
    return kern::Mis(
        kern::Fout::Van(NietVerbonden(fmt::format("{}: {}", methode, ctx.Oorzaak().Tekst())), ctx.Oorzaak()));
  }

  auto bytes = Codeer(bericht);
  if (!bytes) return kern::Mis(bytes.error());

  const std::string doel = fmt::format("{}://{}|{}", url->schema, url->hostPoort(), socket.value_or(""));
  std::unique_ptr<Handvat> h = neem(doel);
  if (!h->Goed()) return kern::Mis(mislukt(kern::Fout::Nieuw("curl kan geen verbinding maken")));
  CURL* e = h->Easy();
  curl_easy_reset(e);  // keeps the open connection

  overdracht::Foutbuffer foutTekst{};
  Zender zender{{*bytes, document.value_or(std::string_view())}};
  Ontvanger ontvanger{.easy = e};
  overdracht::Koppen koppen;
  koppen.Voeg("Content-Type: application/ipp");
  koppen.Voeg("Expect:");
  const std::size_t lengte = bytes->size() + (document ? document->size() : 0);

  curl_easy_setopt(e, CURLOPT_URL, curlUrl.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                   static_cast<long>(std::chrono::ceil<std::chrono::seconds>(opties_.MaxVrij).count()));
  curl_easy_setopt(e, CURLOPT_SHARE, deling_->Share());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, foutTekst.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, koppen.Lijst());
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(lengte));
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &Zender::lees);
  curl_easy_setopt(e, CURLOPT_READDATA, &zender);
  // A kept connection may have been closed by the printer a moment ago; a
  // request written into it is lost without telling whether the printer
  // read it. A Print-Job, the one operation here that does something at the
  // printer, therefore opens a connection of its own, on which a break
  // means what it says.
  if (bericht.Code == kPrintJob) curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Ontvanger::kop);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ontvanger);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Ontvanger::schrijf);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ontvanger);
  if (socket) curl_easy_setopt(e, CURLOPT_UNIX_SOCKET_PATH, socket->c_str());
  if (url->schema == "https" || url->schema == "ipps") {
    // Printers present self-signed certificates; nothing better can be
    // checked against them.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  const std::optional<kern::Duur> rest = overdracht::ZetTijdslimiet(e, ctx);
  const kern::Uitkomst<overdracht::Afloop> afloop = h->Draai(ctx);
  if (!afloop) return kern::Mis(mislukt(afloop.error()));
  const CURLcode uitkomst = afloop->code;

  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  long osFout = 0;
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osFout);
  // The handle goes back to the pool: nothing may point into this frame.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
  geefTerug(std::move(h));

  const std::string waar = socket ? fmt::format("unix {}", *socket) : fmt::format("tcp {}", url->hostPoort());
  // Nothing of the message went out and nothing came back: the request
  // never reached the server (see Zender).
  const bool nietsWeg = zender.gegeven == 0 && code == 0;
  const bool heel = zender.gegeven >= lengte;
  const auto onbeantwoord = [&](const kern::Fout& oorzaak) {
    return kern::Fout::Van(Onbeantwoord(fmt::format("{}: {}", methode, oorzaak.Tekst()), heel), oorzaak);
  };
  if (afloop->afgebroken) {
    kern::Fout oorzaak = ctx.Oorzaak();
    if (nietsWeg) {
      // A deadline that passes before the connection is made is a failed
      // connect, as when the printer is switched off.
      const std::string tekst = oorzaak.Is(kern::FoutVerlopen())
                                    ? fmt::format("{}: dial {}: i/o timeout", methode, waar)
                                    : fmt::format("{}: {}", methode, oorzaak.Tekst());
      return kern::Mis(kern::Fout::Van(NietVerbonden(tekst), oorzaak));
    }
    return kern::Mis(onbeantwoord(oorzaak));
  }
  if (uitkomst == CURLE_WRITE_ERROR && ontvanger.teGroot && code == 200) {
    return kern::Mis(kern::Fout::Van(Onleesbaar(
        fmt::format("het antwoord van {} klopt niet: het antwoord is groter dan {} MiB", adres, kMaxAntwoord >> 20))));
  }
  if (uitkomst != CURLE_OK && !(uitkomst == CURLE_WRITE_ERROR && ontvanger.teGroot)) {
    if (nietsWeg) {
      std::string reden;
      if (uitkomst == CURLE_COULDNT_RESOLVE_HOST) {
        reden = fmt::format("dial tcp: lookup {}: no such host", url->host);
      } else if (uitkomst == CURLE_OPERATION_TIMEDOUT) {
        reden = fmt::format("dial {}: i/o timeout", waar);
      } else if (uitkomst == CURLE_COULDNT_CONNECT && osFout != 0) {
        reden = fmt::format("dial {}: connect: {}", waar, kern::SysteemReden(static_cast<int>(osFout)));
      } else {
        reden = fmt::format("dial {}: {}", waar, overdracht::FoutTekst(uitkomst, foutTekst));
      }
      return kern::Mis(kern::Fout::Van(NietVerbonden(fmt::format("{}: {}", methode, reden))));
    }
    if (uitkomst == CURLE_OPERATION_TIMEDOUT && rest) return kern::Mis(onbeantwoord(kern::FoutVerlopen()));
    return kern::Mis(onbeantwoord(kern::Fout::Nieuw(overdracht::FoutTekst(uitkomst, foutTekst))));
  }
  if (code != 200) return kern::Mis(kern::Fout::Van(HTTPFout(std::string(adres), statusTekst(code, ontvanger.status))));

  auto antwoord = Decodeer(ontvanger.lichaam);
  if (!antwoord) {
    return kern::Mis(
        kern::Fout::Van(Onleesbaar(fmt::format("het antwoord van {} klopt niet: {}", adres, antwoord.error().Tekst())),
                        antwoord.error()));
  }
  if (antwoord->Code >= 0x0100) {
    return kern::Mis(kern::Fout::Van(Fout(antwoord->Code, Tekst(antwoord->Eerste(Tag::Operatie), "status-message"))));
  }
  return antwoord;
}

kern::Uitkomst<Bericht> Vraag(const kern::Context& ctx, std::string_view adres, const Bericht& bericht,
                              std::optional<std::string_view> document) {
  return Klant::Gedeeld().Vraag(ctx, adres, bericht, document);
}

}  // namespace kavelo::ipp
