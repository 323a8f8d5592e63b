// Package scherm: the window's web server on the loopback interface.
//
// The background process serves the window page, the state as JSON, a live
// stream of state changes and one command per action of the page, all under
// a secret path token:
//
//   http://127.0.0.1:<poort>/t/<teken>/             the page (index.html …)
//   GET  /t/<teken>/api/stand                       the state, once
//   GET  /t/<teken>/api/live                        the state as Server-Sent Events
//   GET  /t/<teken>/api/voorbeeld?sleutel=<job key>  the preview of a job's label (PNG)
//   POST /t/<teken>/api/<opdracht>                  a command (JSON body)
//
// It is the one door of the program that a web page in the user's browser
// can knock on, so every request passes, in this order: the Host header
// (only 127.0.0.1 and localhost with our port: no DNS rebinding), the token
// (compared in constant time), and for commands the origin rules of vanHier
// (same page, JSON only: no form posts, no no-cors tricks). Every answer past
// the token carries a Content-Security-Policy that allows nothing but the
// page's own files.
//
//   auto teken = scherm::Teken(map).value();
//   scherm::Server s(bron, teken, log, openLogboek);
//   int poort = s.Luister(opgeslagenPoort).value();   // falls back to a free port
//   taken.Start([&] { s.Dien(ctx); });                // until ctx ends; stops within 2 s
//
// Threads: a request with a whole head is served by a thread of the
// server's pool (48); each open live stream holds one. At most 32 live
// streams are open: a page beyond them gets 503 and tries again later by
// itself. Connections between requests, and those whose head is still
// coming in, wait in one waiting room with a thread of its own, at most 256
// of them, the longest waiting one leaving first; a head must be whole
// within 2 s of its first byte. So silent and slow connections, which any
// process of this computer can open without the token, cannot shut the
// page out. Beyond Luister the server's only mutable state is the count of
// open live streams and the waiting room; the Bron locks itself.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dienst/bron.h"
#include "instelling/map.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "logboek/logboek.h"

namespace kavelo::scherm {

// The token file in the data folder.
inline constexpr std::string_view kTekenBestand = "venster-teken";
// The longest command body that is read.
inline constexpr std::size_t kMaxLichaam = 65536;

// The secret path token of this data folder: read from "venster-teken", or
// made (32 random bytes, unpadded URL-safe Base64) and stored there with
// mode 0600. A file that holds no usable token (empty, cut short, zeros,
// too large) or is no plain file of this user (a link, a fifo) is replaced
// by a new token rather than followed or trusted; a usable one that others
// may read is made owner-only. Two processes that start at once get the
// same token: it is made under a lock on the data folder, and the file
// appears whole or not at all.
kern::Uitkomst<std::string> Teken(const instelling::Map& map);

// The token as the file holds it, for a process that meets a background
// process already running: that one serves the token it read at its start,
// so a missing or damaged file is an error here ("het venster-teken <pad>
// is te kort", "ontbreekt", ...), never a new token.
kern::Uitkomst<std::string> LeesTeken(const instelling::Map& map);

// A sentence for the user from an error text: trimmed, the first character
// in upper case, "." added unless it ends in "." or "?"; empty gives
// "Dat lukte niet.".
std::string zin(std::string_view tekst);

class Server {
 public:
  // logboek opens the log file for the user (the "logboek" command).
  Server(dienst::Bron& bron, std::string teken, logboek::Logger log, std::function<kern::Fout()> logboek);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:poort; when that fails and poort is not 0, on a free
  // port instead. Returns the port bound.
  kern::Uitkomst<int> Luister(int poort);
  // The port bound by Luister; 0 before.
  int Poort() const;

  // Serves until ctx ends, then stops: no new connections, idle ones closed
  // at once, live streams ended, running requests given at most 2 s. The
  // normal end after ctx is no error. A request's head must arrive whole
  // within 2 s of its first byte, the whole request within 10 s; an idle
  // connection is kept for 60 s.
  // REQUIRES: Luister succeeded.
  kern::Fout Dien(const kern::Context& ctx);

  // The interval of the live stream's heartbeat (20 s); tests shorten it.
  // REQUIRES: called before Dien.
  void ZetHartslag(std::chrono::milliseconds d);

  class Binnen;  // the request handling (server.cpp, live.cpp, opdracht.cpp)

 private:
  std::unique_ptr<Binnen> b_;
};

}  // namespace kavelo::scherm
