// Test support: which processes of a process group still live.
//
//   const pid_t groep = ...;   // the group's leader, as kern::Voer starts one
//   ASSERT_TRUE(proefhulp::WachtTot(10s, [&] { return proefhulp::Groepsleden(groep).empty(); }));
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavelo::proefhulp {

// The processes in /proc whose process group is groep, zombies (ended,
// not yet reaped) left out.
inline std::vector<pid_t> Groepsleden(pid_t groep) {
  std::vector<pid_t> leden;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string naam = e.path().filename().string();
    if (naam.empty() || naam.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid pgrp ...": the name may hold anything, so
    // read from its closing bracket.
    const auto sluit = stat.rfind(')');
    if (sluit == std::string::npos) continue;
    std::istringstream velden(stat.substr(sluit + 1));
    char stand = 0;
    pid_t ouder = 0, pgrp = 0;
    if (!(velden >> stand >> ouder >> pgrp)) continue;
    if (pgrp == groep && stand != 'Z' && stand != 'X') leden.push_back(static_cast<pid_t>(std::stoi(naam)));
  }
  return leden;
}

}  // namespace kavelo::proefhulp
