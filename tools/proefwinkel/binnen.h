// Inside the test shop: its state under one lock, the HTTP server, and the
// handlers of the API and of the admin interface.
//
// Lock: `mu` guards every field below it. Handlers take it for their whole
// work except while they sleep (a long poll or a fault's delay waits on
// `wp`, which releases it). Nothing under `mu` does network or file work;
// the answer is written by the server after the handler returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "kern/json.h"
#include "kern/slot.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo::proefwinkel {

using Klok = std::chrono::steady_clock;

// Where a request goes: the endpoint, the job number in the path, and the
// method the endpoint takes.
struct Route {
  Eindpunt eindpunt = Eindpunt::Onbekend;
  std::int64_t id = 0;
  bool metNummer = false;
  bool nummerGoed = true;  // the number in the path is a positive number
  std::string methode;
};

// The route of a path below the API's base path ("/koppelen", "/opdrachten/7/stand").
Route RouteVan(std::string_view pad);

// Who called: the computer behind a valid key.
struct Beller {
  std::int64_t computer = 0;
  std::string sleutel;
};

struct Proefwinkel::Binnen {
  explicit Binnen(Opties o);

  // ---- constant after construction ----
  const Opties opties;

  // ---- server; touched by Start and Stop only ----
  httplib::Server server;
  std::thread draad;
  int poort = 0;
  bool gestart = false;

  mutable kern::Slot mu;
  // Woken on every change: long polls, delays and WachtTot wait on it.
  mutable kern::Wachtpunt wp;

  struct CodeStaat {
    kern::Tijd geldigTot;
    bool gebruikt = false;
  };
  struct SleutelStaat {
    Sleutel s;
    std::string reden;  // the 401 code once it is revoked
  };
  struct OpdrachtStaat {
    Opdracht o;
    std::optional<std::string> inhoud;
    bool afgeleverd = false;
    Klok::time_point aangebodenOp;
    std::uint64_t volgorde = 0;  // place in the queue; a new offer goes to the back
  };
  struct InMorvan {
    std::int64_t id = 0;
    std::string naam;  // empty: the name the program reported
  };
  struct StoringStaat {
    int id = 0;
    Storing s;
    int over = 0;  // below 0: no end
  };

  bool stoppen KERN_BEWAAKT_DOOR(mu) = false;
  std::uint64_t generatie KERN_BEWAAKT_DOOR(mu) = 0;  // bumped on every change
  bool moduleAan KERN_BEWAAKT_DOOR(mu) = true;
  bool alKlaarNaEinde KERN_BEWAAKT_DOOR(mu) = false;
  std::string winkelNaam KERN_BEWAAKT_DOOR(mu);
  std::string downloads KERN_BEWAAKT_DOOR(mu);
  std::map<std::string, std::string> bestanden KERN_BEWAAKT_DOOR(mu);
  std::map<std::string, CodeStaat> codes KERN_BEWAAKT_DOOR(mu);
  std::deque<kern::Tijd> fouteCodes KERN_BEWAAKT_DOOR(mu);
  std::map<std::int64_t, Computer> computers KERN_BEWAAKT_DOOR(mu);
  std::int64_t volgendeComputer KERN_BEWAAKT_DOOR(mu) = 1001;
  std::int64_t laatsteComputer KERN_BEWAAKT_DOOR(mu) = 0;
  std::map<std::string, SleutelStaat> sleutels KERN_BEWAAKT_DOOR(mu);
  std::vector<PrinterMelding> meldingen KERN_BEWAAKT_DOOR(mu);
  // Per computer: printer key -> the shop's record of that printer.
  std::map<std::int64_t, std::map<std::string, InMorvan>> inMorvan KERN_BEWAAKT_DOOR(mu);
  // Printer key -> the shop's name for it on every computer.
  std::map<std::string, std::string> overalNaam KERN_BEWAAKT_DOOR(mu);
  std::int64_t volgendePrinter KERN_BEWAAKT_DOOR(mu) = 1;
  std::map<std::int64_t, OpdrachtStaat> opdrachten KERN_BEWAAKT_DOOR(mu);
  std::int64_t volgendeOpdracht KERN_BEWAAKT_DOOR(mu) = 1;
  std::uint64_t volgorde KERN_BEWAAKT_DOOR(mu) = 0;
  std::vector<StoringStaat> storingen KERN_BEWAAKT_DOOR(mu);
  int volgendeStoring KERN_BEWAAKT_DOOR(mu) = 1;
  std::mt19937_64 dobbel KERN_BEWAAKT_DOOR(mu);
  std::mt19937_64 sleutelBron KERN_BEWAAKT_DOOR(mu);
  std::deque<Verzoek> verzoeken KERN_BEWAAKT_DOOR(mu);
  int wachtend KERN_BEWAAKT_DOOR(mu) = 0;                  // long polls held open
  std::int64_t gepold KERN_BEWAAKT_DOOR(mu) = 0;           // long polls accepted so far
  int bezig KERN_BEWAAKT_DOOR(mu) = 0;                     // API requests being handled
  std::map<Eindpunt, int> bezigMet KERN_BEWAAKT_DOOR(mu);  // the same, per endpoint

  // ---- helpers; the ones marked REQUIRES run under mu ----

  kern::Tijd Nu() const;
  // Something changed: bump the generation and wake every waiter.
  void Veranderd() KERN_VEREIST(mu);
  // Sleeps for d or until the shop stops; releases mu meanwhile.
  void Slaap(kern::OpSlot& vast, std::chrono::milliseconds d) KERN_VEREIST(mu);
  // A random text of n hex digits.
  std::string Willekeurig(int n) KERN_VEREIST(mu);
  std::string Basis() const;

  // The whole API: faults, checks, the endpoint's work, the record.
  void Api(const httplib::Request& q, httplib::Response& r);
  void ApiBinnen(const httplib::Request& q, httplib::Response& r);
  // The checks and the work of one endpoint, without faults and record.
  void Behandel(const Route& route, const httplib::Request& q, httplib::Response& r);
  std::optional<Storing> KiesStoring(const Route& route);
  void Registreer(Eindpunt e, const httplib::Request& q, int status);

  // The endpoints; each runs under mu and fills the answer.
  void Koppelen(kern::OpSlot& vast, const kern::Json& j, httplib::Response& r) KERN_VEREIST(mu);
  void Vernieuw(const Beller& b, httplib::Response& r) KERN_VEREIST(mu);
  void MeldPrinters(const Beller& b, const kern::Json& j, httplib::Response& r) KERN_VEREIST(mu);
  void ZetNaam(const Beller& b, const kern::Json& j, httplib::Response& r) KERN_VEREIST(mu);
  void Aanbod(kern::OpSlot& vast, const Beller& b, int wacht, httplib::Response& r) KERN_VEREIST(mu);
  void Inhoud(const Beller& b, std::int64_t id, httplib::Response& r) KERN_VEREIST(mu);
  void Opnieuw(const Beller& b, std::int64_t id, httplib::Response& r) KERN_VEREIST(mu);
  void MeldStand(const Beller& b, std::int64_t id, const kern::Json& j, httplib::Response& r) KERN_VEREIST(mu);
  void Loskoppelen(const Beller& b, httplib::Response& r) KERN_VEREIST(mu);
  void Update(httplib::Response& r) KERN_VEREIST(mu);

  // The caller's key; fills a 401 answer when there is no valid one.
  std::optional<Beller> KenSleutel(const httplib::Request& q, httplib::Response& r) KERN_VEREIST(mu);
  // Jobs of a computer that the next poll answer offers, in queue order.
  std::vector<OpdrachtStaat*> TeBieden(std::int64_t computer, Klok::time_point nu) KERN_VEREIST(mu);
  // When a job of the computer is next due to be offered again.
  std::optional<Klok::time_point> VolgendeHerbieding(std::int64_t computer) KERN_VEREIST(mu);
  // A job of this computer that the shop knows, or nullptr.
  OpdrachtStaat* JobVan(const Beller& b, std::int64_t id) KERN_VEREIST(mu);
  std::int64_t VoegOpdrachtToe(NieuweOpdracht o, std::int64_t computer) KERN_VEREIST(mu);

  // The admin interface over HTTP, under /beheer/.
  void Beheer(Proefwinkel& baas, const httplib::Request& q, httplib::Response& r);
};

// ---- answers (antwoord.cpp) ----

// A JSON answer with the API's content type.
void ZetJson(httplib::Response& r, int status, const kern::Json& j);
// An error answer {"fout": {...}}.
void ZetFout(httplib::Response& r, int status, std::string_view code, std::string_view bericht, bool tijdelijk = false,
             const std::map<std::string, std::string>& velden = {});
kern::Json OpdrachtJson(const Opdracht& o);

}  // namespace kavelo::proefwinkel
