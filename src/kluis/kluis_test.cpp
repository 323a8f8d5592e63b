/*
 * Tests the choice of vault, the file form in a temporary folder, and the way the keyring form
 * fails when the session bus is absent or silent. No working keyring is needed: AndereBus points
 * the process at an address where nothing listens, or at a ZwijgendeBus, and puts the old address
 * back when it goes. Because that address is an environment variable of the whole process, the
 * object has to live as long as the calls that should see it.
 */
#include "kluis/kluis.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/sein.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::kluis {
namespace {

TEST(KluisVoor, AccountsEnBestanden) {
  const instelling::Map systeem{"/home/p/.local/share/Morvan Kavelo", false, false};
  const instelling::Map proef{"/tmp/t", true, false};
  const instelling::Map bestand{"/tmp/t", true, true};
  struct {
    const instelling::Map* map;
    int nummer;
    std::string naam;
  } gevallen[] = {
      {&systeem, 1, "sleutel"},
      {&systeem, 2, "sleutel 2"},
      {&systeem, 12, "sleutel 12"},
      {&systeem, 0, "sleutel"},
      {&proef, 1, "proef /tmp/t"},
      {&proef, 2, "proef /tmp/t 2"},
      {&bestand, 1, "/tmp/t/sleutel-alleen-voor-tests"},
      {&bestand, 3, "/tmp/t/sleutel-alleen-voor-tests-3"},
      {&bestand, 12, "/tmp/t/sleutel-alleen-voor-tests-12"},
  };
  for (const auto& g : gevallen) {
    auto k = KluisVoor(*g.map, g.nummer);
    // The dynamic type tells which form was chosen; naam is then compared with the account of a
    // keyring or with the path of a file.
    if (auto* s = dynamic_cast<Sleutelhanger*>(k.get())) {
      EXPECT_EQ(s->Account(), g.naam) << g.nummer;
      EXPECT_EQ(k->Plek(), "de sleutelhanger van de Mac");
    } else {
      auto* b = dynamic_cast<BestandKluis*>(k.get());
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Pad(), g.naam);
      EXPECT_EQ(k->Plek(), "een bestand, alleen voor tests (" + g.naam + ")");
    }
  }
  // Keys in files only in test mode.
  EXPECT_NE(dynamic_cast<Sleutelhanger*>(KluisVoor({"/x", false, true}, 1).get()), nullptr);
}

TEST(BestandKluis, BewarenLezenWissen) {
  const proefhulp::TijdelijkeMap tmp("kluis");
  auto k = KluisVoor({tmp.Pad(), true, true}, 3);
  const std::string pad = tmp.Pad() + "/sleutel-alleen-voor-tests-3";

  auto leeg = k->Lees();
  ASSERT_FALSE(leeg);
  EXPECT_TRUE(leeg.error().Is(FoutGeenSleutel()));
  EXPECT_EQ(leeg.error().Tekst(), "er is geen sleutel bewaard");

  // Two stores in a row: the content read back must be the second key alone, so storing replaces
  // and does not append.
  ASSERT_FALSE(k->Bewaar("kv_eerste"));
  ASSERT_FALSE(k->Bewaar("kv_tweede"));
  EXPECT_EQ(*kern::LeesBestand(pad, 100), "kv_tweede\n");
  struct stat st {};
  ASSERT_EQ(::stat(pad.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*k->Lees(), "kv_tweede");

  // Written past Bewaar, to get contents that hold no key. Both the empty file and the one with
  // only white space trim to nothing, and Lees must report that as no key.
  for (const char* inhoud : {"", " \n\t\n"}) {
    FILE* f = std::fopen(pad.c_str(), "w");
    std::fputs(inhoud, f);
    std::fclose(f);
    auto s = k->Lees();
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(FoutGeenSleutel())) << s.error();
  }
  EXPECT_FALSE(k->Wis());
  EXPECT_FALSE(k->Wis());
  EXPECT_FALSE(std::filesystem::exists(pad));

  // A folder in the key's place cannot be removed as a file.
  std::filesystem::create_directories(pad + "/iets");
  // unlink fails here with an error other than ENOENT, so Wis must report it, with its own text
  // before the cause.
  kern::Fout f = k->Wis();
  EXPECT_EQ(f.Tekst().rfind("de sleutel kan niet worden weggehaald: ", 0), 0u) << f;
  // Reading a folder fails too, but not because it is missing, so the answer must differ from "no
  // key".
  auto s = k->Lees();
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().Is(FoutGeenSleutel()));
}

// The session bus of this process points somewhere else for a while.
class AndereBus {
 public:
  explicit AndereBus(const std::string& adres) {
    // Copied into a string because setenv may invalidate the pointer from getenv. When the
    // variable was not set, oud_ stays empty and the destructor unsets it again.
    if (const char* w = ::getenv("DBUS_SESSION_BUS_ADDRESS")) oud_ = w;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", adres.c_str(), 1);
  }
  // A copy would put the old address back a second time, at a moment of its own.
  AndereBus(const AndereBus&) = delete;
  AndereBus& operator=(const AndereBus&) = delete;
  ~AndereBus() {
    if (oud_)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", oud_->c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> oud_;
};

// A unix socket that takes connections and never says a word: a session
// bus that hangs. Verbonden() comes with each connection it takes.
class ZwijgendeBus {
 public:
  // The socket is bound and listening before the thread starts, so a client can connect as soon as
  // the constructor returns.
  explicit ZwijgendeBus(const std::string& pad) : pad_(pad) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", pad.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << pad;
    EXPECT_EQ(::listen(fd_, 16), 0);
    draad_ = std::jthread([this] {
      for (;;) {
        // Blocks until a client connects. The failure that ends the loop comes when the destructor
        // shuts the listening socket down.
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        // Kept open on purpose: closing it would tell the client that the bus is gone, and the
        // call would fail at once where it should hang.
        open_.push_back(c);
        verbonden_.Stuur();
      }
    });
  }
  ZwijgendeBus(const ZwijgendeBus&) = delete;
  ZwijgendeBus& operator=(const ZwijgendeBus&) = delete;
  ~ZwijgendeBus() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown before this wakes the thread out of accept4. Only after the join may fd_ be
    // closed and open_ be read, since the thread uses both until then.
    draad_.join();
    ::close(fd_);
    for (int c : open_) ::close(c);
  }
  std::string Adres() const { return "unix:path=" + pad_; }
  kern::Sein& Verbonden() { return verbonden_; }

 private:
  const std::string pad_;
  int fd_ = -1;
  std::vector<int> open_;  // only the accepting thread, until it is joined
  kern::Sein verbonden_;
  std::jthread draad_;
};

TEST(Sleutelhanger, TekensDieNietPassenVoordatDeSleutelhangerIetsHoort) {
  // No session bus at all: a call that reached the keyring would fail
  // with another text.
  const proefhulp::TijdelijkeMap tmp("kluis-tekens");
  AndereBus geen("unix:path=" + tmp.Pad() + "/geen-bus");
  // One key for each kind of refused character: space, double quote, backslash, line feed and
  // carriage return.
  for (const char* sleutel : {"kv met spatie", "kv\"q", "kv\\b", "kv\nn", "kv\rr"}) {
    Sleutelhanger k("sleutel");
    EXPECT_EQ(k.Bewaar(sleutel).Tekst(), "de sleutel of de naam bevat tekens die niet in de sleutelhanger passen")
        << sleutel;
  }
  // These accounts also contain a space, which is allowed in an account; the quote, backslash or
  // line end is what gets them refused.
  for (const char* account : {"proef /tmp/\"x", "proef /tmp/\\x", "proef /tmp/\nx"}) {
    Sleutelhanger k(account);
    EXPECT_EQ(k.Bewaar("kv_x").Tekst(), "de sleutel of de naam bevat tekens die niet in de sleutelhanger passen");
  }
  // The same key passes the check and reaches the (missing) bus.
  EXPECT_EQ(Sleutelhanger("sleutel").Bewaar("kv_x").Tekst().rfind("de sleutelhanger weigert de sleutel: ", 0), 0u);
}

TEST(Sleutelhanger, ZonderSessiebusGeenSleutelEnNietOpSlot) {
  // Not there is not "no key" (that would cost the pairing) and not
  // locked: the caller tries again later.
  const proefhulp::TijdelijkeMap tmp("kluis-geen-bus");
  // Nothing is ever created at this path, so connecting fails without waiting for a time limit.
  AndereBus geen("unix:path=" + tmp.Pad() + "/geen-bus");
  Sleutelhanger k("sleutel");
  const kern::Fout bewaar = k.Bewaar("kv_x");
  // rfind with position 0 asks whether the text starts with this prefix; the cause that follows it
  // is left open.
  EXPECT_EQ(bewaar.Tekst().rfind("de sleutelhanger weigert de sleutel: de sessiebus is niet bereikbaar: ", 0), 0u)
      << bewaar;
  auto s = k.Lees();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst().rfind("de sleutelhanger geeft de sleutel niet: de sessiebus is niet bereikbaar: ", 0), 0u)
      << s.error();
  EXPECT_FALSE(s.error().Is(FoutGeenSleutel()));
  EXPECT_FALSE(s.error().Is(FoutOpSlot()));
  const kern::Fout wis = k.Wis();
  EXPECT_EQ(wis.Tekst().rfind("de sleutel kan niet uit de sleutelhanger: de sessiebus is niet bereikbaar: ", 0), 0u)
      << wis;
}

TEST(Sleutelhanger, EenBusDieZwijgtHoudtNiemandVast) {
  const proefhulp::TijdelijkeMap tmp("kluis-zwijgt");
  ZwijgendeBus bus(tmp.Pad() + "/bus");
  AndereBus zwijgend(bus.Adres());
  // Each call ends at its time limit...
  Sleutelhanger k("sleutel", {.Limiet = std::chrono::seconds(1)});
  auto s = k.Lees();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst(),
            "de sleutelhanger geeft de sleutel niet: de sessiebus is niet bereikbaar: geen antwoord binnen 1 s");
  EXPECT_EQ(k.Wis().Tekst(),
            "de sleutel kan niet uit de sleutelhanger: de sessiebus is niet bereikbaar: geen antwoord binnen 1 s");
  // ... or when its context ends (the service stopping), long before that.
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  // With a limit of an hour, only the cancelled context can end this call within the time of a
  // test.
  Sleutelhanger lang("sleutel", {.Ctx = ctx, .Limiet = std::chrono::hours(1)});
  // Takes the signals left by the connections of the two calls above. Otherwise the stopper could
  // wake on an old one and cancel before this call has reached the bus.
  while (bus.Verbonden().Neem()) {
  }
  std::jthread stopper([&bus, stop = stop] {
    // Once the call waits on the bus.
    bus.Verbonden().Wacht(kern::Context::Achtergrond());
    stop();
  });
  // If a check below returns early, stopper is still joined before bus and ctx go, because it was
  // declared after them.
  s = lang.Lees();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Tekst(),
            "de sleutelhanger geeft de sleutel niet: de sessiebus is niet bereikbaar: context canceled");
}

}  // namespace
}  // namespace kavelo::kluis
