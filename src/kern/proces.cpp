#include "kern/proces.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "kern/aanhalen.h"

extern char** environ;

namespace kavelo::kern {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      sluit();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { sluit(); }
  int get() const { return fd_; }
  void sluit() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool maakPijp(Fd& lees, Fd& schrijf) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  lees = Fd(p[0]);
  schrijf = Fd(p[1]);
  return true;
}

std::string naamSignaal(int s) {
  switch (s) {
    case SIGKILL:
      return "killed";
    case SIGTERM:
      return "terminated";
    case SIGINT:
      return "interrupt";
    case SIGSEGV:
      return "segmentation fault";
    case SIGABRT:
      return "aborted";
    case SIGPIPE:
      return "broken pipe";
    default:
      return "signal " + std::to_string(s);
  }
}

// The child's pid, killable until it is reaped, never after.
struct Kind {
  std::mutex mu;
  pid_t pid = -1;
  bool binnen = false;  // reaped
  void dood() {
    std::lock_guard vast(mu);
    if (pid > 0 && !binnen) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);  // also when it left its process group
    }
  }
};

void lees(int fd, std::string& doel, std::size_t max, bool& open) {
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    const std::size_t ruimte = doel.size() < max ? max - doel.size() : 0;
    doel.append(buf, std::min(ruimte, static_cast<std::size_t>(n)));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

// The name of a "NAAM=waarde" entry (the whole text when it has no '=').
std::string_view naamVan(std::string_view regel) {
  return regel.substr(0, regel.find('='));
}

// The parent's environment with the extra entries on top. glibc's getenv
// returns the first entry of a name, so an extra entry replaces the
// parent's one of the same name instead of following it, and of several
// extra entries of one name the last wins.
std::vector<std::string> omgeving(const std::vector<std::string>& extra) {
  std::vector<std::string> uit;
  const auto komtLater = [&](std::string_view naam, std::size_t vanaf) {
    for (std::size_t i = vanaf; i < extra.size(); ++i) {
      if (naamVan(extra[i]) == naam) return true;
    }
    return false;
  };
  for (char** e = environ; e && *e; ++e) {
    if (!komtLater(naamVan(*e), 0)) uit.emplace_back(*e);
  }
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (!komtLater(naamVan(extra[i]), i + 1)) uit.push_back(extra[i]);
  }
  return uit;
}

}  // namespace

Afloop Voer(const Context& ouder, const Aanroep& op) {
  Afloop a;
  if (op.argv.empty()) {
    a.fout = Fout::Nieuw("exec: geen programma");
    return a;
  }
  auto [ctx, stop] = op.limiet ? MetLimiet(ouder, *op.limiet) : MetAnnuleren(ouder);
  if (ctx.Klaar()) {
    a.fout = ctx.Oorzaak();
    return a;
  }

  Fd inKind, inOns, uitOns, uitKind, foutOns, foutKind;
  int sp[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0 || (inKind = Fd(sp[0]), inOns = Fd(sp[1]), false) ||
      !maakPijp(uitOns, uitKind) || (!op.samen && !maakPijp(foutOns, foutKind))) {
    a.fout = Fout::Nieuw("exec: " + SysteemReden(errno));
    return a;
  }
  ::shutdown(inKind.get(), SHUT_WR);

  posix_spawn_file_actions_t acties;
  posix_spawn_file_actions_init(&acties);
  posix_spawn_file_actions_adddup2(&acties, inKind.get(), 0);
  posix_spawn_file_actions_adddup2(&acties, uitKind.get(), 1);
  posix_spawn_file_actions_adddup2(&acties, op.samen ? uitKind.get() : foutKind.get(), 2);
  // Nothing else of this process: libraries (curl's wake-up pair, a
  // /dev/null) and the shell that started us leave descriptors without
  // close-on-exec, and a child would keep them, and so would a program
  // that outlives it (the browser that xdg-open starts).
  posix_spawn_file_actions_addclosefrom_np(&acties, 3);
  if (!op.map.empty()) posix_spawn_file_actions_addchdir_np(&acties, op.map.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t standaard;
  sigemptyset(&standaard);
  sigaddset(&standaard, SIGPIPE);
  sigaddset(&standaard, SIGINT);
  sigaddset(&standaard, SIGTERM);
  sigset_t geen;
  sigemptyset(&geen);
  posix_spawnattr_setsigdefault(&attr, &standaard);
  posix_spawnattr_setsigmask(&attr, &geen);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> omg = omgeving(op.omgeving);
  std::vector<char*> envp, argv;
  for (auto& x : omg) envp.push_back(x.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = op.argv;
  for (auto& x : args) argv.push_back(x.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &acties, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acties);
  posix_spawnattr_destroy(&attr);
  if (r != 0) {
    if (r == ENOENT && op.argv[0].find('/') == std::string::npos) {
      a.fout = Fout::Nieuw("exec: " + Aanhalen(op.argv[0]) + ": executable file not found in $PATH");
    } else {
      a.fout = Fout::Nieuw("fork/exec " + op.argv[0] + ": " + SysteemReden(r));
    }
    return a;
  }
  inKind.sluit();
  uitKind.sluit();
  foutKind.sluit();

  // Rings when the context ends: a descendant that left the process group
  // (setsid) may hold the outputs open, and is not waited for.
  Fd wekker(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  Kind kind;
  kind.pid = pid;
  Haak haak = ctx.BijEinde([&kind, &wekker] {
    kind.dood();
    const std::uint64_t een = 1;
    if (wekker.get() >= 0) (void)!::write(wekker.get(), &een, sizeof een);
  });

  // With groepStoptMee the end of the program itself counts: a pidfd
  // becomes readable when it has ended (it stays a zombie until reaped
  // below, so its process id, which is also the group's, is not reused).
  // Without a pidfd (a kernel before 5.3) it is looked at every 100 ms.
  Fd eindeKind;
  if (op.groepStoptMee) eindeKind = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool kindKlaar = false;
  const auto isKlaar = [pid] {
    siginfo_t i{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &i, WEXITED | WNOHANG | WNOWAIT) == 0 && i.si_pid == pid;
  };

  // Feed standard input and drain both outputs until they close.
  std::size_t geschreven = 0;
  if (op.invoer.empty()) inOns.sluit();
  bool uitOpen = true, foutOpen = foutOns.get() >= 0;
  while ((uitOpen || foutOpen || inOns.get() >= 0) && !ctx.Klaar() && !kindKlaar) {
    pollfd p[5];
    int n = 0;
    int iu = -1, ifo = -1, ii = -1, ik = -1;
    if (uitOpen) iu = n, p[n++] = {uitOns.get(), POLLIN, 0};
    if (foutOpen) ifo = n, p[n++] = {foutOns.get(), POLLIN, 0};
    if (inOns.get() >= 0) ii = n, p[n++] = {inOns.get(), POLLOUT, 0};
    if (wekker.get() >= 0) p[n++] = {wekker.get(), POLLIN, 0};
    if (eindeKind.get() >= 0) ik = n, p[n++] = {eindeKind.get(), POLLIN, 0};
    const bool kijken = op.groepStoptMee && eindeKind.get() < 0;
    if (::poll(p, static_cast<nfds_t>(n), wekker.get() >= 0 && !kijken ? -1 : 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((ik >= 0 && p[ik].revents) || (kijken && isKlaar())) kindKlaar = true;
    if (iu >= 0 && p[iu].revents) lees(uitOns.get(), a.uit, op.maxUitvoer, uitOpen);
    if (ifo >= 0 && p[ifo].revents) lees(foutOns.get(), a.fout_tekst, op.maxUitvoer, foutOpen);
    if (ii >= 0 && p[ii].revents) {
      const ssize_t w = ::send(inOns.get(), op.invoer.data() + geschreven, op.invoer.size() - geschreven,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) geschreven += static_cast<std::size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || geschreven == op.invoer.size()) inOns.sluit();
    }
  }
  inOns.sluit();
  // The program ended with groepStoptMee: what it left in its group goes
  // with it.
  if (kindKlaar) kind.dood();
  // Ended: what the killed child wrote before it died is still read, but
  // no pipe that something else keeps open is waited for.
  while ((ctx.Klaar() || kindKlaar) && (uitOpen || foutOpen)) {
    pollfd p[2];
    int n = 0;
    int iu = -1, ifo = -1;
    if (uitOpen) iu = n, p[n++] = {uitOns.get(), POLLIN, 0};
    if (foutOpen) ifo = n, p[n++] = {foutOns.get(), POLLIN, 0};
    const int klaar = ::poll(p, static_cast<nfds_t>(n), 0);
    if (klaar < 0 && errno == EINTR) continue;
    if (klaar <= 0) break;
    if (iu >= 0 && p[iu].revents) lees(uitOns.get(), a.uit, op.maxUitvoer, uitOpen);
    if (ifo >= 0 && p[ifo].revents) lees(foutOns.get(), a.fout_tekst, op.maxUitvoer, foutOpen);
  }

  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard vast(kind.mu);
    kind.binnen = true;
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) {
      a.status = WEXITSTATUS(st);
      if (a.status != 0) a.fout = Fout::Nieuw("exit status " + std::to_string(a.status));
    } else if (WIFSIGNALED(st)) {
      a.signaal = WTERMSIG(st);
      a.fout = Fout::Nieuw("signal: " + naamSignaal(a.signaal));
    }
  }
  return a;
}

}  // namespace kavelo::kern
