// The live stream: the state as Server-Sent Events, once at the start, again
// after every burst of changes, and every heartbeat.
#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

// A burst of changes within this time gives one event.
constexpr std::chrono::milliseconds kSamen{120};

struct Stroom {
  dienst::Abonnement abonnement;
  kern::Context ctx;
  std::chrono::milliseconds hartslag;
  kern::Tijdstip volgendeTik;
  bool begonnen = false;
};

}  // namespace

void Server::Binnen::Live(httplib::Response& r) {
  auto s = std::make_shared<Stroom>(Stroom{bron.Luister(), Ctx(), hartslag, {}, false});
  r.status = 200;
  // The provider lives as long as the response; dropping it ends the
  // subscription, on every way out.
  r.set_chunked_content_provider("text/event-stream", [this, s](std::size_t, httplib::DataSink& sink) {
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
      kern::Gewekt w = kern::WachtOp(s->ctx, rest, {s->abonnement.Sein()});
      if (w.ContextKlaar()) return false;
      if (w.TijdOm()) {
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
