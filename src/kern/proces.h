// Running outside programs.
//
// Arguments are always a list (never a shell line), so no input can change
// what is run. The child gets its standard input from a string, its output
// is collected (separately, or both streams together as a terminal would
// show them), and it runs in a process group of its own that is killed
// when the context ends or the time limit passes. Voer returns once both
// outputs have closed and the program has ended; with groepStoptMee it
// returns when the program ends, and what it left running in its group
// is killed.
//
//   kern::Aanroep op{.argv = {"lpstat", "-W", "completed", "-o"}};
//   op.limiet = 10s;
//   kern::Afloop a = kern::Voer(ctx, op);
//   if (a.fout) ...   // "exit status 1", "signal: killed", or a start error
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::kern {

struct Aanroep {
  // argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  std::string invoer;                  // standard input
  std::vector<std::string> omgeving;   // extra "NAAM=waarde" entries; they replace the parent's, the last one wins
  bool samen = false;                  // stderr into the same text as stdout
  std::optional<Duur> limiet;          // time limit (on top of the context)
  std::size_t maxUitvoer = 16u << 20;  // bytes kept per stream; the rest is read and dropped
  std::string map;                     // working folder; empty: ours
  // When the program itself ends, its process group is killed and outputs
  // that something it left running still holds are not waited for (what
  // the program wrote before it ended is still read). For a program whose
  // children belong to it, as a trial start. Not for one that hands work
  // to a process that must outlive it (xdg-open starting a browser). A
  // descendant that left the group (setsid) is not reached.
  bool groepStoptMee = false;
};

struct Afloop {
  std::string uit;         // standard output (with stderr when samen)
  std::string fout_tekst;  // standard error (empty when samen)
  int status = -1;         // exit status, -1 when killed by a signal or not started
  int signaal = 0;         // the signal that ended it, 0 when it exited
  // Empty on exit status 0; else "exit status N", "signal: killed", or why it
  // could not start ("exec: \"x\": executable file not found in $PATH").
  Fout fout;
};

Afloop Voer(const Context& ctx, const Aanroep& op);

}  // namespace kavelo::kern
