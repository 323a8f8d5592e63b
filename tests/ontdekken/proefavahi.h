// A DNS-SD daemon for tests: avahi-daemon in a private network namespace
// that has only loopback, on a private system bus, with services published
// by avahi-publish-service. Nothing reaches the real network.
//
//   auto avahi = ProefAvahi::Start();           // about 1 s
//   (*avahi)->Adres("zebra1.local", "127.0.0.1");
//   (*avahi)->Publiceer({"Zebra", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421 203dpi"}, "zebra1.local"});
//   bonjour::Zoek(ctx, false);                  // finds it over the private bus
//
// Only one avahi-daemon can run on a machine (its pid file and socket are
// fixed under /run/avahi-daemon/): Start takes an exclusive lock on
// /tmp/kavelo-avahi.slot and holds it until the daemon is gone, so tests
// that use it wait for each other, also across test programs. While it
// runs, DBUS_SYSTEM_BUS_ADDRESS of this process names the private bus; the
// destructor puts the old value back, stops the publishers, the daemon and
// the bus by process id and removes the namespace.
//
// Needs root (ip netns). Not thread-safe: one test thread uses it.
#pragma once

#include <sys/types.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kern/fout.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::proef {

// A program running in the background, its output in a log file; stopped
// (SIGTERM, then SIGKILL after 2 s) and reaped when dropped.
class Achtergrond {
 public:
  static kern::Uitkomst<std::unique_ptr<Achtergrond>> Start(const std::vector<std::string>& argv,
                                                            const std::string& log);
  Achtergrond(const Achtergrond&) = delete;
  Achtergrond& operator=(const Achtergrond&) = delete;
  ~Achtergrond();

  pid_t Pid() const { return pid_; }
  const std::string& Log() const { return log_; }
  // Waits until the log holds tekst (at most 10 s); the error quotes the log.
  kern::Fout WachtOp(const std::string& tekst) const;

 private:
  Achtergrond(pid_t pid, std::string log) : pid_(pid), log_(std::move(log)) {}
  pid_t pid_;
  std::string log_;
};

// One service to publish.
struct Aankondiging {
  std::string naam;
  std::string soort;
  int poort = 0;
  std::vector<std::string> txt;  // "key=value" strings
  std::string host;              // empty: the daemon's own host, kv-test.local
};

class ProefAvahi {
 public:
  static kern::Uitkomst<std::unique_ptr<ProefAvahi>> Start();
  ProefAvahi(const ProefAvahi&) = delete;
  ProefAvahi& operator=(const ProefAvahi&) = delete;
  ~ProefAvahi();

  // Publishes host with an address record (no reverse record).
  kern::Fout Adres(const std::string& host, const std::string& adres);
  // Publishes a service and waits until the daemon has established it.
  kern::Fout Publiceer(const Aankondiging& a);
  // Publishes the address records, then the services, each group started
  // at once and waited for together (each waits out the daemon's probing).
  kern::Fout PubliceerAlles(const std::vector<std::pair<std::string, std::string>>& adressen,
                            const std::vector<Aankondiging>& diensten);
  // Stops every publisher started so far.
  void StopPubliceren();
  // Stops the publishers and the daemon; the bus keeps running, so clients
  // find a bus without a DNS-SD daemon on it.
  void StopDaemon();

  // The private bus, as DBUS_SYSTEM_BUS_ADDRESS has it.
  std::string Bus() const;

 private:
  ProefAvahi() = default;
  kern::Fout start();
  static std::string busPad();
  // Starts one publisher; the caller waits for it.
  kern::Fout begin(std::vector<std::string> argv);

  int slot_ = -1;  // the lock file, held for the lifetime
  std::optional<proefhulp::TijdelijkeMap> tijdelijk_;  // removed once the daemons are gone
  std::string map_;                                    // its path
  std::string netns_;
  std::optional<std::string> oudeBus_;
  std::unique_ptr<Achtergrond> bus_;
  std::unique_ptr<Achtergrond> daemon_;
  std::vector<std::unique_ptr<Achtergrond>> publiceerders_;
  int teller_ = 0;
};

}  // namespace kavelo::proef
