// Package dienst: the one service object of the background process.
//
// A Dienst owns the settings in memory, the journal, the output layer, the
// list of printers and one loop per paired shop (its shop client and its
// job queue). Beside the loops run the printer search and report (every
// 10 s), the network browse (every 120 s), key renewal (every 6 h), the
// reading of the keys (at the start, and every 30 s while the keyring is
// locked) and, outside embedded mode, the update check. The window server and the menu
// bar see it only as a Bron (bron.h): they read the snapshot Toestand (the
// menu bar its few lines of it, Menu) and call the operations below.
//
//   auto d = dienst::Nieuw(map, {.Log = log, .Programma = programma});
//   if (!d) return d.error();
//   std::jthread t([&] { (*d)->Draai(ctx); });     // until ctx ends
//   auto t = (*d)->Toestand();                      // from any thread
//
// The lock rule. mu_ is the service's lock. It guards every field
// marked KERN_BEWAAKT_DOOR(mu_) and is held only to read or change them: it
// is NEVER held across network, keychain, file or child-process work, nor
// while calling into a queue (whose own lock the queue's callbacks may
// hold when they call Printer, computerNaam or veranderd). An operation
// that needs both a consistent view and slow work copies what it needs
// under mu_, releases it, does the slow work, and takes mu_ again to apply
// the result. Settings are saved from a copy taken under mu_. Each shop
// loop has a small lock of its own over the fields that change while it
// runs (its key, the shop's printer names, the last report); it is taken
// alone or inside mu_, never the other way round. The clang build checks
// the annotations (-Wthread-safety).
//
// Signals (kern::Sein, capacity one) carry the work requests between the
// service's own tasks (search now, browse now, check for a version now)
// and the change notices to listeners, so a burst of requests coalesces
// into one run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bijwerken/bijwerken.h"
#include "bonjour/bonjour.h"
#include "dienst/bron.h"
#include "dienst/toestand.h"
#include "grens/grens.h"
#include "instelling/instellingen.h"
#include "instelling/map.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/sein.h"
#include "kern/slot.h"
#include "kern/systeem.h"
#include "kern/taken.h"
#include "logboek/logboek.h"
#include "motor/motor.h"
#include "printen/printen.h"
#include "printers/printer.h"
#include "raster/tekenaar.h"
#include "voorbeeld/voorbeeld.h"
#include "wachtrij/journaal.h"
#include "wachtrij/koppelvlak.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::dienst {

// The browser of the network (bonjour::Zoek by default).
using BonjourZoeker = std::function<kern::Uitkomst<std::vector<bonjour::Dienst>>(const kern::Context&, bool proef)>;
// Puts a downloaded, verified archive in the place of the running program.
using Vervanger =
    std::function<kern::Fout(const kern::Context&, const std::string& archief, const bijwerken::Aanbod& aanbod)>;

// Construction options; a zero field gets the default of Nieuw.
struct Opties {
  std::optional<logboek::Logger> Log;          // absent: lines go to standard error
  std::string Logboek;                         // path of the log file, for the window
  std::string Programma;                       // path of the running program
  std::string CUPS;                            // the print service; empty: the finder's default
  wachtrij::Tijden Tijden;                     // Volgen empty: wachtrij::Tijden::Standaard()
  kern::Duur Zoeken{};                         // printer search interval; 10 s
  kern::Duur Melden{};                         // unchanged reports at most this often; 60 s
  std::shared_ptr<raster::Tekenaar> Tekenaar;  // absent: made by Nieuw
  BonjourZoeker Bonjour;                       // absent: bonjour::Zoek
  kern::Duur Netwerk{};                        // network browse interval; 120 s
  kern::Duur Bijwerken{};                      // update check interval; 6 h
  kern::Duur EersteBijwerken{};                // first update check; 20 s
  Vervanger Vervang;                           // absent: bijwerken::Vervang of Programma
  std::optional<bijwerken::Plaats> Plaats;     // how Programma stands; absent: bijwerken::PlaatsVan
  std::function<void()> Herstart;              // after an installed update; absent: nothing
  bool Ingebouwd = false;                      // embedded mode

  // ---- seams for tests; left empty by the background process ----
  kern::Systeem* Systeem = nullptr;  // child processes and the clock; nullptr: the real system
  kern::Duur Vernieuwen{};           // key renewal interval; 6 h
  kern::Duur SleutelOpnieuw{};       // a key the keyring does not give yet is read again this often; 30 s
  motor::Opties Motor;               // for every shop client
  bijwerken::Opties BijwerkOpties;   // key and limits of the update check
  // Writes the settings file; empty: the data folder's own (Map::Bewaar).
  std::function<kern::Fout(const instelling::Instellingen&)> Bewaar;
};

class Dienst;

// Makes the service: loads the settings, opens the journal once, makes the
// rasteriser (and cleans the cache of older builds) and the output layer.
kern::Uitkomst<std::unique_ptr<Dienst>> Nieuw(const instelling::Map& map, Opties opties = {});

class Dienst final : public Bron, public wachtrij::Printerlijst {
 public:
  ~Dienst() override;
  Dienst(const Dienst&) = delete;
  Dienst& operator=(const Dienst&) = delete;

  // Runs the loops and tasks until ctx ends; then stops every shop loop,
  // closes the journal and returns the close's error. Runs once.
  kern::Fout Draai(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  // True once Draai has begun: from then on a pairing starts its loop at
  // once (one made before gets it when Draai reads the keys).
  bool Draait() const KERN_SLUIT_UIT(mu_);

  // ---- Bron ----
  dienst::Toestand Toestand() override KERN_SLUIT_UIT(mu_);
  // What the tray shows, without the rest of the snapshot: the jobs' part
  // is taken from the journal only when the journal or the date changed.
  dienst::Menustand Menu() override KERN_SLUIT_UIT(mu_, vandaagMu_);
  Abonnement Luister() override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Koppel(const kern::Context& ctx, std::string_view adres, std::string_view code,
                                     std::string_view naam) override KERN_SLUIT_UIT(mu_);
  kern::Fout Loskoppelen(std::int64_t nummer) override KERN_SLUIT_UIT(mu_);
  kern::Fout ZetNaam(std::string_view naam) override KERN_SLUIT_UIT(mu_);
  void ZoekOpnieuw() override;
  kern::Uitkomst<std::string> Toevoegen(std::string_view id) override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Herstel(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Weghalen(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Fout Pauzeer(bool aan) override KERN_SLUIT_UIT(mu_);
  kern::Fout Opnieuw(std::string_view sleutel) override KERN_SLUIT_UIT(mu_, gevraagdMu_);
  kern::Uitkomst<int> OpnieuwMislukt() override KERN_SLUIT_UIT(mu_, gevraagdMu_);
  kern::Fout Proefafdruk(std::string_view sleutel) override KERN_SLUIT_UIT(mu_);
  kern::Fout ZetOpstart(bool aan) override KERN_SLUIT_UIT(mu_);
  kern::Fout ZetBijwerken(bool aan) override KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::string> Voorbeeld(std::string_view sleutel) override;

  // ---- the printer list every queue consults ----
  wachtrij::Opgezocht Printer(const std::string& sleutel) override KERN_SLUIT_UIT(mu_);

  // The window's port from the settings, and storing a new one.
  int Poort() const KERN_SLUIT_UIT(mu_);
  kern::Fout ZetPoort(int poort) KERN_SLUIT_UIT(mu_);

  // Signals every listener without waiting.
  void veranderd() KERN_SLUIT_UIT(mu_);
  // The settings' computer name; every queue gets it for its test page.
  std::string computerNaam() const KERN_SLUIT_UIT(mu_);
  // The computer's own name: hostnamectl --pretty when it answers, else the
  // host name without ".local".
  std::string computernaam() const;

  // The systeem's answer behind computernaam, asked afresh.
  std::string vraagComputernaam() const;

 private:
  friend kern::Uitkomst<std::unique_ptr<Dienst>> Nieuw(const instelling::Map& map, Opties opties);
  Dienst(instelling::Map m, Opties opties, std::shared_ptr<wachtrij::Journaal> journaal,
         std::shared_ptr<printen::Stuurder> stuurder, instelling::Instellingen inst);

  // One loop per active shop. The fields above mu are set by startLus
  // before the loop is entered in lussen_ and only read after that. The
  // fields below it change while the loop runs (renewal, printer reports)
  // and are guarded by the loop's own lock, which is taken either alone
  // (the client reading its key, so a request never waits for mu_) or
  // inside mu_; mu_ is never taken while a loop's lock is held.
  struct Lus {
    int nummer = 0;
    std::string koppeling;                  // pairing identity
    std::shared_ptr<wachtrij::Wachtrij> w;  // the shop's job queue
    std::shared_ptr<motor::Client> client;
    kern::Annuleer stop;                                 // cancels the loop's context
    kern::Context klaar = kern::Context::Achtergrond();  // ends when the loop's task has ended
    kern::Annuleer sluitKlaar;                           // ends klaar

    mutable kern::Slot mu;
    std::string sleutel KERN_BEWAAKT_DOOR(mu);                          // the current key; the client reads it
    std::map<std::string, std::string> inMorvan KERN_BEWAAKT_DOOR(mu);  // printer key -> the shop's name for it
    std::string gemeld KERN_BEWAAKT_DOOR(mu);                           // the last printer report sent, as JSON
    std::optional<kern::Tijdstip> gemeldOp KERN_BEWAAKT_DOOR(mu);       // when it was sent
    bool melden KERN_BEWAAKT_DOOR(mu) = false;                          // a printer report is under way
  };

  // ---- the run (dienst.cpp) ----
  void veranderdLocked() KERN_VEREIST(mu_);
  void zoekNu() { zoekSein_.Stuur(); }
  void kijkNaarVersie() { bijwerkSein_.Stuur(); }
  // Saves the settings as they are now: a copy taken under mu_, written
  // outside it. Saves run one at a time and each takes its copy in that
  // order, so when two changes save at once the file still ends with the
  // later state (a copy taken first and written last would undo the other).
  kern::Fout bewaarNu() KERN_SLUIT_UIT(mu_, bewaarMu_);
  // A change that holds only once it is saved: verander is applied to a
  // copy of the settings, the copy is written, and only then is verander
  // applied to the settings in memory (under mu_, before the caller lets
  // go of bewaarMu_, so the next save writes it too). While the file is
  // written, and when it cannot be, memory is as it was: no snapshot,
  // search or shop sees a change that did not take, and there is nothing
  // to undo. verander is a plain change of the record; it runs twice, the
  // second time with mu_ held.
  kern::Fout bewaarMet(const std::function<void(instelling::Instellingen&)>& verander) KERN_VEREIST(bewaarMu_)
      KERN_SLUIT_UIT(mu_);
  // The user's error for a change whose save failed (memory never took it):
  // the detail is logged and stays the cause.
  kern::Fout nietBewaard(const kern::Fout& f) const;
  // The same; a failure is logged with this message.
  void bewaar(std::string_view bericht) KERN_SLUIT_UIT(mu_, bewaarMu_);
  kern::Systeem& systeem() const;
  kern::Tijd nu() const;

  // ---- printing again (acties.cpp, opnieuw_mislukt.cpp) ----
  // Notes that the job with this key was offered again today; false when it
  // already was. Notes of earlier days go.
  bool noteerGevraagd(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  void vergeetGevraagd(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  // Takes the job with this key as being offered again right now; false
  // while another request for it is on its way (the shop would hand it out
  // twice). laatOnderweg gives it back once the request has ended.
  bool neemOnderweg(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  void laatOnderweg(const std::string& sleutel) KERN_SLUIT_UIT(mu_);
  // Offers the job again (its test page, or the shop's job), noted on
  // success; the caller holds it as on its way.
  kern::Fout opnieuw(const wachtrij::Klus& k) KERN_SLUIT_UIT(mu_, gevraagdMu_);
  // The notes of today in the data folder ("opnieuw-gevraagd.json"), so
  // that a new start of the background process does not offer those jobs
  // once more: read at the start, written after every change. A write that
  // fails is logged; the notes in memory stay.
  void leesGevraagd() KERN_SLUIT_UIT(mu_);
  void bewaarGevraagd() KERN_SLUIT_UIT(mu_, gevraagdMu_);

  // ---- the snapshot (toestand_maak.cpp) ----
  std::vector<printers::Gevonden> gevondenLocked() const KERN_VEREIST(mu_);
  struct Wachtend;
  // What the shops give the snapshot and the tray: a row per shop (by
  // number), and the summary over them. The queues are asked for their
  // connection state: call without mu_.
  struct Winkeldeel {
    std::vector<WinkelRegel> rijen;
    std::set<std::string> lopendeKoppelingen;      // pairing identities of the running shops
    std::map<std::string, std::string> winkelVan;  // pairing identity -> display name
    std::string adres;                             // of the first shop
    bool gekoppeld = false;
    bool koppelingWeg = false;
    std::string verbinding, verbindingTekst, wegTekst, winkel;
  };
  static Winkeldeel winkeldeel(std::vector<instelling::Winkel> winkels,
                               const std::map<int, std::shared_ptr<Lus>>& lopend,
                               const std::map<int, Wachtend>& wachtend);
  // What the tray takes of today's jobs, as of a version of the journal
  // and a date.
  struct Vandaag {
    std::uint64_t versie = 0;
    std::string datum;
    std::optional<LaatstGeprint> laatst;  // the newest printed job
    std::vector<std::string> mislukt;     // the keys of the jobs in state "fout"
  };
  Vandaag vandaag() KERN_SLUIT_UIT(vandaagMu_);

  // ---- shop links (koppel.cpp) ----
  void startLus(const std::string& sleutel, const instelling::Winkel& w) KERN_VEREIST(mu_);
  // Koppel after its checks, with the shop number reserved for it.
  kern::Uitkomst<std::string> koppelMet(const kern::Context& ctx, const std::string& schoon, const std::string& c,
                                        const std::string& n, int nummer, bool eenActief) KERN_SLUIT_UIT(mu_, kluisMu_);
  void stopLus(int nummer) KERN_SLUIT_UIT(mu_);
  void stopAlles() KERN_SLUIT_UIT(mu_);
  std::vector<std::shared_ptr<Lus>> actieveLussen() const KERN_VEREIST(mu_);
  void koppelingWeg(int nummer, const std::shared_ptr<Lus>& lus, const kern::Fout& fout) KERN_SLUIT_UIT(mu_);
  // The user's error for a failed shop call of this loop; a 401 marks the
  // pairing gone.
  kern::Fout motorFout(const std::shared_ptr<Lus>& lus, const kern::Fout& fout, std::string_view voorvoegsel)
      KERN_SLUIT_UIT(mu_);
  void vernieuwen(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  void vernieuwAlsNodig(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  void vernieuwVoor(const kern::Context& ctx, const std::shared_ptr<Lus>& lus) KERN_SLUIT_UIT(mu_, kluisMu_);
  // What wisSleutel took away: the shop's loop, still running, or, for a
  // paired shop that still waited for its key, that key as it was read
  // just before it went (the shop is told with it).
  struct Gewist {
    std::shared_ptr<Lus> lus;
    std::string sleutel;
  };
  // Deletes the key of this shop number from the vault and, once it is
  // gone, takes the shop out of lussen_ and wachtOpSleutel_, so that no
  // renewal stores a key after it. A failed delete changes nothing.
  kern::Uitkomst<Gewist> wisSleutel(int nummer) KERN_SLUIT_UIT(mu_, kluisMu_);
  // The same for a pairing found gone, unless the shop has been paired
  // anew meanwhile.
  kern::Fout wisWeggevallen(int nummer) KERN_SLUIT_UIT(mu_, kluisMu_);

  // ---- reading the keys (sleutels.cpp) ----
  // Reads the keys of the shops in wachtOpSleutel_ (at once, then every
  // SleutelOpnieuw while one is left, or when sleutelSein_ comes) until
  // ctx ends.
  void sleutels(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  // One round; vragen: the keyring may ask the user to unlock it (once
  // per round). True when a keyring stayed locked.
  bool leesSleutels(const kern::Context& ctx, bool vragen) KERN_SLUIT_UIT(mu_);

  // ---- printers (zoeken.cpp) ----
  void zoeken(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  // One search: the computer's queues (when they cannot be read, wachtrijen,
  // the ones read last, stand in and become the new ones otherwise) and the
  // direct printers, which are always asked.
  void zoekEenKeer(const kern::Context& ctx, std::vector<printers::Printer>& wachtrijen) KERN_SLUIT_UIT(mu_);
  // Starts a report in meldingen for every shop that is due and has none
  // under way; does not wait for them.
  void meldPrinters(const kern::Context& ctx, kern::Taken& meldingen) KERN_SLUIT_UIT(mu_);
  void meldAan(const kern::Context& ctx, const std::shared_ptr<Lus>& lus, const motor::PrinterMelding& melding,
               const std::string& json) KERN_SLUIT_UIT(mu_);
  void netwerk(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  void netwerkEenKeer(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);

  // ---- update (bijwerk.cpp) ----
  void bijwerken(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  // (installed, done)
  std::pair<bool, bool> bijwerkEenKeer(const kern::Context& ctx) KERN_SLUIT_UIT(mu_);
  void zetBijwerk(BijwerkRegel b) KERN_SLUIT_UIT(mu_);

  // ---- constant after construction ----
  const instelling::Map m_;
  const Opties opties_;
  const logboek::Logger log_;
  const grens::Grens grens_;
  const std::shared_ptr<wachtrij::Journaal> journaal_;
  const std::shared_ptr<printen::Stuurder> stuurder_;
  const std::shared_ptr<wachtrij::Stuurder> uitvoer_;  // the output layer as the queues see it
  const std::string systeemTekst_;                     // the system description, read once
  // The previews of today's jobs, written by the queues, read for the
  // window; stopped before the rest of the service goes.
  const std::shared_ptr<voorbeeld::Opslag> voorbeelden_;
  mutable std::once_flag naamEens_;  // the computer's own name, asked once
  mutable std::string eigenNaam_;

  // Serialises every write and delete of a shop's key with the check that
  // the pairing it belongs to is still the current one, so a late renewal
  // cannot store a key after an unpairing or over a new pairing's key. It
  // is held across the vault call (never across network work) and taken
  // before mu_, never while mu_ is held.
  kern::Slot kluisMu_;
  // Orders the writes of the settings file (bewaarNu); taken before mu_.
  kern::Slot bewaarMu_;
  // Orders the writes of the notes of jobs offered again (bewaarGevraagd);
  // taken before mu_.
  kern::Slot gevraagdMu_;
  mutable kern::Slot mu_;
  std::optional<kern::Context> ctx_ KERN_BEWAAKT_DOOR(mu_);
  instelling::Instellingen inst_ KERN_BEWAAKT_DOOR(mu_);
  std::vector<printers::Printer> printers_ KERN_BEWAAKT_DOOR(mu_);
  bool gezocht_ KERN_BEWAAKT_DOOR(mu_) = false;  // a search has ended: printers_ holds the direct printers
  bool geladen_ KERN_BEWAAKT_DOOR(mu_) = false;  // the computer's queues have been read at least once
  std::string zoekFout_ KERN_BEWAAKT_DOOR(mu_);  // why they cannot be read now; empty when the last read worked
  std::map<int, std::shared_ptr<Lus>> lussen_ KERN_BEWAAKT_DOOR(mu_);
  // Pairings under way: shop number -> normalised address. A number stays
  // reserved from Koppel's checks until its record and loop are in place
  // or the pairing failed.
  std::map<int, std::string> koppelBezig_ KERN_BEWAAKT_DOOR(mu_);
  // Active shops whose key has not been read yet (from the start of Draai,
  // and while the keyring is locked or cannot be reached): still paired,
  // no loop yet, shown with this connection state and text. A shop leaves
  // it when its loop starts, its key proves absent, or it is unpaired.
  struct Wachtend {
    std::string stand = "verbinden";
    std::string tekst;   // for the window: a Dutch sentence
    std::string detail;  // the keyring's own words, for the log
  };
  std::map<int, Wachtend> wachtOpSleutel_ KERN_BEWAAKT_DOOR(mu_);
  bool voorbereid_ KERN_BEWAAKT_DOOR(mu_) = false;
  std::vector<bonjour::Dienst> bonjour_ KERN_BEWAAKT_DOOR(mu_);
  std::set<std::string> eigen_ KERN_BEWAAKT_DOOR(mu_);
  BijwerkRegel bijwerk_ KERN_BEWAAKT_DOOR(mu_);
  std::set<std::shared_ptr<kern::Sein>> luisteren_ KERN_BEWAAKT_DOOR(mu_);
  // The jobs offered again (job key -> the local date it was asked), so
  // that printing all failed jobs again offers each once; today's are kept
  // in the data folder too (bewaarGevraagd).
  std::map<std::string, std::string> opnieuwGevraagd_ KERN_BEWAAKT_DOOR(mu_);
  // The jobs whose request to be offered again is on its way now.
  std::set<std::string> onderweg_ KERN_BEWAAKT_DOOR(mu_);

  // How many jobs the last snapshot listed: the room the next one makes
  // for its list at once, instead of growing it (and moving its rows) a
  // dozen times on a busy day. A hint only, so no lock.
  std::atomic<std::size_t> vorigeOpdrachten_{0};

  // Guards the tray's part of today's jobs; taken alone (never with mu_),
  // with the journal's lock inside it.
  kern::Slot vandaagMu_;
  std::optional<Vandaag> vandaag_ KERN_BEWAAKT_DOOR(vandaagMu_);

  kern::Sein zoekSein_;
  kern::Sein netwerkSein_;
  kern::Sein bijwerkSein_;
  kern::Sein sleutelSein_;  // read the waiting keys now
  kern::Taken lusTaken_;    // one task per shop loop, and the rasteriser's preparation
};

// ---- pure rules, shared by the files of this package and its tests ----

// The pairing identity of a shop: address "#" computer number "#" pairing
// time in RFC 3339 with its fraction as far as it is not zero.
std::string koppeling(const instelling::Winkel& w);

// Today's records of the journal (the local date of their Ontvangen is that
// of nu), newest first: only the newest of the journal are looked at.
std::vector<wachtrij::Klus> vanVandaag(const wachtrij::Journaal& j, const kern::Tijd& nu);

// Whether a test page is possible on this printer (in test mode only on
// the routes the limits allow).
bool proefKan(bool proef, const printers::Printer& p);

// The user's text for a failed pairing with the shop at adres.
kern::Fout koppelFout(std::string_view adres, const kern::Fout& fout);

// The text of a pairing the shop no longer knows.
std::string wegTekst(const kern::Fout& fout);

// What the window says while this computer's printers cannot be read (the
// finder's error, with the print system's and lpstat's words, is for the
// log): one Dutch sentence.
std::string zoekZin();

// What the window says when self-update failed, after "... lukte niet: ": a
// lower-case Dutch phrase without the words of the transfer or the file
// system (those are in the log).
std::string bijwerkReden(const kern::Fout& fout);

// The printer report of these printers.
motor::PrinterMelding voorDeMotor(bool proef, bool gepauzeerd, const std::vector<printers::Printer>& printers);

// The output layer as a job queue sees it.
std::shared_ptr<wachtrij::Stuurder> Uitvoer(std::shared_ptr<printen::Stuurder> stuurder);

}  // namespace kavelo::dienst
