// The live stream: the state as Server-Sent Events, once at the start, again
// after every burst of changes, and every heartbeat.
#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

// A burst of changes within this time gives one event.
constexpr std::chrono::milliseconds kSamen{120};
// How often a waiting stream looks whether the page is still there.
constexpr std::chrono::seconds kKijk{1};

struct Stroom {
  dienst::Abonnement abonnement;
  kern::Context ctx;
  std::chrono::milliseconds hartslag;
  kern::Tijdstip volgendeTik;
  bool begonnen = false;
};

}  // namespace

void Server::Binnen::Live(const httplib::Request& q, httplib::Response& r) {
  auto s = std::make_shared<Stroom>(Stroom{bron.Luister(), Ctx(), hartslag, {}, false});
  const int klant = q.remote_port;
  r.status = 200;
  // The provider lives as long as the response; dropping it ends the
  // subscription, on every way out.
  r.set_chunked_content_provider("text/event-stream", [this, s, klant](std::size_t, httplib::DataSink& sink) {
    auto stuur = [&] {
      std::string regel = "data: " + kern::SchrijfJson(dienst::NaarJson(bron.Toestand())) + "\n\n";
      return sink.write(regel.data(), regel.size());
    };
    if (!s->begonnen) {
      s->begonnen = true;
      s->volgendeTik = kern::Klok::now() + s->hartslag;
      return stuur();
    }
    for (;;) {
      const auto rest = std::max(kern::Duur::zero(), s->volgendeTik - kern::Klok::now());
      // Woken at least once a second to see whether the page went away.
      kern::Gewekt w = kern::WachtOp(s->ctx, std::min<kern::Duur>(rest, kKijk), {s->abonnement.Sein()});
      if (w.ContextKlaar()) return false;
      if (w.TijdOm()) {
        if (kern::Klok::now() < s->volgendeTik) {
          if (verbindingen.Weg(klant)) return false;
          continue;
        }
        // The ticker keeps its beat; a late tick does not pile up.
        s->volgendeTik += s->hartslag;
        if (s->volgendeTik < kern::Klok::now()) s->volgendeTik = kern::Klok::now() + s->hartslag;
        return stuur();
      }
      if (!s->ctx.Slaap(kSamen)) return false;
      if (kern::Sein* sein = s->abonnement.Sein()) sein->Neem();
      return stuur();
    }
  });
}

}  // namespace kavelo::scherm
