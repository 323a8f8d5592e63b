// Running outside programs.
//
// Arguments are always a list (never a shell line), so no input can change
// what is run. The child gets its standard input from a string, its output
// is collected (separately, or both streams together as a terminal would
// show them), and it runs in a process group of its own that is killed
// when the context ends or the time limit passes.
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
