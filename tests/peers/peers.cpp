/*
 * Starts real daemons as child processes for tests, and hands a peer back once it accepts
 * connections. Each peer's Start makes a temporary folder, writes its configuration or print
 * command there, spawns the program through Daemon::Start and polls a socket or port until a
 * connection succeeds. Failures travel back as error values, with the daemon's log text added
 * where a wait on it fails, because the folder holding that log goes away with the failed peer.
 * Ownership follows declaration order: the folder comes before the daemon, so the daemon is
 * stopped before its files disappear.
 */
#include "peers/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

// POSIX leaves the declaration of this variable to the program; Daemon::Start copies the inherited
// entries from it.
extern char** environ;

namespace kavelo::peers {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An empty Fout means success and tests as false. The stream is closed before it is checked, so
// that an error in flushing the last bytes is reported too.
kern::Fout schrijf(const fs::path& pad, std::string_view inhoud) {
  std::ofstream uit(pad, std::ios::binary | std::ios::trunc);
  uit << inhoud;
  uit.close();
  if (!uit) return kern::Foutf("{} schrijven lukt niet", pad.string());
  return {};
}

// A file that cannot be opened gives an empty string, so building an error message from a log that
// was never made does not fail itself.
std::string lees(const fs::path& pad) {
  std::ifstream in(pad, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Connects once; true when something accepts.
bool verbindt(const sockaddr* sa, socklen_t len) {
  // The family comes from the address, which lets one helper serve both unix sockets and IPv4
  // ports.
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, sa, len) == 0;
  ::close(fd);
  return ok;
}

// Polls every 10 ms. The condition is tried before the daemon and the clock are looked at, so even
// a max of 0 gets one attempt. Loopt also reaps a daemon that died, which ends the wait at once
// instead of using up max.
kern::Fout wacht(Daemon& d, const std::string& wat, std::chrono::milliseconds max, const std::function<bool()>& klaar) {
  const auto tot = std::chrono::steady_clock::now() + max;
  for (;;) {
    if (klaar()) return {};
    if (!d.Loopt()) return kern::Foutf("{}: het programma stopte", wat);
    if (std::chrono::steady_clock::now() > tot) return kern::Foutf("{}: na {} ms nog niet klaar", wat, max.count());
    std::this_thread::sleep_for(10ms);
  }
}

// A folder of its own for a peer; the error says why there is none.
kern::Uitkomst<proefhulp::TijdelijkeMap> maakMap(std::string_view naam) {
  try {
    return proefhulp::TijdelijkeMap(naam);
  } catch (const std::exception& e) {
    return kern::Mis(kern::Fout::Nieuw(e.what()));
  }
}

// Makes lp (the user cupsd runs its back ends as) able to read a folder.
void voorLp(const fs::path& pad, mode_t modus) {
  // Without a group lp only the mode is set. The result of chown is dropped on purpose of the same
  // kind: when the owner may not be changed, the chmod below still happens.
  if (const group* g = getgrnam("lp")) {
    [[maybe_unused]] int r = ::chown(pad.c_str(), 0, g->gr_gid);
  }
  ::chmod(pad.c_str(), modus);
}

}  // namespace

// ---- Daemon ----

kern::Uitkomst<Daemon> Daemon::Start(const std::vector<std::string>& argv, const fs::path& log,
                                     const std::vector<std::string>& omgeving) {
  // The code below reads args[0] and argv[0], so at least one entry is needed.
  if (argv.empty()) return kern::Mis(kern::Fout::Nieuw("geen programma"));
  // These pointers refer into argv's own strings, which outlive the spawn call; the closing null
  // ends the list for exec.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment: ours, with the extra entries taking the place of ours.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view regel(*e);
    // The name keeps its "=", so that an extra "PATH=/x" replaces "PATH=/bin" but leaves
    // "PATHEXTRA=1" alone. Only the first "=" counts, as values may contain more of them.
    const std::string_view naam = regel.substr(0, regel.find('=') + 1);
    const bool vervangen =
        std::any_of(omgeving.begin(), omgeving.end(), [&](const std::string& x) { return x.starts_with(naam); });
    if (!vervangen) env.emplace_back(regel);
  }
  env.insert(env.end(), omgeving.begin(), omgeving.end());
  // Pointers are taken only after env is complete: a growing vector moves its strings and would
  // leave earlier pointers dangling.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child performs these in the order they are added. Descriptor 1 must be the log before it
  // is copied to 2. O_APPEND keeps what an earlier run wrote, which matters when a restarted
  // printer uses the same log.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A signal mask or ignored signals of the test runner must not reach the daemon.
  sigset_t leeg;
  sigemptyset(&leeg);
  posix_spawnattr_setsigmask(&attr, &leeg);
  sigset_t standaard;
  sigemptyset(&standaard);
  // Ignored signals stay ignored across exec. A daemon that inherited an ignored SIGTERM would
  // make Stop wait its full 5 s and then kill it.
  sigaddset(&standaard, SIGTERM);
  sigaddset(&standaard, SIGPIPE);
  sigaddset(&standaard, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &standaard);
  // The mask and the default set have no effect unless their flags are set here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // A name without a slash is looked up on PATH. The call returns the error number itself, so r
  // and not errno goes to strerror.
  const int r = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return kern::Mis(kern::Foutf("{} starten lukt niet: {}", argv[0], std::strerror(r)));
  return Daemon(pid, argv[0]);
}

// The process held so far is stopped first, or nobody would hold its id any more. The source is
// left with -1, so its destructor does not stop the process that moved here.
Daemon& Daemon::operator=(Daemon&& ander) noexcept {
  if (this != &ander) {
    Stop();
    pid_ = std::exchange(ander.pid_, -1);
    naam_ = std::move(ander.naam_);
  }
  return *this;
}

// waitpid with WNOHANG gives 0 while the child runs. Once it gives the pid, the child is reaped
// and the kernel may reuse the number, so pid_ is cleared and Stop will not signal a stranger.
bool Daemon::Loopt() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Daemon::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto tot = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // Ends when the child is reaped, or when waitpid fails for a reason other than an
    // interruption, such as there being no such child.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    // SIGKILL cannot be caught or ignored, so the waitpid after it may block.
    if (std::chrono::steady_clock::now() > tot) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  pid_ = -1;
}

kern::Fout WachtOpSocket(Daemon& d, const std::string& pad, std::chrono::milliseconds max) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The path needs room for its closing zero: with the 108 bytes Linux has, 107 characters fit and
  // 108 are refused. The copy below takes size() + 1 bytes to include that zero.
  if (pad.size() >= sizeof sa.sun_path) return kern::Foutf("socketpad te lang: {}", pad);
  std::memcpy(sa.sun_path, pad.c_str(), pad.size() + 1);
  return wacht(d, pad, max, [&] { return verbindt(reinterpret_cast<sockaddr*>(&sa), sizeof sa); });
}

kern::Fout WachtOpPoort(Daemon& d, std::uint16_t poort, std::chrono::milliseconds max) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(poort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return wacht(d, fmt::format("127.0.0.1:{}", poort), max,
               [&] { return verbindt(reinterpret_cast<sockaddr*>(&sa), sizeof sa); });
}

bool Luistert(std::uint16_t poort) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(poort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return verbindt(reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. Both sockets
// are closed before returning so that the daemon can bind the port itself; nothing reserves it in
// between.
kern::Uitkomst<std::uint16_t> VrijePoort() {
  for (int poging = 0; poging < 50; ++poging) {
    const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v4 < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::uint16_t poort = 0;
    if (::bind(v4, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(v4, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      poort = ntohs(a.sin_port);
    }
    // Port 0 here means that bind or getsockname failed, and the next attempt follows.
    bool vrij = poort != 0;
    if (vrij) {
      // The same port must be free on ::1 too (ippeveprinter binds both).
      const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (v6 >= 0) {
        int alleen6 = 1;
        ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &alleen6, sizeof alleen6);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_loopback;
        b.sin6_port = htons(poort);
        // EADDRNOTAVAIL means this machine has no ::1, so there is nothing to clash with. Another
        // error, such as EADDRINUSE, rejects the port. The IPv4 socket stays open during this
        // check, which keeps the port taken meanwhile.
        vrij = ::bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0 || errno == EADDRNOTAVAIL;
        ::close(v6);
      }
    }
    ::close(v4);
    if (vrij) return poort;
  }
  return kern::Mis(kern::Fout::Nieuw("geen vrije poort op 127.0.0.1"));
}

// ---- PriveBus ----

kern::Uitkomst<std::unique_ptr<PriveBus>> PriveBus::Start() {
  auto map = maakMap("bus");
  if (!map) return kern::Mis(map.error());
  const fs::path r = map->Pad();
  const std::string conf = fmt::format(
      R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path={}/socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_type="method_call"/><allow send_type="signal"/>
<allow send_requested_reply="true" send_type="method_return"/><allow send_requested_reply="true" send_type="error"/>
<allow receive_type="method_call"/><allow receive_type="method_return"/><allow receive_type="error"/><allow receive_type="signal"/></policy></busconfig>
)",
      r.string());
  if (kern::Fout f = schrijf(r / "system.conf", conf)) return kern::Mis(f);
  // With --nofork the child itself stays the daemon, so the pid that Daemon holds is the one to
  // signal and reap.
  auto d = Daemon::Start({"dbus-daemon", "--config-file=" + (r / "system.conf").string(), "--nofork", "--nopidfile"},
                         r / "dbus.log");
  if (!d) return kern::Mis(d.error());
  if (kern::Fout f = WachtOpSocket(*d, (r / "socket").string(), 5000ms)) {
    return kern::Mis(kern::Fout::Wikkel("dbus-daemon", kern::Fout::Nieuw(f.Tekst() + "; " + lees(r / "dbus.log"))));
  }
  return std::unique_ptr<PriveBus>(new PriveBus(std::move(*map), std::move(*d)));
}

std::string PriveBus::Adres() const {
  return "unix:path=" + map_ / "socket";
}

// ---- PriveCups ----

kern::Uitkomst<std::unique_ptr<PriveCups>> PriveCups::Start() {
  auto map = maakMap("cups");
  if (!map) return kern::Mis(map.error());
  auto poort = VrijePoort();
  if (!poort) return kern::Mis(poort.error());
  const fs::path r = map->Pad();
  std::error_code ec;
  for (const char* sub : {"etc/ppd", "etc/ssl", "spool/tmp", "cache", "state/certs", "log", "run"}) {
    // Errors are not looked at here; if etc is missing, writing the configuration below fails and
    // reports it.
    fs::create_directories(r / sub, ec);
  }
  const std::string files = fmt::format(
      "ServerRoot {0}/etc\nRequestRoot {0}/spool\nTempDir {0}/spool/tmp\nCacheDir {0}/cache\nStateDir {0}/state\n"
      "AccessLog {0}/log/access_log\nErrorLog {0}/log/error_log\nPageLog {0}/log/page_log\n"
      "Printcap {0}/run/printcap\nSystemGroup root\nUser lp\nGroup lp\nFileDevice Yes\n",
      r.string());
  // The two Listen lines match what Adres and Socket give out: the TCP port for IPP, the unix
  // socket for the CUPS tools.
  const std::string conf = fmt::format(
      "LogLevel debug\nListen 127.0.0.1:{}\nListen {}/run/cups.sock\nBrowsing No\nWebInterface No\n"
      "IdleExitTimeout 0\nJobRetryInterval 1\n"
      "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
      *poort, r.string());
  if (kern::Fout f = schrijf(r / "etc/cups-files.conf", files)) return kern::Mis(f);
  if (kern::Fout f = schrijf(r / "etc/cupsd.conf", conf)) return kern::Mis(f);
  // cupsd runs its back ends as lp: every folder readable for group lp.
  voorLp(r, 0750);
  // This runs after both configuration files are written, so that they get their group and mode as
  // well.
  for (const auto& e : fs::recursive_directory_iterator(r, ec)) voorLp(e.path(), e.is_directory() ? 0750 : 0640);
  // These two must follow the walk, which would set them back to 0750. Group lp needs to write
  // here, and the sticky bit on tmp keeps users from removing each other's files.
  voorLp(r / "spool/tmp", 01770);
  voorLp(r / "spool", 0770);

  // The -f option keeps cupsd in the foreground, so it remains the child that Daemon watches.
  auto d =
      Daemon::Start({"cupsd", "-f", "-c", (r / "etc/cupsd.conf").string(), "-s", (r / "etc/cups-files.conf").string()},
                    r / "log/cupsd.out");
  if (!d) return kern::Mis(d.error());
  const std::string socket = (r / "run/cups.sock").string();
  if (kern::Fout f = WachtOpSocket(*d, socket, 10000ms)) {
    return kern::Mis(kern::Fout::Nieuw("cupsd: " + f.Tekst() + "; " + lees(r / "log/cupsd.out") +
                                       lees(r / "log/error_log").substr(0, 4000)));
  }
  if (kern::Fout f = WachtOpPoort(*d, *poort, 5000ms)) return kern::Mis(kern::Fout::Wikkel("cupsd", f));
  return std::unique_ptr<PriveCups>(new PriveCups(std::move(*map), *poort, std::move(*d)));
}

std::string PriveCups::Socket() const {
  return map_ / "run/cups.sock";
}

std::string PriveCups::Adres() const {
  return fmt::format("ipp://127.0.0.1:{}/", poort_);
}

kern::Afloop PriveCups::Voer(std::vector<std::string> argv, std::string invoer) const {
  kern::Aanroep a{.argv = std::move(argv), .invoer = std::move(invoer)};
  // The C locale keeps the tools' texts untranslated, so tests can compare them literally.
  a.omgeving = {Omgeving(), "LC_ALL=C", "LANG=C"};
  a.samen = true;
  a.limiet = 30s;
  return kern::Voer(kern::Context::Achtergrond(), a);
}

kern::Fout PriveCups::Wachtrij(const std::string& naam, const std::string& apparaat, const std::string& model) const {
  // The position of -E matters: after -p it enables the queue and lets it accept jobs, while
  // before -p it would ask for encryption.
  kern::Afloop a = Voer({"lpadmin", "-p", naam, "-E", "-v", apparaat, "-m", model});
  if (a.fout) return kern::Foutf("lpadmin -p {}: {}: {}", naam, a.fout.Tekst(), a.uit);
  return {};
}

kern::Fout PriveCups::ZetRedenen(const std::string& naam, const std::string& redenen) const {
  kern::Afloop a = Voer({"lpadmin", "-p", naam, "-o", "printer-state-reasons=" + redenen});
  if (a.fout) return kern::Foutf("lpadmin -p {} -o printer-state-reasons: {}: {}", naam, a.fout.Tekst(), a.uit);
  return {};
}

std::string PriveCups::Logboek() const {
  return lees(map_ / "log/error_log");
}

// ---- IppEve ----

kern::Uitkomst<std::unique_ptr<IppEve>> IppEve::Start(Opties opties) {
  auto map = maakMap("eve");
  if (!map) return kern::Mis(map.error());
  auto bus = PriveBus::Start();
  if (!bus) return kern::Mis(bus.error());
  const fs::path r = map->Pad();
  std::error_code ec;
  fs::create_directories(r / "spool", ec);
  fs::create_directories(r / "out", ec);
  // The command reads the whole document before it sleeps. A Drukduur of 0.5 adds "sleep 0.500";
  // zero or less adds no line.
  std::string cmd = "#!/bin/sh\ncat \"$1\" >/dev/null\n";
  if (opties.Drukduur > 0) cmd += fmt::format("sleep {:.3f}\n", opties.Drukduur);
  if (kern::Fout f = schrijf(r / "cmd.sh", cmd)) return kern::Mis(f);
  ::chmod((r / "cmd.sh").c_str(), 0755);
  // The folder, options and bus belong to eve from here on, so later steps go through its members.
  // If one fails, destroying eve cleans up all three.
  std::unique_ptr<IppEve> eve(new IppEve(std::move(*map), std::move(opties), std::move(*bus)));
  if (eve->opties_.Poort == 0) {
    auto poort = VrijePoort();
    if (!poort) return kern::Mis(poort.error());
    eve->opties_.Poort = *poort;
  }
  eve->poort_ = eve->opties_.Poort;
  if (kern::Fout f = eve->start()) return kern::Mis(f);
  return eve;
}

// Shared by Start and Herstart; it needs map_, opties_, bus_ and poort_ to be set already.
kern::Fout IppEve::start() {
  const fs::path r = map_.Pad();
  std::string formaten;
  // A comma goes before each format but the first: "application/pdf" and "image/urf" become
  // "application/pdf,image/urf".
  for (const std::string& f : opties_.Formaten) formaten += (formaten.empty() ? "" : ",") + f;
  // The -k option keeps the spooled documents, which Documenten reads back later.
  auto d = Daemon::Start(
      {"ippeveprinter", "-n", "localhost", "-p", std::to_string(poort_), "-r", "off", "-d", (r / "spool").string(),
       "-k", "-f", formaten, "-c", (r / "cmd.sh").string(), "-D", "file://" + (r / "out").string(), opties_.Naam},
      r / "eve.log", {"DBUS_SYSTEM_BUS_ADDRESS=" + bus_->Adres()});
  if (!d) return d.error();
  if (kern::Fout f = WachtOpPoort(*d, poort_, 10000ms)) {
    return kern::Fout::Nieuw("ippeveprinter: " + f.Tekst() + "; " + lees(r / "eve.log").substr(0, 4000));
  }
  // Only a printer that answers is stored; on the error path above, the local Daemon stops its
  // process by itself.
  daemon_ = std::move(*d);
  return {};
}

std::string IppEve::Adres() const {
  return fmt::format("ipp://127.0.0.1:{}/ipp/print", poort_);
}

std::vector<std::string> IppEve::Documenten() const {
  // The spool files are named "<job id>-<job name>.<ext>".
  std::vector<std::pair<long, fs::path>> bestanden;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(map_ / "spool", ec)) {
    if (!e.is_regular_file()) continue;
    const std::string naam = e.path().filename().string();
    // strtol stops at the dash, so "12-brief.pdf" gives 12. Sorting on the number puts job 2
    // before job 10, which sorting on names would not.
    bestanden.emplace_back(std::strtol(naam.c_str(), nullptr, 10), e.path());
  }
  std::sort(bestanden.begin(), bestanden.end());
  std::vector<std::string> uit;
  for (const auto& [id, pad] : bestanden) uit.push_back(lees(pad));
  return uit;
}

void IppEve::Stop() {
  daemon_.Stop();
}

// The old process must be gone first, since the new one binds the same port. The folder and bus
// stay, so earlier documents remain.
kern::Fout IppEve::Herstart() {
  daemon_.Stop();
  return start();
}

std::string IppEve::Logboek() const {
  return lees(map_ / "eve.log");
}

}  // namespace kavelo::peers
