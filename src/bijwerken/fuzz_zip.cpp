// Fuzz target: the look into a zip archive before it is unpacked (its end
// record, central directory, names, links and sizes). The archive is
// bound to a signed digest before this runs, but the parser must not
// crash or read out of bounds whatever it is given.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bijwerken/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t gedaan = 0;
  while (gedaan < size) {
    const ssize_t n = ::write(fd, data + gedaan, size - gedaan);
    if (n <= 0) break;
    gedaan += static_cast<std::size_t>(n);
  }
  kavelo::kern::Negeer(kavelo::bijwerken::detail::ControleerZip("/proc/self/fd/" + std::to_string(fd),
                                                                {.maxUitgepakt = 1 << 20, .maxItems = 1000}),
                       "any answer will do; the target looks for crashes");
  ::close(fd);
  return 0;
}
