// The search on Linux: Avahi's client library over the system bus, with its
// simple poll pumped on the calling thread.
//
// Browsing runs on every interface; "only this computer" keeps the services
// that Avahi marks as announced by this host (AVAHI_LOOKUP_RESULT_LOCAL).
// Resolving asks for host, port and TXT only; the addresses come from record
// browsers for the host's A and AAAA records, which report every address of
// the host rather than one.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/defs.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "bonjour/natief.h"

namespace kavelo::bonjour {
namespace {

constexpr std::uint16_t kKlasseIN = 1;  // DNS class IN
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAAAA = 28;

struct PollWeg {
  void operator()(AvahiSimplePoll* p) const { avahi_simple_poll_free(p); }
};
struct ClientWeg {
  void operator()(AvahiClient* c) const { avahi_client_free(c); }
};
struct BladeraarWeg {
  void operator()(AvahiServiceBrowser* b) const { avahi_service_browser_free(b); }
};
struct OplosserWeg {
  void operator()(AvahiServiceResolver* r) const { avahi_service_resolver_free(r); }
};
struct RecordWeg {
  void operator()(AvahiRecordBrowser* b) const { avahi_record_browser_free(b); }
};

// What the callbacks of one search share. Lives on the searching thread's
// stack; every callback runs on that thread, inside the poll.
struct Staat {
  Verzameling& v;
  bool clientWeg = false;  // the daemon went away
  int clientFout = 0;
  int open = 0;  // lookups of the current phase that still run
};

// The user data of one lookup: the search and the record it is for.
struct Vraag {
  Staat* staat = nullptr;
  std::size_t record = 0;
  bool levend = true;

  void mislukt() {
    if (!levend) return;
    levend = false;
    --staat->open;
  }
};

void opClient(AvahiClient* c, AvahiClientState s, void* u) {
  auto* staat = static_cast<Staat*>(u);
  if (s == AVAHI_CLIENT_FAILURE) {
    staat->clientWeg = true;
    staat->clientFout = avahi_client_errno(c);
  }
}

void opDienst(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent e, const char* naam,
              const char* soort, const char* domein, AvahiLookupResultFlags vlaggen, void* u) {
  auto* vraag = static_cast<Vraag*>(u);
  if (e == AVAHI_BROWSER_FAILURE) {
    vraag->mislukt();
  } else if (e == AVAHI_BROWSER_NEW && naam && soort && domein) {
    vraag->staat->v.Gezien(naam, soort, domein, iface, proto, true, (vlaggen & AVAHI_LOOKUP_RESULT_LOCAL) != 0);
  }
}

void opOpgelost(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent e, const char*, const char*,
                const char*, const char* host, const AvahiAddress*, std::uint16_t poort, AvahiStringList* txt,
                AvahiLookupResultFlags, void* u) {
  auto* vraag = static_cast<Vraag*>(u);
  if (e != AVAHI_RESOLVER_FOUND) {
    vraag->staat->v.Opgelost(vraag->record, false, {}, 0, {});
    return;
  }
  // Avahi writes the strings in wire form, but cuts the last one that does
  // not fit and writes the cut length with it: a half string would pass for
  // a whole one. Room for one whole string (at most 255 bytes and its
  // length) past the bound, then the raw bytes cut at the bound, so that the
  // string crossing it is dropped by its length like any cut TXT record.
  std::array<char, kTXTBreedte + 256> data{};
  const std::size_t n = txt ? avahi_string_list_serialize(txt, data.data(), data.size()) : 0;
  vraag->staat->v.Opgelost(vraag->record, true, host ? host : "", poort,
                           std::string_view(data.data(), std::min(n, kTXTBreedte)));
}

void opRecord(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent e, const char*, std::uint16_t klasse,
              std::uint16_t type, const void* rdata, std::size_t grootte, AvahiLookupResultFlags, void* u) {
  auto* vraag = static_cast<Vraag*>(u);
  if (e == AVAHI_BROWSER_FAILURE) {
    vraag->mislukt();
    return;
  }
  if (e != AVAHI_BROWSER_NEW || klasse != kKlasseIN || !rdata) return;
  if ((type == kTypeA && grootte == 4) || (type == kTypeAAAA && grootte == 16)) {
    vraag->staat->v.Adres(vraag->record, std::span(static_cast<const std::uint8_t*>(rdata), grootte));
  }
}

// Runs the poll for at most budget: until klaar() holds, no lookup of the
// phase is left, the daemon goes away, or the context ends.
void pomp(AvahiSimplePoll* poll, const kern::Context& ctx, const Staat& staat, kern::Duur budget,
          const std::function<bool()>& klaar) {
  const kern::Tijdstip tot = kern::Klok::now() + budget;
  while (true) {
    if (klaar && klaar()) return;
    if (staat.open <= 0 || staat.clientWeg || ctx.Klaar()) return;
    const kern::Duur rest = tot - kern::Klok::now();
    if (rest <= kern::Duur::zero()) return;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(rest).count();
    if (avahi_simple_poll_iterate(poll, static_cast<int>(ms)) != 0) return;
  }
}

kern::Fout antwoordtNiet(int code) {
  return kern::Foutf("de Bonjour-dienst van de computer antwoordt niet ({})", code);
}

}  // namespace

kern::Fout zoekNatief(const kern::Context& ctx, const Tijden& tijden, Verzameling& v) {
  std::unique_ptr<AvahiSimplePoll, PollWeg> poll(avahi_simple_poll_new());
  if (!poll) return kern::Fout::Nieuw("geen geheugen voor het zoeken");
  // Wakes the poll when the context ends; dropped before the poll is freed.
  kern::Haak haak = ctx.BijEinde([p = poll.get()] { avahi_simple_poll_wakeup(p); });

  Staat staat{v};
  int fout = 0;
  std::unique_ptr<AvahiClient, ClientWeg> client(
      avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), opClient, &staat, &fout));
  if (!client) return FoutNietHier();

  // Browse: both types, always the full time.
  constexpr std::array soorten{kIPP, kRuw};
  std::array<Vraag, soorten.size()> bladerVragen;
  std::vector<std::unique_ptr<AvahiServiceBrowser, BladeraarWeg>> bladeraars;
  int laatsteFout = 0;
  for (std::size_t i = 0; i < soorten.size(); ++i) {
    bladerVragen[i].staat = &staat;
    const std::string soort(soorten[i]);
    AvahiServiceBrowser* b = avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, soort.c_str(),
                                                       "local", AvahiLookupFlags(0), opDienst, &bladerVragen[i]);
    if (!b) {
      laatsteFout = avahi_client_errno(client.get());
      continue;
    }
    bladeraars.emplace_back(b);
    ++staat.open;
  }
  if (bladeraars.empty()) return antwoordtNiet(laatsteFout);
  pomp(poll.get(), ctx, staat, tijden.Bladeren, {});
  bladeraars.clear();
  if (staat.clientWeg) return antwoordtNiet(staat.clientFout);

  // Resolve: host, port and TXT of each service, until all have answered.
  auto& records = v.Records();
  std::vector<Vraag> vragen(records.size());
  std::vector<std::unique_ptr<AvahiServiceResolver, OplosserWeg>> oplossers;
  staat.open = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    vragen[i] = {&staat, i};
    const Ruw& r = records[i];
    AvahiServiceResolver* o =
        avahi_service_resolver_new(client.get(), r.iface, r.proto, r.naam.c_str(), r.soort.c_str(), r.domein.c_str(),
                                   AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS, opOpgelost, &vragen[i]);
    if (!o) {
      v.Opgelost(i, false, {}, 0, {});
      continue;
    }
    oplossers.emplace_back(o);
    ++staat.open;
  }
  pomp(poll.get(), ctx, staat, tijden.Oplossen, [&] { return v.AllesOpgelost(); });
  oplossers.clear();

  // Addresses: the A and AAAA records of every host, until each has IPv4.
  constexpr std::array types{kTypeA, kTypeAAAA};
  std::vector<Vraag> adresVragen(records.size() * types.size());
  std::vector<std::unique_ptr<AvahiRecordBrowser, RecordWeg>> zoekers;
  staat.open = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Ruw& r = records[i];
    if (r.host.empty()) continue;
    for (std::size_t t = 0; t < types.size(); ++t) {
      Vraag& vraag = adresVragen[i * types.size() + t];
      vraag = {&staat, i};
      AvahiRecordBrowser* z = avahi_record_browser_new(client.get(), r.iface, AVAHI_PROTO_UNSPEC, r.host.c_str(),
                                                       kKlasseIN, types[t], AvahiLookupFlags(0), opRecord, &vraag);
      if (!z) continue;
      zoekers.emplace_back(z);
      ++staat.open;
    }
  }
  pomp(poll.get(), ctx, staat, tijden.Adressen, [&] { return v.AllesMetIPv4(); });
  zoekers.clear();
  return {};
}

}  // namespace kavelo::bonjour
