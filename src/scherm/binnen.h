// Inside the window server: the HTTP connection loop and the handlers.
// Not part of the package's interface; scherm.h is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "dienst/bron.h"
#include "kern/context.h"
#include "kern/json.h"
#include "kern/slot.h"
#include "logboek/logboek.h"
#include "scherm/scherm.h"

namespace kavelo::scherm {

// The threads that serve connections, one each.
inline constexpr std::size_t kDraden = 48;
// At most this many live streams at once; a page beyond them is answered
// 503 and tries again later. The rest of the threads stay for the pages'
// files and commands.
inline constexpr std::size_t kMaxStromen = 32;

// The open connections of one server, so that a stop can close the idle
// ones at once and cut the rest after the grace time. A socket is closed
// only by the thread that serves it, after Laat: Sluit never touches a
// descriptor that may have been reused.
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
  // Waits until the socket has a request to read (true), or the idle time
  // passes or the server stops (false).
  bool WachtOpVerzoek(int sock, std::chrono::seconds idle) const;
  // From now on no idle connection is kept and no new one is taken.
  void Stop() KERN_SLUIT_UIT(mu_);
  bool Stoppen() const { return stoppen_.load(); }
  // Waits until every connection is gone or the time passes; then shuts
  // down the sockets of those that are left, so their reads and writes fail.
  void SluitNa(std::chrono::milliseconds genade) KERN_SLUIT_UIT(mu_);
  // Whether the client at this port (of 127.0.0.1) closed its connection:
  // a live stream asks this while it waits, since it reads nothing more.
  bool Weg(int poort) const KERN_SLUIT_UIT(mu_);

  // How busy the threads are: connections accepted and waiting for a
  // thread, and threads at work (an idle keep-alive connection counts).
  // Counted by the task queue of HttpServer.
  std::atomic<int> wachtend{0};
  std::atomic<int> bezig{0};
  // Every thread is taken and a connection waits: an idle connection lets
  // go of its thread for it.
  bool Vol() const { return wachtend.load() > 0 && bezig.load() >= static_cast<int>(kDraden); }

 private:
  mutable kern::Slot mu_;
  kern::Wachtpunt leeg_;
  std::map<int, int> open_ KERN_BEWAAKT_DOOR(mu_);  // socket -> the client's port
  std::atomic<bool> stoppen_{false};
  int stopFd_ = -1;  // eventfd, readable once stopping
};

// httplib's server with our own connection loop: the library's own keeps an
// idle keep-alive connection until its timeout even when the server stops,
// which would hold the process for a minute after the window was closed.
class HttpServer final : public httplib::Server {
 public:
  HttpServer(Verbindingen& verbindingen, std::chrono::seconds idle) : verbindingen_(verbindingen), idle_(idle) {}
  // A thread pool of kDraden for new_task_queue, counted in verbindingen.
  httplib::TaskQueue* Rij();

 private:
  bool process_and_close_socket(socket_t sock) override;

  Verbindingen& verbindingen_;
  const std::chrono::seconds idle_;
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
