// Test support: which processes of a process group still live.
//
//   const pid_t groep = ...;   // the group's leader, as kern::Voer starts one
//   ASSERT_TRUE(proefhulp::WachtTot(10s, [&] { return proefhulp::Groepsleden(groep).empty(); }));
#pragma once

#include <sys/types.h>

#include <vector>

#include "proefhulp/processen.h"

namespace kavelo::proefhulp {

// The processes in /proc whose process group is groep, zombies (ended,
// not yet reaped) left out.
inline std::vector<pid_t> Groepsleden(pid_t groep) {
  std::vector<pid_t> leden;
  for (const Proces& p : Processen()) {
    if (p.Groep == groep && p.Stand != 'Z' && p.Stand != 'X') leden.push_back(p.Pid);
  }
  return leden;
}

}  // namespace kavelo::proefhulp
