// The background process's lock, greeting and start files, and the window
// modes, against the real program in a test folder. The program is copied
// into the folder, so that its ".oud" file is the test's own.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "instelling/instellingen.h"
#include "instelling/map.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/processen.h"
#include "proefhulp/tijdelijkemap.h"

extern char** environ;

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTeken = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";

class Achtergrondproces : public ::testing::Test {
 protected:
  void SetUp() override {
    wortel = tijdelijk.Pad();
    map = wortel + "/map";
    prog = wortel + "/kavelo";
    fs::copy_file(KAVELO_PROGRAMMA, prog);
    fs::create_directories(wortel + "/bin");
    // A recording xdg-open and systemctl: the machine's own never run.
    for (const char* naam : {"xdg-open", "systemctl"}) {
      std::ofstream w(wortel + "/bin/" + naam);
      w << "#!/bin/sh\necho \"$*\" >>\"" << wortel << "/" << naam << ".log\"\n";
      w.close();
      fs::permissions(wortel + "/bin/" + naam, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    for (pid_t p : lopend) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    if (houder > 0) {
      ::kill(houder, SIGKILL);
      ::waitpid(houder, nullptr, 0);
    }
  }

  kern::Afloop kavelo(const std::vector<std::string>& woorden, std::vector<std::string> voor = {}) {
    // env(1) replaces PATH for the program; no display, so the window
    // modes open the page in the (recording) browser.
    kern::Aanroep op{.argv = std::move(voor)};
    for (const std::string& w :
         {std::string("/usr/bin/env"), std::string("-u"), std::string("DISPLAY"), std::string("-u"),
          std::string("WAYLAND_DISPLAY"), "PATH=" + wortel + "/bin:/usr/bin:/bin", "HOME=" + wortel + "/thuis", prog,
          std::string("--map"), map}) {
      op.argv.push_back(w);
    }
    op.argv.insert(op.argv.end(), woorden.begin(), woorden.end());
    op.limiet = 60s;
    return kern::Voer(kern::Context::Achtergrond(), op);
  }

  std::string lees(const std::string& pad) const {
    auto s = kern::LeesBestand(pad, 1 << 20);
    return s ? *s : std::string();
  }
  std::string logboek() const { return lees(map + "/Logs/kavelo.log"); }

  void zetPoort(int poort) {
    instelling::Map m{.Pad = map, .Proef = true};
    ASSERT_FALSE(m.Maak());
    instelling::Instellingen inst;
    inst.Poort = poort;
    ASSERT_FALSE(m.Bewaar(inst));
  }
  void zetTeken(const std::string& inhoud) {
    fs::create_directories(map);
    std::ofstream(map + "/venster-teken") << inhoud;
  }

  // Another process that holds "draai.slot" the way a running background
  // process does: an exclusive flock on the whole file, until it ends.
  void houdSlot() {
    fs::create_directories(map);
    int pijp[2];
    ASSERT_EQ(::pipe(pijp), 0);
    houder = ::fork();
    if (houder == 0) {
      ::close(pijp[0]);
      int fd = ::open((map + "/draai.slot").c_str(), O_RDWR | O_CREAT, 0600);
      char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      [[maybe_unused]] ssize_t n = ::write(pijp[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(pijp[1]);
    char ok = 0;
    ASSERT_EQ(::read(pijp[0], &ok, 1), 1);
    ::close(pijp[0]);
    ASSERT_EQ(ok, '1') << "het slot nemen lukte niet";
  }

  // The words of a run of the program, through env(1) as in kavelo().
  std::vector<std::string> opdracht(const std::vector<std::string>& woorden) const {
    std::vector<std::string> w = {"/usr/bin/env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "PATH=" + wortel + "/bin:/usr/bin:/bin",
                                  "HOME=" + wortel + "/thuis",
                                  prog,
                                  "--map",
                                  map};
    w.insert(w.end(), woorden.begin(), woorden.end());
    return w;
  }

  // A background process of the test: its standard input is a pipe the
  // test holds, its standard output a pipe the test reads.
  struct Lopend {
    pid_t pid = -1;
    int in = -1, uit = -1;
  };
  Lopend start(const std::vector<std::string>& woorden) {
    std::vector<std::string> w = opdracht(woorden);
    std::vector<char*> argv;
    for (auto& x : w) argv.push_back(x.data());
    argv.push_back(nullptr);
    int in[2], uit[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(uit, O_CLOEXEC), 0);
    posix_spawn_file_actions_t acties;
    posix_spawn_file_actions_init(&acties);
    posix_spawn_file_actions_adddup2(&acties, in[0], 0);
    posix_spawn_file_actions_adddup2(&acties, uit[1], 1);
    posix_spawn_file_actions_addopen(&acties, 2, (wortel + "/stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    Lopend l;
    EXPECT_EQ(::posix_spawn(&l.pid, argv[0], &acties, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acties);
    ::close(in[0]);
    ::close(uit[1]);
    l.in = in[1];
    l.uit = uit[0];
    lopend.push_back(l.pid);
    return l;
  }
  // One line of a pipe, waiting at most 20 s.
  static std::string regel(int fd) {
    std::string r;
    const auto tot = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < tot) {
      pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return r;
      r += c;
    }
    return r;
  }
  // The exit status, waiting at most 10 s; -1 when it did not end.
  int wachtOp(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        std::erase(lopend, pid);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  // Waits until the log holds this text.
  bool wachtOpLog(const std::string& tekst) {
    for (int i = 0; i < 2000; ++i) {
      if (logboek().find(tekst) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool slotVrij() const {
    int fd = ::open((map + "/draai.slot").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool vrij = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return vrij;
  }

  proefhulp::TijdelijkeMap tijdelijk{"proces"};
  std::string wortel, map, prog;
  pid_t houder = -1;
  std::vector<pid_t> lopend;
};

TEST_F(Achtergrondproces, TweedeDraaiStoptMetStatusNul) {
  houdSlot();
  std::ofstream(prog + ".oud") << "oud";
  auto a = kavelo({"draai"});
  EXPECT_EQ(a.status, 0) << a.uit << a.fout_tekst;
  EXPECT_EQ(a.uit, "");
  EXPECT_NE(logboek().find("msg=\"de kavelo draait al; deze stopt\""), std::string::npos) << logboek();
  // Only the process with the lock cleans up after an update.
  EXPECT_TRUE(fs::exists(prog + ".oud"));
  // The first one still holds its lock.
  EXPECT_EQ(::waitpid(houder, nullptr, WNOHANG), 0);
}

TEST_F(Achtergrondproces, SlotVanEenGedodeProcesIsVrij) {
  houdSlot();
  ::kill(houder, SIGKILL);
  ::waitpid(houder, nullptr, 0);
  houder = -1;
  ASSERT_TRUE(fs::exists(map + "/draai.slot"));
  std::ofstream(prog + ".oud") << "oud";
  Lopend l = start({"draai"});
  ASSERT_TRUE(wachtOpLog("msg=\"de kavelo draait\"")) << logboek() << lees(wortel + "/stderr");
  EXPECT_EQ(logboek().find("draait al"), std::string::npos) << logboek();
  // The lock was taken: the old program file of an update is gone.
  EXPECT_FALSE(fs::exists(prog + ".oud"));
  ::kill(l.pid, SIGTERM);
  EXPECT_EQ(wachtOp(l.pid), 0);
  ::close(l.in);
  ::close(l.uit);
}

TEST_F(Achtergrondproces, TweedeIngebouwdGroetMetDeEerste) {
  zetPoort(50123);
  zetTeken(kTeken + "\n");
  houdSlot();
  auto a = kavelo({"ingebouwd"});
  EXPECT_EQ(a.status, 0) << a.fout_tekst;
  EXPECT_EQ(a.uit, "{\"draait_al\":true,\"poort\":50123,\"teken\":\"" + kTeken + "\",\"versie\":\"1.6.0\"}\n");
  EXPECT_NE(logboek().find("de kavelo draait al; deze stopt"), std::string::npos);
}

TEST_F(Achtergrondproces, TweedeIngebouwdZonderPoortOfMetKapotTeken) {
  struct Geval {
    const char* naam;
    int poort;
    std::optional<std::string> teken;
    std::string fout;
  };
  const std::vector<Geval> gevallen = {
      {"nog geen poort", 0, kTeken, "kavelo: de kavelo die al draait heeft nog geen venster\n"},
      {"leeg teken", 50123, std::string(), "kavelo: het venster-teken " + map + "/venster-teken is te kort\n"},
      {"afgebroken teken", 50123, std::string("abcdefgh"),
       "kavelo: het venster-teken " + map + "/venster-teken is te kort\n"},
  };
  houdSlot();
  for (const Geval& g : gevallen) {
    zetPoort(g.poort);
    if (g.teken) zetTeken(*g.teken);
    auto a = kavelo({"ingebouwd"});
    EXPECT_EQ(a.status, 1) << g.naam;
    EXPECT_EQ(a.uit, "") << g.naam;
    EXPECT_EQ(a.fout_tekst, g.fout) << g.naam;
  }
}

TEST_F(Achtergrondproces, KapotTekenHoudtDeStartNietTegen) {
  // Cut short by a crash, empty or zeros: the background process starts
  // with a new token, and its page is served under it.
  for (const std::string& kapot : {std::string("abcdefgh"), std::string(), std::string(44, '\0')}) {
    zetTeken(kapot);
    Lopend l = start({"ingebouwd"});
    const auto groet = nlohmann::json::parse(regel(l.uit), nullptr, false);
    ASSERT_TRUE(groet.is_object()) << lees(wortel + "/stderr");
    const std::string teken = groet["teken"].get<std::string>();
    EXPECT_EQ(teken.size(), 43u) << teken;
    EXPECT_EQ(teken + "\n", lees(map + "/venster-teken"));
    httplib::Client c("127.0.0.1", groet["poort"].get<int>());
    c.set_read_timeout(5s);
    auto stand = c.Get("/t/" + teken + "/api/stand");
    ASSERT_TRUE(stand) << httplib::to_string(stand.error());
    EXPECT_EQ(stand->status, 200);
    ::close(l.in);
    EXPECT_EQ(wachtOp(l.pid), 0);
    ::close(l.uit);
  }
}

TEST_F(Achtergrondproces, AlleenLezenMapGeeftEenFoutEnStatusEen) {
  // A tmpfs made read-only in a mount namespace of the program's own; the
  // machine's mounts are not touched.
  const std::string ro = wortel + "/ro";
  fs::create_directories(ro);
  const std::string opdracht = "mount -t tmpfs kavelo-ro '" + ro + "' && mkdir '" + ro +
                               "/data' && mount -o remount,ro '" + ro + "' && exec \"$0\" \"$@\"";
  for (const char* stand : {"draai", "ingebouwd", "venster"}) {
    kern::Aanroep op{.argv = {"unshare", "-m", "sh", "-c", opdracht, prog, "--map", ro + "/data", stand}};
    op.limiet = 30s;
    kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
    if (a.status != 1 && a.fout_tekst.find("unshare") != std::string::npos) {
      GTEST_SKIP() << "geen eigen mount-namespace: " << a.fout_tekst;
    }
    EXPECT_EQ(a.status, 1) << stand << ": " << a.fout_tekst;
    EXPECT_EQ(a.uit, "") << stand;
    EXPECT_TRUE(a.fout_tekst.starts_with("kavelo: ")) << stand << ": " << a.fout_tekst;
    EXPECT_NE(a.fout_tekst.find("ead-only file system"), std::string::npos) << stand << ": " << a.fout_tekst;
  }
}

TEST_F(Achtergrondproces, BestandDatNooitEindigtStoptDeStartMetEenFout) {
  // A FIFO that nothing writes, or a link to a device that never ends, in
  // the place of the settings or the journal: the start ends with the
  // error and status 1 instead of waiting (deaf to SIGTERM) or reading for
  // ever. The time limit only catches a start that hangs.
  const struct {
    const char* bestand;
    bool fifo;  // else a link to /dev/zero
  } gevallen[] = {
      {"instellingen.json", true},
      {"instellingen.json", false},
      {"opdrachten.jsonl", true},
      {"opdrachten.jsonl", false},
  };
  for (const auto& g : gevallen) {
    SCOPED_TRACE(std::string(g.bestand) + (g.fifo ? " als fifo" : " als link naar /dev/zero"));
    fs::remove_all(map);
    fs::create_directories(map);
    const std::string pad = map + "/" + g.bestand;
    if (g.fifo) {
      ASSERT_EQ(::mkfifo(pad.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", pad);
    }
    kern::Aanroep op{.argv = opdracht({"draai"})};
    op.limiet = 30s;
    const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), op);
    EXPECT_EQ(a.status, 1) << a.fout << ": " << a.fout_tekst;
    EXPECT_TRUE(a.fout_tekst.ends_with("kavelo: open " + pad + ": geen gewoon bestand\n")) << a.fout_tekst;
    if (std::string(g.bestand) == "opdrachten.jsonl") {
      // The journal says so in a log line of its own before the start ends.
      EXPECT_NE(a.fout_tekst.find("level=ERROR msg=\"journaal lezen lukt niet\" pad=" + pad), std::string::npos)
          << a.fout_tekst;
    }
    EXPECT_TRUE(slotVrij());
  }
}

TEST_F(Achtergrondproces, TweeDraaiEnSIGTERM) {
  const auto begin = std::chrono::steady_clock::now();
  Lopend eerste = start({"draai"});
  ASSERT_TRUE(wachtOpLog("msg=\"de kavelo draait\"")) << logboek() << lees(wortel + "/stderr");
  std::cout << "draai tot luisteren: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count()
            << " ms\n";
  auto a = kavelo({"draai"});
  EXPECT_EQ(a.status, 0) << a.fout_tekst;
  EXPECT_NE(logboek().find("de kavelo draait al; deze stopt"), std::string::npos);
  EXPECT_EQ(::waitpid(eerste.pid, nullptr, WNOHANG), 0) << "de eerste stopte mee";

  ::kill(eerste.pid, SIGTERM);
  EXPECT_EQ(wachtOp(eerste.pid), 0);
  const std::string log = logboek();
  EXPECT_NE(log.find("msg=\"gestopt door het systeem\" signaal=SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("msg=\"de kavelo is gestopt\""), std::string::npos) << log;
  EXPECT_TRUE(slotVrij());
  ::close(eerste.in);
  ::close(eerste.uit);
}

TEST_F(Achtergrondproces, TweeIngebouwdEnHetEindeVanDeInvoer) {
  Lopend eerste = start({"ingebouwd"});
  const auto groet = nlohmann::json::parse(regel(eerste.uit), nullptr, false);
  ASSERT_TRUE(groet.is_object()) << lees(wortel + "/stderr");
  EXPECT_EQ(groet["draait_al"], false);
  const int poort = groet["poort"].get<int>();
  EXPECT_GT(poort, 0);
  const std::string teken = groet["teken"].get<std::string>();
  EXPECT_EQ(teken + "\n", lees(map + "/venster-teken"));

  auto a = kavelo({"ingebouwd"});
  EXPECT_EQ(a.status, 0) << a.fout_tekst;
  EXPECT_EQ(a.uit, "{\"draait_al\":true,\"poort\":" + std::to_string(poort) + ",\"teken\":\"" + teken +
                       "\",\"versie\":\"1.6.0\"}\n");

  ::close(eerste.in);
  EXPECT_EQ(wachtOp(eerste.pid), 0);
  EXPECT_NE(logboek().find("msg=\"het programma Morvan is gestopt; de kavelo stopt mee\""), std::string::npos);
  // Nothing but the greeting on standard output.
  char rest[64];
  EXPECT_EQ(::read(eerste.uit, rest, sizeof rest), 0);
  ::close(eerste.uit);
  EXPECT_TRUE(slotVrij());
}

TEST_F(Achtergrondproces, PoortVanDeInstellingenBezet) {
  // Another program holds the stored port.
  const int bezet = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in adr{};
  adr.sin_family = AF_INET;
  adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bezet, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
  ASSERT_EQ(::listen(bezet, 4), 0);
  socklen_t n = sizeof adr;
  ::getsockname(bezet, reinterpret_cast<sockaddr*>(&adr), &n);
  const int poort = ntohs(adr.sin_port);
  zetPoort(poort);

  Lopend eerste = start({"ingebouwd"});
  const auto groet = nlohmann::json::parse(regel(eerste.uit), nullptr, false);
  ASSERT_TRUE(groet.is_object()) << lees(wortel + "/stderr");
  const int nieuw = groet["poort"].get<int>();
  EXPECT_GT(nieuw, 0);
  EXPECT_NE(nieuw, poort);
  instelling::Map m{.Pad = map, .Proef = true};
  EXPECT_EQ(m.Laad()->Poort, nieuw);
  ::close(eerste.in);
  EXPECT_EQ(wachtOp(eerste.pid), 0);
  ::close(eerste.uit);
  ::close(bezet);
}

// A stand-in for a running background process: it answers the state
// request of the window server on 127.0.0.1 under the token.
class Achtergrond {
 public:
  explicit Achtergrond(const std::string& teken) {
    server_.Get("/t/" + teken + "/api/stand",
                [](const httplib::Request&, httplib::Response& r) { r.set_content("{}", "application/json"); });
    poort_ = server_.bind_to_any_port("127.0.0.1");
    draad_ = std::jthread([this] { server_.listen_after_bind(); });
  }
  ~Achtergrond() { server_.stop(); }
  int Poort() const { return poort_; }

 private:
  httplib::Server server_;
  int poort_ = 0;
  std::jthread draad_;
};

// Without a window the browser gets a page of the data folder that
// forwards to the window's address (the token is on no command line):
// the address it forwards to, or "" when the page is not readable by this
// user only.
std::string doorverwezen(const std::string& pagina) {
  struct stat st {};
  if (::stat(pagina.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600) return "";
  const std::string html = kern::LeesBestand(pagina, 1 << 16).value_or("");
  const std::string verwijs = "<meta http-equiv=\"refresh\" content=\"0; url=";
  const auto begin = html.find(verwijs);
  if (begin == std::string::npos) return "";
  const auto eind = html.find('"', begin + verwijs.size());
  return html.substr(begin + verwijs.size(), eind - begin - verwijs.size());
}

TEST_F(Achtergrondproces, VensterBijEenDraaiendeProcesStartNiets) {
  Achtergrond achter(kTeken);
  zetPoort(achter.Poort());
  zetTeken(kTeken + "\n");
  for (const char* stand : {"venster", ""}) {
    fs::remove(wortel + "/xdg-open.log");
    std::vector<std::string> woorden;
    if (*stand) woorden.push_back(stand);
    auto a = kavelo(woorden);
    EXPECT_EQ(a.status, 0) << stand << ": " << a.fout_tekst;
    EXPECT_EQ(lees(wortel + "/xdg-open.log"), map + "/venster.html\n") << stand;
    EXPECT_EQ(doorverwezen(map + "/venster.html"),
              "http://127.0.0.1:" + std::to_string(achter.Poort()) + "/t/" + kTeken + "/")
        << stand;
    // Nothing was started: no detached process, no login agent.
    EXPECT_FALSE(fs::exists(map + "/Logs/uitvoer.log")) << stand;
    EXPECT_FALSE(fs::exists(map + "/LaunchAgents")) << stand;
    EXPECT_FALSE(fs::exists(wortel + "/systemctl.log")) << stand;
  }
}

// The processes of the test that run this program file in this folder.
std::vector<pid_t> procesVan(const std::string& prog, const std::string& map) {
  std::vector<pid_t> uit;
  for (const proefhulp::Proces& p : proefhulp::Processen()) {
    const std::string& regel = p.Opdrachtregel;
    if (regel.starts_with(prog + '\0') && regel.find(map + '\0') != std::string::npos) uit.push_back(p.Pid);
  }
  return uit;
}

TEST_F(Achtergrondproces, VensterStartDeAchtergrondBijEenOudePoort) {
  // The stored port is held by another program that does not answer as
  // the window server: venster starts draai, which takes a new port.
  const int bezet = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in adr{};
  adr.sin_family = AF_INET;
  adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bezet, reinterpret_cast<sockaddr*>(&adr), sizeof adr), 0);
  ASSERT_EQ(::listen(bezet, 4), 0);
  socklen_t n = sizeof adr;
  ::getsockname(bezet, reinterpret_cast<sockaddr*>(&adr), &n);
  const int oud = ntohs(adr.sin_port);
  zetPoort(oud);

  auto a = kavelo({"venster"});
  const std::vector<pid_t> achter = procesVan(prog, map);
  for (pid_t p : achter) {
    EXPECT_NE(::getsid(p), ::getsid(0)) << "een eigen sessie (setsid)";
    ::kill(p, SIGTERM);
  }
  ::close(bezet);
  EXPECT_EQ(a.status, 0) << a.fout_tekst << logboek();
  ASSERT_EQ(achter.size(), 1u) << "een achtergrondproces, los gestart";
  instelling::Map m{.Pad = map, .Proef = true};
  const int nieuw = m.Laad()->Poort;
  EXPECT_NE(nieuw, oud);
  EXPECT_EQ(lees(wortel + "/xdg-open.log"), map + "/venster.html\n");
  EXPECT_EQ(doorverwezen(map + "/venster.html"),
            "http://127.0.0.1:" + std::to_string(nieuw) + "/t/" + lees(map + "/venster-teken").substr(0, 43) + "/");
  // Detached, in a session of its own, not our child; its output in uitvoer.log.
  EXPECT_TRUE(fs::exists(map + "/Logs/uitvoer.log"));
  EXPECT_FALSE(fs::exists(map + "/LaunchAgents"));
  EXPECT_FALSE(fs::exists(wortel + "/systemctl.log"));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "een kind van de test bleef over";
  for (int i = 0; i < 500 && !procesVan(prog, map).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(procesVan(prog, map).empty());
  EXPECT_NE(logboek().find("msg=\"de kavelo is gestopt\""), std::string::npos);
}

}  // namespace
}  // namespace kavelo
