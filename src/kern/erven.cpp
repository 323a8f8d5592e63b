/*
 * Marks the whole range with one close_range call, and falls back to a loop of fcntl calls over
 * the descriptor numbers when that fails.
 */
#include "kern/erven.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kavelo::kern {

void AlleenStandaardErven() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit grens{};
  if (::getrlimit(RLIMIT_NOFILE, &grens) != 0) return;
  // The kernel caps the limit at fs.nr_open (1 << 20 by default).
  const rlim_t tot = grens.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : grens.rlim_cur;
  for (rlim_t fd = 3; fd < tot; ++fd) {
    const int vlaggen = ::fcntl(static_cast<int>(fd), F_GETFD);
    // F_GETFD gives -1 for a number that is not open, so gaps are skipped.
    if (vlaggen >= 0 && (vlaggen & FD_CLOEXEC) == 0) ::fcntl(static_cast<int>(fd), F_SETFD, vlaggen | FD_CLOEXEC);
  }
}

}  // namespace kavelo::kern
