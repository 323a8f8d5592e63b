// The live stream: the state as Server-Sent Events, once at the start, again
// after every burst of changes, and every heartbeat.
#include "scherm/binnen.h"

namespace kavelo::scherm {
namespace {

// A burst of changes within this time gives one event.
constexpr std::chrono::milliseconds kSamen{120};
// How often a waiting stream looks whether the page is still there.
constexpr std::chrono::seconds kKijk{1};

// A place among the kMaxStromen, given back when the stream ends.
class Plaats {
 public:
  explicit Plaats(Server::Binnen& b) : b_(b) {}
  ~Plaats() { b_.LaatStroom(); }
  Plaats(const Plaats&) = delete;
  Plaats& operator=(const Plaats&) = delete;

 private:
  Server::Binnen& b_;
};

struct Stroom {
  explicit Stroom(Server::Binnen& b) : plaats(b), abonnement(b.bron.Luister()), ctx(b.Ctx()), hartslag(b.hartslag) {}

  Plaats plaats;
  dienst::Abonnement abonnement;
  const kern::Context ctx;
  const std::chrono::milliseconds hartslag;
  kern::Tijdstip volgendeTik;
  bool begonnen = false;
};

}  // namespace

void Server::Binnen::Live(const httplib::Request& q, httplib::Response& r) {
  // Each stream holds a thread for as long as it is open: beyond the
  // bound the page is told to come back later (it does, waiting longer
  // each time), so the other threads stay free for files and commands.
  if (!NeemStroom()) {
    r.set_header("Retry-After", "5");
    Tekst(r, 503, "te veel vensters open");
    return;
  }
  auto s = std::make_shared<Stroom>(*this);
  const int klant = q.remote_port;
  r.status = 200;
  // The provider lives as long as the response; dropping it ends the
  // subscription, on every way out.
  r.set_chunked_content_provider("text/event-stream", [this, s, klant](std::size_t, httplib::DataSink& sink) {
    auto stuur = [&] {
      std::string regel = "data: " + dienst::JsonTekst(bron.Toestand()) + "\n\n";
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
