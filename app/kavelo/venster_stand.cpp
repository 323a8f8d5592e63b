// The modes without a word and "venster": make sure the background process
// runs, then show its page in the window of this data folder.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "app/kavelo/achtergrond.h"
#include "instelling/instellingen.h"
#include "kern/bestand.h"
#include "scherm/scherm.h"
#include "venster/venster.h"

extern char** environ;

namespace kavelo::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kPeil = 200ms;
constexpr auto kGeduld = 20s;

std::string adres(int poort, const std::string& teken) {
  return "http://127.0.0.1:" + std::to_string(poort) + "/t/" + teken + "/";
}

// A file descriptor closed when it goes out of scope.
struct Fd {
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for the child to end and reaps it, or stops waiting when ctx ends
// (the window stays; init reaps it once this process has gone).
void raap(pid_t pid, const Fd& pidfd, const kern::Context& ctx) {
  Fd wekker(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wekker.fd < 0) return;
  kern::Haak haak = ctx.BijEinde([fd = wekker.fd] {
    const std::uint64_t een = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &een, sizeof een);
  });
  for (;;) {
    pollfd p[2] = {{.fd = pidfd.fd, .events = POLLIN, .revents = 0}, {.fd = wekker.fd, .events = POLLIN, .revents = 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents != 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    if (p[1].revents != 0) return;
  }
}

}  // namespace

bool draait(const instelling::Map& map, const std::string& teken) {
  auto inst = map.Laad();
  if (!inst || inst->Poort <= 0 || inst->Poort > 65535) return false;
  httplib::Client c("127.0.0.1", inst->Poort);
  c.set_connection_timeout(1s);
  c.set_read_timeout(1s);
  c.set_write_timeout(1s);
  auto antwoord = c.Get("/t/" + teken + "/api/stand");
  return antwoord && antwoord->status == 200;
}

kern::Uitkomst<std::string> zorgDatHetDraait(const instelling::Map& map, const std::string& teken, bool eersteKeer,
                                             kern::Systeem& sys, std::optional<mode_t> masker) {
  if (!draait(map, teken)) {
    if (kern::Fout f = startDienst(map, eersteKeer, sys, masker)) return kern::Mis(f);
    const auto tot = std::chrono::steady_clock::now() + kGeduld;
    for (;;) {
      std::this_thread::sleep_for(kPeil);
      if (draait(map, teken)) break;
      if (std::chrono::steady_clock::now() >= tot) {
        return kern::Mis(kern::Fout::Nieuw("de kavelo op de achtergrond start niet; kijk in het logboek"));
      }
    }
  }
  auto inst = map.Laad();
  if (!inst) return kern::Mis(inst.error());
  return adres(inst->Poort, teken);
}

kern::Fout open(const instelling::Map& map, bool eersteKeer, kern::Systeem& sys) {
  if (kern::Fout f = map.Maak()) return f;
  auto teken = scherm::Teken(map);
  if (!teken) return teken.error();
  auto pagina = zorgDatHetDraait(map, *teken, eersteKeer, sys);
  if (!pagina) return pagina.error();
  // The window process writes its few lines (why the browser, not a
  // window) to standard error; the log file belongs to the background one.
  const logboek::Logger log({std::make_shared<logboek::FdSchrijver>(2)});
  // The window's "Opnieuw starten" when the background process has gone:
  // the same as this start, from the window's task, with the umask this
  // process has now (the window keeps 077 for WebKit's files).
  const mode_t masker = ::umask(077);
  ::umask(masker);
  venster::Herstart herstart = [&map, &sys, teken = *teken, masker] {
    return zorgDatHetDraait(map, teken, false, sys, masker);
  };
  kern::Fout f = venster::Toon(map, *pagina, log, sys, std::move(herstart));
  if (f && !f.Is(venster::FoutAlOpen())) return f;
  return {};
}

void openVensterProces(const instelling::Map& map, const logboek::Logger& log, kern::Taken& taken,
                       const kern::Context& ctx) {
  openVensterProces(programma(""), map, log, taken, ctx);
}

void openVensterProces(const std::string& programma, const instelling::Map& map, const logboek::Logger& log,
                       kern::Taken& taken, const kern::Context& ctx) {
  std::vector<std::string> woorden = {programma};
  for (const auto& w : mapWoorden(map)) woorden.push_back(w);
  woorden.push_back("venster");
  std::vector<char*> argv;
  for (auto& w : woorden) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The background process blocks SIGINT and SIGTERM for its signal
  // watcher; the window process gets them back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t geen, standaard;
  sigemptyset(&geen);
  sigemptyset(&standaard);
  sigaddset(&standaard, SIGINT);
  sigaddset(&standaard, SIGTERM);
  sigaddset(&standaard, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &geen);
  posix_spawnattr_setsigdefault(&attr, &standaard);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Nothing of this process but 0, 1 and 2: libraries leave descriptors
  // without close-on-exec (curl's wake-up pair, a /dev/null), and so may
  // the shell that started it; the window would keep them while it is open.
  posix_spawn_file_actions_t acties;
  posix_spawn_file_actions_init(&acties);
  posix_spawn_file_actions_addclosefrom_np(&acties, 3);
  pid_t pid = -1;
  const int e = ::posix_spawn(&pid, argv[0], &acties, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acties);
  posix_spawnattr_destroy(&attr);
  if (e != 0) {
    log.Fout("het venster openen lukt niet", {{"fout", kern::SysteemFout("fork/exec", woorden[0], e)}});
    return;
  }
  auto pidfd = std::make_shared<Fd>();
  pidfd->fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const bool gestart = pidfd->fd >= 0 && taken.Start([pid, pidfd, ctx] { raap(pid, *pidfd, ctx); });
  if (!gestart) {
    // No way to wait beside the work: a window process that has already
    // ended is reaped now; one that still runs goes to init with us.
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);
  }
}

kern::Fout openLogboek(const std::string& pad, kern::Systeem& sys) {
  kern::Aanroep op{.argv = {"xdg-open", pad}};
  op.samen = true;
  op.limiet = 30s;
  kern::Afloop a = sys.Voer(kern::Context::Achtergrond(), op);
  return a.fout;
}

}  // namespace kavelo::app
