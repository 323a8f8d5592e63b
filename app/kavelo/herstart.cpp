// Replacing the running process by the new program after an update.
#include <unistd.h>

#include <cerrno>

#include "app/kavelo/achtergrond.h"
#include "kern/bestand.h"
#include "kern/erven.h"

extern char** environ;

namespace kavelo::app {

kern::Fout opnieuwStarten(const std::string& prog) {
  // The words this process started with, program name included, as the
  // kernel keeps them: NUL-separated in /proc/self/cmdline.
  auto regel = kern::LeesBestand("/proc/self/cmdline", 1 << 20);
  if (!regel) return kern::Fout::Wikkel("opnieuw starten", regel.error());
  std::vector<std::string> woorden;
  std::size_t begin = 0;
  while (begin < regel->size()) {
    std::size_t eind = regel->find('\0', begin);
    if (eind == std::string::npos) eind = regel->size();
    woorden.emplace_back(regel->substr(begin, eind - begin));
    begin = eind + 1;
  }
  if (woorden.empty()) return kern::Fout::Nieuw("opnieuw starten: de opdrachtregel is leeg");
  std::vector<char*> argv;
  for (auto& w : woorden) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The new program starts with none of this one's descriptors but 0, 1
  // and 2; a failed exec leaves this process as it was.
  kern::AlleenStandaardErven();
  ::execve(prog.c_str(), argv.data(), environ);
  return kern::SysteemFout("exec", prog, errno);
}

}  // namespace kavelo::app
