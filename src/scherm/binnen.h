// Inside the window server: the HTTP connection loop and the handlers.
// Not part of the package's interface; scherm.h is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "dienst/bron.h"
#include "kern/context.h"
#include "kern/json.h"
#include "kern/slot.h"
#include "kern/taken.h"
#include "logboek/logboek.h"
#include "scherm/scherm.h"

namespace kavelo::scherm {

// The threads that serve connections, one each.
inline constexpr std::size_t kDraden = 48;
// At most this many live streams at once; a page beyond them is answered
// 503 and tries again later. The rest of the threads stay for the pages'
// files and commands.
inline constexpr std::size_t kMaxStromen = 32;

// A request's head must be whole within this time of its first byte. All
// peers are on this computer, where a head takes well under a millisecond;
// a sender that takes longer holds nothing of the page's but its place in
// the waiting room, and not for long.
inline constexpr std::chrono::seconds kKopLimiet{2};
// At most this many connections wait for a whole head at once (idle
// keep-alive connections among them); one more pushes out the one that
// has waited longest.
inline constexpr std::size_t kMaxWachtend = 256;
// The longest head taken; a longer one ends its connection.
inline constexpr std::size_t kMaxKop = 32 * 1024;
// The connections the kernel holds until the server takes them (at most
// what the system allows). The library's 5 were filled by any local process
// that opens connections fast; the kernel then dropped the page's own,
// which the browser tried again only a second later.
inline constexpr int kAcceptRij = 1024;

class Verbindingen;

// One open connection: its socket and the bytes read from it that the
// library has not had yet. Registered in Verbindingen for its whole life;
// the destructor unregisters it and closes the socket, on whichever thread
// holds it last (a thread of the pool or the waiting room's).
class Verbinding {
 public:
  // REQUIRES: v.Neem(sock) succeeded.
  Verbinding(Verbindingen& v, int sock);
  ~Verbinding();
  Verbinding(const Verbinding&) = delete;
  Verbinding& operator=(const Verbinding&) = delete;

  int Sock() const { return sock_; }
  // Reads, without waiting, what the socket has now, up to kMaxKop bytes
  // held. False when the client has closed or the connection broke.
  bool LeesWatEr();
  // The bytes held contain the end of a request's head.
  bool KopHeel();
  // kMaxKop bytes held, and no end of a head among them.
  bool TeLang();
  bool Leeg() const { return begin_ >= buf_.size(); }
  // A request is done: what follows is a new head (its time starts with
  // its first byte) or, until then, an idle connection.
  void NaVerzoek();

  // The library's reads: held bytes first, then the socket.
  std::size_t Geef(char* ptr, std::size_t size);

  std::chrono::steady_clock::time_point KopBegin() const { return kopBegin_; }
  std::chrono::steady_clock::time_point Stil() const { return stil_; }
  std::size_t verzoeken = 0;  // requests served on this connection

 private:
  Verbindingen& v_;
  const int sock_;
  std::string buf_;
  std::size_t begin_ = 0;                           // the library has had buf_[0, begin_)
  std::size_t gezocht_ = 0;                         // no end of a head before this offset
  std::chrono::steady_clock::time_point kopBegin_;  // the first byte of the head now held
  std::chrono::steady_clock::time_point stil_;      // idle since, while Leeg
};

// The open connections of one server, so that a stop can close the idle
// ones at once and cut the rest after the grace time. A socket is closed
// only by the thread that holds its Verbinding, after Laat: Sluit never
// touches a descriptor that may have been reused.
class Verbindingen {
 public:
  Verbindingen();
  ~Verbindingen();
  Verbindingen(const Verbindingen&) = delete;
  Verbindingen& operator=(const Verbindingen&) = delete;

  // Registers a new connection; false once stopping (then close it at once).
  bool Neem(int sock) KERN_SLUIT_UIT(mu_);
  // Unregisters it (before the caller closes it).
  void Laat(int sock) KERN_SLUIT_UIT(mu_);
  // From now on no idle connection is kept and no new one is taken.
  void Stop() KERN_SLUIT_UIT(mu_);
  bool Stoppen() const { return stoppen_.load(); }
  // Readable once stopping (an eventfd), for waits on sockets.
  int StopFd() const { return stopFd_; }
  // Waits until every connection is gone or the time passes; then shuts
  // down the sockets of those that are left, so their reads and writes fail.
  void SluitNa(std::chrono::milliseconds genade) KERN_SLUIT_UIT(mu_);
  // Whether the client at this port (of 127.0.0.1) closed its connection:
  // a live stream asks this while it waits, since it reads nothing more.
  bool Weg(int poort) const KERN_SLUIT_UIT(mu_);

 private:
  mutable kern::Slot mu_;
  kern::Wachtpunt leeg_;
  std::map<int, int> open_ KERN_BEWAAKT_DOOR(mu_);  // socket -> the client's port
  std::atomic<bool> stoppen_{false};
  int stopFd_ = -1;  // eventfd, readable once stopping
};

// The connections that have not sent a whole request head yet, new and
// idle keep-alive ones, all watched by one thread: a connection holds a
// thread of the pool only while it has a whole request to be served, so
// silent and slow senders (anyone on this computer can open them, without
// the token) cannot keep the page out. A head not whole within kKopLimiet
// of its first byte ends its connection, as does an idle time without any
// byte; at most kMaxWachtend wait, the longest waiting one leaving first.
//
// Threads: Zet from any thread; klaar (given to Begin) is called on the
// room's own thread, which Einde joins.
class Wachtkamer {
 public:
  using Klaar = std::function<void(std::unique_ptr<Verbinding>)>;
  Wachtkamer(Verbindingen& v, std::chrono::seconds idle);
  ~Wachtkamer();
  Wachtkamer(const Wachtkamer&) = delete;
  Wachtkamer& operator=(const Wachtkamer&) = delete;

  // Starts watching; klaar gets each connection whose head is whole.
  void Begin(Klaar klaar) KERN_SLUIT_UIT(mu_);
  // Closes every waiting connection and stops the thread; Zet then closes
  // at once. Idempotent.
  void Einde() KERN_SLUIT_UIT(mu_);
  // Takes a connection to wait for its next head (closed at once when the
  // room has ended or the server stops).
  void Zet(std::unique_ptr<Verbinding> v) KERN_SLUIT_UIT(mu_);

 private:
  void draai() KERN_SLUIT_UIT(mu_);
  void wek();

  Verbindingen& v_;
  const std::chrono::seconds idle_;
  int wekFd_ = -1;  // eventfd: a connection came in, or the end
  kern::Slot mu_;
  Klaar klaar_ KERN_BEWAAKT_DOOR(mu_);
  std::list<std::unique_ptr<Verbinding>> wachtend_ KERN_BEWAAKT_DOOR(mu_);  // longest waiting first
  bool einde_ KERN_BEWAAKT_DOOR(mu_) = false;
  kern::Taken taak_;
};

// httplib's server with our own connection loop: the library's own keeps an
// idle keep-alive connection until its timeout even when the server stops,
// which would hold the process for a minute after the window was closed,
// and it holds a thread for every connection from its accept to its close.
class HttpServer final : public httplib::Server {
 public:
  HttpServer(Verbindingen& verbindingen, std::chrono::seconds idle)
      : verbindingen_(verbindingen), kamer_(verbindingen, idle) {}
  // A thread pool of kDraden for new_task_queue, with the waiting room.
  httplib::TaskQueue* Rij();
  // Gives the listening socket (bound already) a queue of kAcceptRij.
  void RuimeRij();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Serves the requests of a connection while their heads are whole, then
  // hands it to the waiting room (or closes it).
  void bedien(std::unique_ptr<Verbinding> v);

  Verbindingen& verbindingen_;
  Wachtkamer kamer_;
};

// The parsed command body; absent keys stay empty, false or 0.
struct Verzoek {
  std::string adres, code, naam;
  bool aan = false;
  std::string sleutel;
  std::int64_t nummer = 0;
};

// Reads the body of a command: an empty body is the empty object; anything
// that is not a JSON object with fields of the right types is an error.
kern::Uitkomst<Verzoek> LeesVerzoek(std::string_view lichaam);

// The path after "/" + cleaned like an absolute path: "a/../../b" -> "b".
std::string Schoon(std::string_view pad);

// The content type of a file name by its extension.
std::string_view SoortVan(std::string_view naam);

class Server::Binnen {
 public:
  Binnen(dienst::Bron& bron, std::string teken, logboek::Logger log, std::function<kern::Fout()> logboek);

  dienst::Bron& bron;
  const std::string teken;
  const logboek::Logger log;
  const std::function<kern::Fout()> logboek;

  std::atomic<int> poort{0};
  std::chrono::milliseconds hartslag{std::chrono::seconds(20)};

  Verbindingen verbindingen;
  HttpServer http;

  // A place for a new live stream: false when kMaxStromen are open. A
  // place taken is given back with LaatStroom.
  bool NeemStroom() KERN_SLUIT_UIT(mu);
  void LaatStroom() KERN_SLUIT_UIT(mu);

  // The context of Dien; requests and live streams end with it.
  kern::Context Ctx() const KERN_SLUIT_UIT(mu);
  void ZetCtx(const kern::Context& c) KERN_SLUIT_UIT(mu);

  // Steps 1 to 3 of every request: host, token, headers. Returns the inner
  // path, or nullopt when the answer is already made.
  std::optional<std::string> Toegang(const httplib::Request& q, httplib::Response& r) const;
  // Every request but a POST.
  void Behandel(const httplib::Request& q, httplib::Response& r);
  // A POST, with its body still unread.
  void BehandelPost(const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& lezer);

  bool VanHier(const httplib::Request& q) const;
  void Bestand(std::string_view binnen, httplib::Response& r) const;
  void Live(const httplib::Request& q, httplib::Response& r);
  // GET "api/voorbeeld?sleutel=<job key>": the job's preview from the Bron.
  void Voorbeeld(const httplib::Request& q, httplib::Response& r) const;
  void Opdracht(std::string_view naam, const httplib::Request& q, httplib::Response& r,
                const httplib::ContentReader& lezer);

 private:
  mutable kern::Slot mu;
  std::optional<kern::Context> ctx_ KERN_BEWAAKT_DOOR(mu);
  std::size_t stromen_ KERN_BEWAAKT_DOOR(mu) = 0;  // live streams open
};

// A text answer: plain UTF-8 and a line end.
void Tekst(httplib::Response& r, int status, std::string_view tekst);
// A JSON answer: compact JSON and a line end.
void schrijf(httplib::Response& r, int status, const kern::Json& waarde);

}  // namespace kavelo::scherm
