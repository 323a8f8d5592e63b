// Starting the background process from another process: through the login
// agent, or detached.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/kavelo/achtergrond.h"
#include "installeer/installeer.h"
#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"
#include "kern/erven.h"

extern char** environ;

namespace kavelo::app {
namespace {

kern::Fout schrijfIngericht(const instelling::Map& map, kern::Systeem& sys) {
  const kern::Tijd nu = sys.Nu();
  const kern::Tijd opSeconden = kern::Tijd::VanUnix(nu.Unix(), 0, nu.Offset());
  return instelling::SchrijfVeilig(map.Bestand(kIngericht), opSeconden.RFC3339() + "\n", 0600);
}

// Writes errno to the pipe and ends the forked child; only calls that are
// safe between fork and exec.
[[noreturn]] void meldEnStop(int pijp, int e) {
  [[maybe_unused]] ssize_t n = ::write(pijp, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

std::vector<std::string> mapWoorden(const instelling::Map& map) {
  std::vector<std::string> w;
  if (map.Proef) {
    w = {"--map", map.Pad};
    if (map.SleutelInBestand) w.push_back("--sleutel-in-bestand");
  }
  return w;
}

kern::Fout startLos(const instelling::Map& map, const std::string& programma, std::optional<mode_t> masker) {
  auto logmap = map.Logmap();
  if (!logmap) return logmap.error();
  if (kern::Fout f = instelling::MaakMappen(*logmap)) return f;
  const std::string uitvoer = *logmap + "/uitvoer.log";
  const int log = ::open(uitvoer.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0) return kern::SysteemFout("open", uitvoer, errno);
  const int leeg = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (leeg < 0) {
    const int e = errno;
    ::close(log);
    return kern::SysteemFout("open", "/dev/null", e);
  }

  // Everything the child needs is made before fork: after it only calls
  // that are safe in a child of a threaded process.
  std::vector<std::string> woorden = {programma};
  for (const auto& w : mapWoorden(map)) woorden.push_back(w);
  woorden.push_back("draai");
  std::vector<char*> argv;
  for (auto& w : woorden) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pijp[2];
  if (::pipe2(pijp, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(log);
    ::close(leeg);
    return kern::SysteemFout("pipe", "", e);
  }
  sigset_t geen;
  sigemptyset(&geen);

  // Fork twice: the middle process ends at once and is reaped here, so the
  // background process is adopted by init and never becomes our zombie. An
  // exec failure comes back as errno over the close-on-exec pipe.
  const pid_t midden = ::fork();
  if (midden == 0) {
    ::close(pijp[0]);
    if (::setsid() < 0) meldEnStop(pijp[1], errno);
    const pid_t kind = ::fork();
    if (kind < 0) meldEnStop(pijp[1], errno);
    if (kind > 0) ::_exit(0);
    struct sigaction standaard {};
    standaard.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &standaard, nullptr);
    ::sigaction(SIGTERM, &standaard, nullptr);
    ::sigaction(SIGPIPE, &standaard, nullptr);
    ::sigprocmask(SIG_SETMASK, &geen, nullptr);
    if (::dup2(leeg, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) meldEnStop(pijp[1], errno);
    // Nothing of the caller but the three above: a pipe of the shell that
    // started us must not stay open in the background process.
    kern::AlleenStandaardErven();
    if (masker) ::umask(*masker);
    ::execve(argv[0], argv.data(), environ);
    meldEnStop(pijp[1], errno);
  }
  const int forkFout = errno;
  ::close(pijp[1]);
  ::close(log);
  ::close(leeg);
  if (midden < 0) {
    ::close(pijp[0]);
    return kern::SysteemFout("fork", programma, forkFout);
  }
  int status = 0;
  while (::waitpid(midden, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  do {
    n = ::read(pijp[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::close(pijp[0]);
  if (n == static_cast<ssize_t>(sizeof e)) return kern::SysteemFout("fork/exec", programma, e);
  return {};
}

kern::Fout startDienst(const instelling::Map& map, bool eersteKeer, kern::Systeem& sys, std::optional<mode_t> masker) {
  const std::string prog = programma("");
  struct stat st {};
  const bool ingericht = ::stat(map.Bestand(kIngericht).c_str(), &st) == 0;
  // In a test folder the login agent never starts anything; the first
  // start still switches start at login on as far as the folder goes (the
  // unit under it; systemctl is not called), as "installeer" does there.
  if (map.Proef) {
    if (eersteKeer && !ingericht) {
      auto pad = installeer::Installeer(map, prog, sys);
      if (!pad) return kern::Fout::Wikkel("starten bij inloggen aanzetten lukt niet", pad.error());
      if (kern::Fout f = schrijfIngericht(map, sys)) return f;
    }
    return startLos(map, prog, masker);
  }

  const auto [erIs, genoemd] = installeer::Opstart(map);
  if (eersteKeer && !ingericht) {
    auto pad = installeer::Installeer(map, prog, sys);
    if (!pad) return kern::Fout::Wikkel("starten bij inloggen aanzetten lukt niet", pad.error());
    return schrijfIngericht(map, sys);
  }
  // Another program path (the app was moved or replaced), or a unit that
  // an older version wrote, which systemd may refuse to start: write it
  // again.
  if (erIs && (genoemd != prog || !installeer::Actueel(map, prog))) {
    auto pad = installeer::Installeer(map, prog, sys);
    return pad ? kern::Fout() : pad.error();
  }
  if (erIs) return installeer::Start(map, sys);
  return startLos(map, prog, masker);
}

}  // namespace kavelo::app
