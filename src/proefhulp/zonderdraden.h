// For tests of what happens when the system gives a process no more
// threads: in a child made with fork, ZonderDraden turns the process into
// the user "nobody" with room for one process, itself, so every thread it
// starts is refused (std::system_error). False when this process may not
// change its user (not root); the child should then exit with a code that
// the parent turns into GTEST_SKIP.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace kavelo::proefhulp {

inline constexpr uid_t kNiemand = 65534;

inline bool ZonderDraden() {
  const struct rlimit een{1, 1};
  return ::setrlimit(RLIMIT_NPROC, &een) == 0 && ::setresgid(kNiemand, kNiemand, kNiemand) == 0 &&
         ::setresuid(kNiemand, kNiemand, kNiemand) == 0;
}

}  // namespace kavelo::proefhulp
