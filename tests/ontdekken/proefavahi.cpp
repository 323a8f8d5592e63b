/*
 * Spawns dbus-daemon, avahi-daemon and the avahi-publish programs as child processes and reads
 * their log files to learn when they are ready. ProefAvahi::start builds up in a fixed order:
 * lock, temporary folder, bus, environment variable, network namespace, daemon. The destructor
 * works back from the publishers to the lock. Each long-running child is an Achtergrond, which
 * pairs a pid with a log that WachtOp polls for a text. Publishers are started by begin and waited
 * for by its callers.
 */
#include "proefavahi.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "kern/aanhalen.h"
#include "kern/proces.h"

extern char** environ;

namespace kavelo::proef {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, which WachtOp takes as "text not there yet".
std::string leesBestand(const std::string& pad) {
  std::ifstream in(pad);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

kern::Fout schrijf(const std::string& pad, const std::string& inhoud) {
  std::ofstream uit(pad);
  uit << inhoud;
  // Closed before the check, so a failure to flush the last bytes is seen too.
  uit.close();
  if (!uit) return kern::Fout::Nieuw("kan " + pad + " niet schrijven");
  return {};
}

// Needs at least two words in argv: the error text names the first two.
kern::Fout voer(std::vector<std::string> argv) {
  kern::Aanroep op{.argv = std::move(argv), .samen = true};
  op.limiet = 10s;
  kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
  if (a.fout) return kern::Fout::Wikkel(op.argv[0] + " " + op.argv[1] + ": " + a.uit, a.fout);
  return {};
}

}  // namespace

kern::Uitkomst<std::unique_ptr<Achtergrond>> Achtergrond::Start(const std::vector<std::string>& argv,
                                                                const std::string& log) {
  posix_spawn_file_actions_t acties;
  posix_spawn_file_actions_init(&acties);
  posix_spawn_file_actions_addopen(&acties, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acties, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in this order in the child: 1 must already be the log when 2 is made a copy of
  // it.
  posix_spawn_file_actions_adddup2(&acties, 1, 2);
  // The pointers borrow the strings of argv, which outlive the spawn call; the list must end in a
  // null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, args[0], &acties, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&acties);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (r != 0) return kern::Mis(kern::Foutf("{} start niet: {}", argv[0], std::strerror(r)));
  return std::unique_ptr<Achtergrond>(new Achtergrond(pid, log));
}

Achtergrond::~Achtergrond() {
  ::kill(pid_, SIGTERM);
  // 200 rounds of 10 ms make the 2 s; waitpid gives 0 while the process still runs.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

kern::Fout Achtergrond::WachtOp(const std::string& tekst) const {
  const auto tot = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < tot) {
    // The log is read before the exit check, so text already there counts even if the process has
    // ended since.
    if (leesBestand(log_).find(tekst) != std::string::npos) return {};
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      return kern::Foutf("het proces stopte voor {}: {}", kern::Aanhalen(tekst), leesBestand(log_));
    }
    std::this_thread::sleep_for(20ms);
  }
  return kern::Foutf("geen {} na 10 s: {}", kern::Aanhalen(tekst), leesBestand(log_));
}

kern::Uitkomst<std::unique_ptr<ProefAvahi>> ProefAvahi::Start() {
  // Made before start() runs, so that when a step fails the destructor clears up what the earlier
  // steps made.
  std::unique_ptr<ProefAvahi> a(new ProefAvahi());
  if (kern::Fout f = a->start()) return kern::Mis(f);
  return a;
}

kern::Fout ProefAvahi::start() {
  // A flock belongs to the open file, so a child that inherited it could keep the lock; O_CLOEXEC
  // prevents that. The flock below blocks without a time limit.
  slot_ = ::open("/tmp/kavelo-avahi.slot", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (slot_ < 0 || ::flock(slot_, LOCK_EX) != 0) return kern::Fout::Nieuw("kan /tmp/kavelo-avahi.slot niet nemen");

  try {
    map_ = tijdelijk_.emplace("avahi").Pad();
  } catch (const std::exception& e) {
    return kern::Fout::Nieuw(e.what());
  }
  netns_ = "kv-mdns-" + std::to_string(::getpid());

  // Copied, as the setenv below may invalidate the pointer. An unset variable leaves oudeBus_
  // without a value, which the destructor tells apart from a set but empty one.
  if (const char* oud = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) oudeBus_ = oud;
  // The policy lets any user own any name and call any method, so avahi-daemon can take its name
  // and the publishers can reach it.
  if (kern::Fout f = schrijf(map_ + "/bus.conf",
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type><listen>unix:path=" +
                                 busPad() +
                                 "</listen><auth>EXTERNAL</auth>\n"
                                 "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                 "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>\n"
                                 "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>"
                                 "<allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
                                 "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>"
                                 "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
                                 "</policy></busconfig>\n"))
    return f;
  if (kern::Fout f = schrijf(map_ + "/avahi-daemon.conf",
                             "[server]\nhost-name=kv-test\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\n"
                             "allow-interfaces=lo\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                             "[publish]\npublish-hinfo=no\npublish-workstation=no\npublish-aaaa-on-ipv4=no\n"))
    return f;

  // --nofork keeps the bus under the pid that Achtergrond holds; --print-address writes the line
  // awaited below.
  auto bus = Achtergrond::Start(
      {"dbus-daemon", "--config-file=" + map_ + "/bus.conf", "--nofork", "--nopidfile", "--print-address"},
      map_ + "/dbus.log");
  if (!bus) return bus.error();
  bus_ = std::move(*bus);
  // Waited for before the variable is set and avahi-daemon starts, as that daemon inherits the
  // address and connects to it.
  if (kern::Fout f = bus_->WachtOp("unix:path=")) return f;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", Bus().c_str(), 1);

  if (kern::Fout f = voer({"ip", "netns", "add", netns_})) return f;
  // Loopback in a new namespace starts down.
  if (kern::Fout f = voer({"ip", "-n", netns_, "link", "set", "lo", "up"})) return f;
  // The bus socket is a path in the file system, so the daemon reaches it from inside the
  // namespace and the publishers from outside.
  auto daemon = Achtergrond::Start({"ip", "netns", "exec", netns_, "avahi-daemon", "-f", map_ + "/avahi-daemon.conf",
                                    "--no-drop-root", "--no-chroot", "--no-rlimits"},
                                   map_ + "/avahi.log");
  if (!daemon) return daemon.error();
  daemon_ = std::move(*daemon);
  return daemon_->WachtOp("Server startup complete");
}

ProefAvahi::~ProefAvahi() {
  // Publishers go before the daemon they talk to, and the daemon before its bus and namespace. The
  // lock goes last, so the next holder finds no daemon still running.
  publiceerders_.clear();
  daemon_.reset();
  bus_.reset();
  ::unlink(busPad().c_str());
  if (!netns_.empty()) {
    // A namespace left behind outlives the test: say so.
    if (kern::Fout f = voer({"ip", "netns", "del", netns_}))
      std::fprintf(stderr, "proefavahi: %s\n", f.Tekst().c_str());
  }
  if (oudeBus_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oudeBus_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  // Only now, as the processes above had their logs and configuration in this folder.
  tijdelijk_.reset();
  if (slot_ >= 0) ::close(slot_);  // releases the lock
}

// libdbus reads the bus address once per process: every daemon of one test
// process listens on the same path, so a later one is found there too.
std::string ProefAvahi::busPad() {
  return "/tmp/kavelo-avahi-" + std::to_string(::getpid()) + ".bus";
}

std::string ProefAvahi::Bus() const {
  return "unix:path=" + busPad();
}

kern::Fout ProefAvahi::begin(std::vector<std::string> argv) {
  // The counter is never reset: logs are appended to, so a reused name could still hold an old
  // "Established" and end a wait too early.
  const std::string log = map_ + "/publiceer-" + std::to_string(++teller_) + ".log";
  auto p = Achtergrond::Start(argv, log);
  if (!p) return p.error();
  publiceerders_.push_back(std::move(*p));
  return {};
}

namespace {

// For {"Zebra", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421"}, "zebra1.local"} this gives -H
// zebra1.local Zebra _pdl-datastream._tcp 9100 "ty=Zebra ZD421". No shell is involved, so spaces
// need no quoting.
std::vector<std::string> dienstArgumenten(const Aankondiging& a) {
  std::vector<std::string> argv{"avahi-publish-service"};
  if (!a.host.empty()) argv.insert(argv.end(), {"-H", a.host});
  argv.insert(argv.end(), {a.naam, a.soort, std::to_string(a.poort)});
  argv.insert(argv.end(), a.txt.begin(), a.txt.end());
  return argv;
}

}  // namespace

kern::Fout ProefAvahi::Adres(const std::string& host, const std::string& adres) {
  // Without a reverse record (-R), several hosts can share one address such as 127.0.0.1.
  if (kern::Fout f = begin({"avahi-publish", "-a", "-R", host, adres})) return f;
  return publiceerders_.back()->WachtOp("Established");
}

kern::Fout ProefAvahi::Publiceer(const Aankondiging& a) {
  if (kern::Fout f = begin(dienstArgumenten(a))) return f;
  return publiceerders_.back()->WachtOp("Established");
}

kern::Fout ProefAvahi::PubliceerAlles(const std::vector<std::pair<std::string, std::string>>& adressen,
                                      const std::vector<Aankondiging>& diensten) {
  // Waits only for publishers from index vanaf on. With 2 running and 3 addresses added, it checks
  // 2, 3 and 4; the services then start at 5. An empty group succeeds at once.
  auto wacht = [&](std::size_t vanaf) -> kern::Fout {
    for (std::size_t i = vanaf; i < publiceerders_.size(); ++i)
      if (kern::Fout f = publiceerders_[i]->WachtOp("Established")) return f;
    return {};
  };
  std::size_t vanaf = publiceerders_.size();
  for (const auto& [host, adres] : adressen)
    if (kern::Fout f = begin({"avahi-publish", "-a", "-R", host, adres})) return f;
  // The addresses must be established first, so a service never names a host from this call that
  // is still being probed.
  if (kern::Fout f = wacht(vanaf)) return f;
  vanaf = publiceerders_.size();
  for (const Aankondiging& a : diensten)
    if (kern::Fout f = begin(dienstArgumenten(a))) return f;
  return wacht(vanaf);
}

void ProefAvahi::StopPubliceren() {
  publiceerders_.clear();
}

// The namespace and the lock also stay until the destructor.
void ProefAvahi::StopDaemon() {
  publiceerders_.clear();
  daemon_.reset();
}

}  // namespace kavelo::proef
