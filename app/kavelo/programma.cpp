#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/kavelo/opdrachtregel.h"

namespace kavelo::app {

std::string programma(const std::string& argv0) {
  std::string pad;
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    pad.assign(buf, static_cast<std::size_t>(n));
  } else {
    pad = argv0;
  }
  if (pad.empty()) return argv0;
  char echt[PATH_MAX];
  if (::realpath(pad.c_str(), echt) == nullptr) return pad;
  return echt;
}

bool terminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

}  // namespace kavelo::app
