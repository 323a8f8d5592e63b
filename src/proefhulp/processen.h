// Test support: the processes of this machine as /proc shows them, read so
// that a process that ends while it is being looked at is simply skipped
// (std::ifstream throws from underflow when /proc/<pid>/cmdline vanishes
// under it, "No such process").
//
//   for (const auto& p : proefhulp::Processen())
//     if (p.Opdrachtregel.find(map) != std::string::npos) ...
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kern/bestand.h"

namespace kavelo::proefhulp {

struct Proces {
  pid_t Pid = 0;
  std::string Opdrachtregel;  // the arguments, each ended by '\0'
  char Stand = 0;             // R, S, Z, ... (0 when /proc did not say)
  pid_t Ouder = 0;
  pid_t Groep = 0;
};

// Every process that could be read; one that ended meanwhile is left out.
inline std::vector<Proces> Processen() {
  std::vector<Proces> uit;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string naam = it->path().filename().string();
    if (naam.empty() || naam.find_first_not_of("0123456789") != std::string::npos) continue;
    auto regel = kern::LeesBestand(it->path().string() + "/cmdline", 1 << 16);
    auto stat = kern::LeesBestand(it->path().string() + "/stat", 1 << 12);
    if (!regel || !stat) continue;
    Proces p{.Pid = static_cast<pid_t>(std::stol(naam)), .Opdrachtregel = std::move(*regel)};
    // "pid (name) state ppid pgrp ...": the name may hold anything, so read
    // from its closing bracket.
    if (const auto sluit = stat->rfind(')'); sluit != std::string::npos) {
      std::istringstream velden(stat->substr(sluit + 1));
      velden >> p.Stand >> p.Ouder >> p.Groep;
    }
    uit.push_back(std::move(p));
  }
  return uit;
}

}  // namespace kavelo::proefhulp
