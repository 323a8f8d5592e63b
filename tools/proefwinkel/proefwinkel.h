// A test shop: the shop side of the kavelo API, over real HTTP on loopback.
//
// Tests of the shop client, the job queue and the whole program run against
// this server instead of a real Morvan shop. It behaves like a strict shop:
// every request is checked (method, path, the kavelo headers, the key, the
// content type, the JSON fields) and refused in the API's error form when it
// is wrong, so that a client fault shows up as a failure and not as a shop
// that agrees with everything.
//
//   proefwinkel::Proefwinkel winkel;
//   if (auto f = winkel.Start()) ...;                 // 127.0.0.1, a free port
//   auto code = winkel.MaakCode();                    // one-time pairing code
//   ... the program pairs with winkel.Adres() and code.code ...
//   winkel.ZetInRij({.printer = "cups:Zebra", .formaat = "zpl", .inhoud = "^XA^XZ"});
//   winkel.WachtTot(5s, [&] { return !winkel.Standen(1).empty(); });
//
// What the shop does:
// - Pairing codes work once and expire. A pairing makes a computer and a key
//   with the prefix "kv_"; keys expire, can be renewed (the old one keeps
//   working for a while) and can be revoked.
// - Jobs are queued per computer and offered by a long poll that answers as
//   soon as a job arrives (or when the wait the client asked for is over).
//   A job is offered once; it is offered again when the shop heard nothing
//   about it for `herbieden`, or when a test asks for it (BiedAan).
// - State reports are kept per job in order. With `alKlaarNaEinde`, a report
//   after a final state ("geprint", "fout") is answered 409 "al_klaar".
// - Faults can be switched on per endpoint: any status with any body and a
//   "Retry-After", delays, broken JSON, dropped connections, a cut-off body;
//   each a number of times or with a probability.
//
// Thread safety: every member function may be called from any thread while
// the server handles requests on its own threads. One lock guards all state.
// Start and Stop are called by the owner only, not concurrently.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kern/fout.h"
#include "kern/tijd.h"

namespace kavelo::proefwinkel {

// The prefix the shop puts on every key it issues.
inline constexpr std::string_view kSleutelVoorvoegsel = "kv_";
// Base path of the API on the shop's address.
inline constexpr std::string_view kBasisPad = "/api/v1/kavelo";

// The endpoints of the API. Alle matches every endpoint (faults only).
enum class Eindpunt {
  Koppelen,
  Sleutel,
  Printers,
  Computer,
  Opdrachten,
  Inhoud,
  Opnieuw,
  Stand,
  Koppeling,
  Update,
  Onbekend,
  Alle
};

// "koppelen", "sleutel", "printers", "computer", "opdrachten", "inhoud",
// "opnieuw", "stand", "koppeling", "update", "onbekend", "alle".
std::string_view NaamVan(Eindpunt e);
std::optional<Eindpunt> EindpuntVan(std::string_view naam);

struct Opties {
  std::string host = "127.0.0.1";
  int poort = 0;  // 0: a free port
  std::string winkelNaam = "Proefwinkel";
  std::chrono::seconds codeGeldig{600};
  std::chrono::seconds sleutelGeldig{std::chrono::hours(24 * 90)};
  // How long the old key keeps working after a renewal.
  std::chrono::seconds oudeSleutelGeldig{std::chrono::hours(24)};
  // A job that was offered and never got a state report is offered again
  // after this time (an answer can get lost on the way); zero: never.
  std::chrono::milliseconds herbieden{std::chrono::minutes(2)};
  // Longest long poll the shop accepts, in seconds.
  int maxWacht = 120;
  // A state report after a final state is answered 409 "al_klaar".
  bool alKlaarNaEinde = false;
  // Wrong pairing codes per minute before the shop answers 429.
  int maxFouteCodes = 10;
  // Server threads; each open connection holds one.
  std::size_t draden = 48;
  // Also serve the admin interface under /beheer/ (the executable does).
  bool beheer = false;
  // Seed of the dice for faults with a probability.
  std::uint64_t zaad = 1;
  // Requests kept for Verzoeken (the oldest are dropped).
  std::size_t maxVerzoeken = 10000;
  // Wall clock for the expiry of codes and keys; empty: kern::Tijd::NuUTC.
  std::function<kern::Tijd()> klok;
};

// The device that asked to be paired.
struct Apparaat {
  std::string naam, platform, appVersie;
};

// A paired computer as the shop keeps it.
struct Computer {
  std::int64_t id = 0;
  std::string naam;
  Apparaat apparaat;
  bool ontkoppeld = false;  // unpaired (by the program or in the shop)
};

struct Sleutel {
  std::string sleutel;
  std::int64_t computer = 0;
  kern::Tijd vervaltOp;
  bool ingetrokken = false;
};

struct Koppelcode {
  std::string code;
  kern::Tijd geldigTot;
};

// One printer of a printer report, as the program sent it.
struct GemeldePrinter {
  std::string sleutel, naam, osNaam, model, soort, papier;
  std::int64_t breedteMM = 0, hoogteMM = 0, dpi = 0;
  std::string taal, verbinding;
  bool standaard = false;
  std::string stand, standTekst, uitleg;
};

// One accepted printer report.
struct PrinterMelding {
  std::int64_t computer = 0;
  std::string systeem;
  bool gepauzeerd = false;
  std::vector<GemeldePrinter> printers;
  kern::Tijd op;
};

// A job a test queues.
struct NieuweOpdracht {
  std::string printer;
  std::string document = "Document";
  std::string soort;
  std::string formaat = "pdf";
  std::string papier;
  // The content; none: the content answer is 204 No Content.
  std::optional<std::string> inhoud = std::string();
  // The size the shop announces; none: the content's length.
  std::optional<std::int64_t> grootte;
  int aantal = 1;
  std::string door = "Proefwinkel";
  // The computer it is for; 0: the computer paired last.
  std::int64_t computer = 0;
  // Re-use a number (replaces the job with that number); none: the next one.
  std::optional<std::int64_t> id;
  // Creation time; none: now. The zero time is sent as it is.
  std::optional<kern::Tijd> gemaaktOp;
};

// One state report the program made, with the status the shop answered.
struct StandMelding {
  std::string stand, melding;
  int status = 0;
  kern::Tijd op;
};

// A job as the shop sees it.
struct Opdracht {
  std::int64_t id = 0, computer = 0;
  std::string printer, document, soort, formaat, papier, door;
  std::int64_t grootte = 0;
  int aantal = 0;
  kern::Tijd gemaaktOp;
  int aangeboden = 0;     // times it was in a poll answer
  int inhoudGehaald = 0;  // times its content was fetched
  bool gesloten = false;  // closed in the shop: reports get "al_klaar"
  bool vergeten = false;  // unknown to the shop: "opdracht_onbekend"
  std::vector<StandMelding> standen;
  std::int64_t opnieuwAls = 0;  // number of its reprint, 0: none
};

// A request that reached the shop, with the status of the answer (0: the
// connection was dropped).
struct Verzoek {
  Eindpunt eindpunt = Eindpunt::Onbekend;
  std::string methode, doel;  // doel: path and query
  std::vector<std::pair<std::string, std::string>> kopregels;
  std::string lichaam;
  int status = 0;
  kern::Tijd op;

  // The value of a header (case-insensitive name); none when absent.
  std::optional<std::string> Kop(std::string_view naam) const;
};

// A fault of the shop or of the network between.
struct Storing {
  enum class Soort {
    Antwoord,     // answer `status` with `lichaam` (and "Retry-After")
    KapotteJson,  // answer 200 with a body that is not JSON
    Verbreek,     // close the connection without an answer
    Afgekapt,     // send the real answer's head and half its body, then close
    Vertraging,   // only the delay, then the real answer
  };
  Eindpunt eindpunt = Eindpunt::Alle;
  // Only requests about this job (its number in the path); 0: any request.
  std::int64_t opdracht = 0;
  Soort soort = Soort::Antwoord;
  int status = 503;
  std::string lichaam;                      // Antwoord: the body as it is (see FoutLichaam)
  std::string retryAfter;                   // Antwoord: the header's value; empty: none
  std::chrono::milliseconds vertraging{0};  // before anything else
  int aantal = 1;                           // how many requests it hits; below 0: no end
  double kans = 1.0;                        // chance per matching request
  // KapotteJson and Verbreek: let the shop handle the request first (its
  // effects stay), so only the answer is lost.
  bool naVerwerking = false;
};

// The API's error body {"fout": {...}}.
std::string FoutLichaam(std::string_view code, std::string_view bericht = "", bool tijdelijk = false,
                        std::string_view doe = "");

class Proefwinkel {
 public:
  explicit Proefwinkel(Opties opties = {});
  ~Proefwinkel();  // stops the server
  Proefwinkel(const Proefwinkel&) = delete;
  Proefwinkel& operator=(const Proefwinkel&) = delete;

  // Binds and serves on threads of its own; an error when the port is taken.
  kern::Fout Start();
  // Wakes every waiting request and stops serving. Idempotent.
  void Stop();

  int Poort() const;
  // "http://127.0.0.1:<poort>": what the program is paired with.
  std::string Adres() const;
  // Adres() + "/beheer/".
  std::string BeheerAdres() const;

  // ---- admin: what a shop employee or the platform would do ----

  // A new one-time pairing code, valid for geldig (default codeGeldig).
  Koppelcode MaakCode(std::optional<std::chrono::seconds> geldig = std::nullopt);
  // Queues a job and wakes a long poll of its computer; its number.
  kern::Uitkomst<std::int64_t> ZetInRij(NieuweOpdracht o);
  // Queues several jobs at once, so that one poll answer carries them all.
  kern::Uitkomst<std::vector<std::int64_t>> ZetInRij(std::vector<NieuweOpdracht> lijst);
  // Offers a job again in the next poll answer. False: no such job.
  bool BiedAan(std::int64_t id);
  // Closes a job in the shop: further state reports get 409 "al_klaar".
  bool Sluit(std::int64_t id);
  // Forgets a job: its endpoints answer 404 "opdracht_onbekend".
  bool Vergeet(std::int64_t id);
  // Revokes one key (401 from then on).
  bool TrekIn(const std::string& sleutel);
  // Unpairs a computer in the shop: its keys get 401 "kavelo_ontkoppeld".
  bool Ontkoppel(std::int64_t computer);
  // Sets when a key expires (for renewal and expiry tests).
  bool ZetVervaltOp(const std::string& sleutel, kern::Tijd tot);
  // Printing through the kavelo switched off: 404 "module_uit".
  void ZetModule(bool aan);
  void ZetAlKlaarNaEinde(bool aan);
  // The name the shop gives a printer, and the computer's name in the shop.
  // Computer 0: the name for that key on every computer, also on those paired
  // later (a computer's own name for it comes first).
  bool NoemPrinter(std::int64_t computer, const std::string& sleutel, const std::string& naam);
  bool NoemComputer(std::int64_t computer, const std::string& naam);
  void ZetWinkelNaam(const std::string& naam);
  // The update address; empty: Adres() + "/downloads/".
  void ZetDownloads(const std::string& adres);
  // A file served at Adres() + "/downloads/" + naam.
  void ZetDownload(const std::string& naam, std::string inhoud);

  // Adds a fault; its number. Faults are tried in the order added.
  int VoegStoringToe(Storing s);
  void WisStoringen();

  // ---- reading what the program did ----

  std::vector<Computer> Computers() const;
  std::vector<Sleutel> Sleutels() const;
  std::vector<PrinterMelding> PrinterMeldingen() const;
  std::optional<Opdracht> ZoekOpdracht(std::int64_t id) const;
  std::vector<Opdracht> Opdrachten() const;
  // The state reports of one job in the order they came.
  std::vector<StandMelding> Standen(std::int64_t id) const;
  // Requests are recorded once answered (a long poll when it returns).
  std::vector<Verzoek> Verzoeken() const;
  std::vector<Verzoek> Verzoeken(Eindpunt e) const;
  // Long polls the shop holds open right now.
  int Wachtend() const;
  // Long polls the shop has accepted (past every check) since it started;
  // it counts up the moment a poll begins to wait.
  std::int64_t Gepold() const;
  // API requests the shop is handling right now (polls and delays included),
  // in all and to one endpoint.
  int Bezig() const;
  int Bezig(Eindpunt e) const;

  // Waits until voorwaarde() holds, re-checking after every change in the
  // shop (no polling), at most max. voorwaarde runs without the shop's
  // lock and may call the readers above. Returns its last value.
  bool WachtTot(std::chrono::milliseconds max, const std::function<bool()>& voorwaarde) const;

  struct Binnen;  // implementation

 private:
  std::unique_ptr<Binnen> b_;
};

}  // namespace kavelo::proefwinkel
