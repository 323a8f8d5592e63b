#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "app/kavelo/opdrachtregel.h"

namespace kavelo::app {

std::string programma(const std::string& argv0) {
  return programmaVan("/proc/self/exe", argv0);
}

std::string programmaVan(const std::string& link, const std::string& argv0) {
  std::string pad;
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    pad.assign(buf, static_cast<std::size_t>(n));
  } else {
    pad = argv0;
  }
  // The kernel marks a running file that has been removed or replaced
  // (renamed over) with " (deleted)". The path names the file that is there
  // now: after an update, the new program.
  constexpr std::string_view kWeg = " (deleted)";
  struct stat st {};
  if (pad.ends_with(kWeg) && ::stat(pad.c_str(), &st) != 0) pad.resize(pad.size() - kWeg.size());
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
