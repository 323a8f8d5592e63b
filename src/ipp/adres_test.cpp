// Addresses: the HTTP form of IPP addresses, the print system's address
// from the setting or the environment, and the choice of a local socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ipp/ipp.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::ipp {
namespace {

// A row with uit set must be accepted and come out exactly so; a null uit must be refused. Per the
// rows, ipp turns into http and ipps into https, a missing port becomes 631 while a given one
// stays, the scheme may be in capitals, the host keeps its case, and #d is dropped while ?b=c
// stays.
TEST(HttpAdres, Tabel) {
  struct Geval {
    const char* in;
    const char* uit;  // nullptr: refused
  } gevallen[] = {
      {"ipp://printer.local/ipp/print", "http://printer.local:631/ipp/print"},
      {"ipps://printer.local:443/ipp/print", "https://printer.local:443/ipp/print"},
      {"IPP://Printer:8631/a?b=c#d", "http://Printer:8631/a?b=c"},
      {"http://127.0.0.1:8632/ipp/print", "http://127.0.0.1:8632/ipp/print"},
      {"https://h", "https://h:631"},
      {"ipp://[::1]/printers/Q", "http://[::1]:631/printers/Q"},
      {"ipp://[fe80::1%25lo]:8631/", "http://[fe80::1%25lo]:8631/"},
      {"ipp://localhost:631/", "http://localhost:631/"},
      {"ipp://%2Frun%2Fcups%2Fcups.sock/printers/Q", "http://%2Frun%2Fcups%2Fcups.sock:631/printers/Q"},
      {"socket://192.168.1.30:9100", nullptr},
      {"ipp:///printers/Q", nullptr},
      {"ipp://", nullptr},
      {"printer.local:631", nullptr},
      {"", nullptr},
      {"ipp://host:poort/", nullptr},
      {"ipp://host:123456/", nullptr},
      {"ipp://a b/", nullptr},
      {"ipp://[::1/", nullptr},
      {"ipp://h/pad met spatie", nullptr},
  };
  for (const Geval& g : gevallen) {
    auto a = httpAdres(g.in);
    if (g.uit) {
      // An ASSERT, since the next line dereferences a: a refused row ends the test here.
      ASSERT_TRUE(a) << g.in << ": " << a.error();
      EXPECT_EQ(*a, g.uit) << g.in;
    } else {
      ASSERT_FALSE(a) << g.in << " gaf " << *a;
      EXPECT_EQ(a.error().Tekst(), "\"" + std::string(g.in) + "\" is geen ipp-adres") << g.in;
    }
  }
}

// The host comes back without scheme, port, path and the brackets of an IPv6 literal. value_or
// turns a refusal into "?", which shows up as a plain mismatch instead of a read of a missing
// value.
TEST(HostVan, ZonderHaken) {
  EXPECT_EQ(HostVan("ipp://printer.local:631/ipp/print").value_or("?"), "printer.local");
  EXPECT_EQ(HostVan("ipps://[::1]/ipp").value_or("?"), "::1");
  EXPECT_EQ(HostVan("ipp://10.0.0.5/").value_or("?"), "10.0.0.5");
  ASSERT_FALSE(HostVan("ipp:///x"));
  EXPECT_EQ(HostVan("geen").error().Tekst(), "\"geen\" is geen ipp-adres");
}

// Sets or clears an environment variable for one scope.
class Omgeving {
 public:
  Omgeving(const char* naam, const char* waarde) : naam_(naam) {
    // The old value is copied into a string before the change, because setenv and unsetenv may
    // invalidate the pointer getenv returned.
    if (const char* oud = std::getenv(naam)) oud_ = oud;
    if (waarde) {
      setenv(naam, waarde, 1);
    } else {
      unsetenv(naam);
    }
  }
  ~Omgeving() {
    // An empty oud_ means the variable was not set before, so it is removed again rather than left
    // as an empty string.
    if (oud_) {
      setenv(naam_, oud_->c_str(), 1);
    } else {
      unsetenv(naam_);
    }
  }

 private:
  // Kept as a pointer, not copied: the name must outlive the object, as a string literal does.
  const char* naam_;
  std::optional<std::string> oud_;
};

// A non-empty option wins over CUPS_SERVER, and an empty CUPS_SERVER counts as not set. A socket
// path becomes a percent-encoded host: slashes turn into %2F and the space into %20, and
// CupsServerVoor yields the plain path again. The /version=1.1 suffix is cut off.
TEST(Printsysteem, OptieDanOmgevingDanStandaard) {
  struct Geval {
    const char* optie;
    const char* server;  // CUPS_SERVER; nullptr: not set
    const char* adres;
    const char* cupsServer;  // CupsServerVoor(adres)
  } gevallen[] = {
      {"ipp://127.0.0.1:8631/", "/elders.sock", "ipp://127.0.0.1:8631/", "127.0.0.1:8631"},
      {"", nullptr, "ipp://localhost:631/", "localhost:631"},
      {"", "", "ipp://localhost:631/", "localhost:631"},
      {"", "/tmp/kv x/run/cups.sock", "ipp://%2Ftmp%2Fkv%20x%2Frun%2Fcups.sock/", "/tmp/kv x/run/cups.sock"},
      {"", "printserver:8631", "ipp://printserver:8631/", "printserver:8631"},
      {"", "printserver", "ipp://printserver/", "printserver:631"},
      {"", "[::1]:8631", "ipp://[::1]:8631/", "[::1]:8631"},
      {"", "printserver:631/version=1.1", "ipp://printserver:631/", "printserver:631"},
  };
  for (const Geval& g : gevallen) {
    // Lives for one row: its destructor puts the old value back before the next row sets its own.
    Omgeving env("CUPS_SERVER", g.server);
    const std::string adres = PrintsysteemAdres(g.optie);
    EXPECT_EQ(adres, g.adres) << g.optie << " / " << (g.server ? g.server : "(niet gezet)");
    EXPECT_EQ(CupsServerVoor(adres), g.cupsServer) << adres;
    EXPECT_TRUE(httpAdres(adres)) << adres;
  }
  EXPECT_EQ(CupsServerVoor("socket://x:9100"), "x:9100");
  EXPECT_EQ(CupsServerVoor("geen adres"), "");
}

TEST(Kies, LokaleSocketAlleenVoorPoort631HierZelf) {
  const proefhulp::TijdelijkeMap map("ipp-kies");
  const std::string weg = map / "weg.sock";
  const std::string er = map / "er.sock";
  // An ordinary file is enough here. The temporary stream closes at the end of this statement, so
  // the file is there before the first kies.
  std::ofstream(er).put('x');
  // The missing path stands first, so a result of er proves that kies walks on past it.
  const std::vector<std::string> sockets = {weg, er};

  EXPECT_EQ(kies("localhost", "631", sockets), er) << "de eerste die er is";
  EXPECT_EQ(kies("127.0.0.1", "631", sockets), er);
  EXPECT_EQ(kies("::1", "631", sockets), er);
  EXPECT_EQ(kies("localhost", "8631", sockets), std::nullopt);
  EXPECT_EQ(kies("printer.local", "631", sockets), std::nullopt);
  EXPECT_EQ(kies("127.0.0.2", "631", sockets), std::nullopt);
  EXPECT_EQ(kies("localhost", "631", std::vector<std::string>{weg}), std::nullopt) << "geen socket: tcp";
  EXPECT_EQ(LokaleSockets().size(), 3u);
  EXPECT_EQ(LokaleSockets()[0], "/private/var/run/cupsd");
  EXPECT_EQ(LokaleSockets()[1], "/run/cups/cups.sock");
  EXPECT_EQ(LokaleSockets()[2], "/var/run/cups/cups.sock");
}

}  // namespace
}  // namespace kavelo::ipp
