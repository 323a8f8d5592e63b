// The window process on a virtual display: kavelo_venster_proef shows a
// page that a small server on 127.0.0.1 serves; the page reports its size,
// clicks a link to another site, goes to "localhost" (another site for the
// window) and then to a second page of its own. A recording xdg-open first
// on PATH stands for the user's browser. Screenshots are kept beside the
// test's build folder.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "kern/bestand.h"
#include "kern/context.h"
#include "kern/proces.h"
#include "kern/taken.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTeken = "abc";

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}
constexpr Rgb kBlauw{0x2a, 0x7d, 0xe0};
constexpr Rgb kGroen{0x1f, 0x9d, 0x55};
constexpr Rgb kRood{0xff, 0x00, 0x00};
constexpr Rgb kZwart{0, 0, 0};

// The page server: records every request (path, query, Host).
class PaginaServer {
 public:
  PaginaServer() {
    server_.Get(".*", [this](const httplib::Request& v, httplib::Response& a) {
      {
        std::lock_guard l(mu_);
        gezien_.push_back(v.path + (v.params.empty() ? "" : "?" + vraag(v)) + " host=" + v.get_header_value("Host"));
      }
      const std::string basis = std::string("/t/") + kTeken + "/";
      if (v.path == basis) {
        a.set_content(eerste(), "text/html; charset=utf-8");
      } else if (v.path == basis + "start") {
        a.set_content(start(), "text/html; charset=utf-8");
      } else if (v.path == basis + "tweede") {
        a.set_content("<!doctype html><style>html,body{margin:0;height:100%;background:#1f9d55}</style>",
                      "text/html; charset=utf-8");
      } else {
        a.set_content("", "text/plain");
      }
    });
    poort_ = server_.bind_to_any_port("127.0.0.1");
    draad_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PaginaServer() {
    server_.stop();
    draad_.join();
  }
  int Poort() const { return poort_; }
  std::string Adres() const { return "http://127.0.0.1:" + std::to_string(poort_) + "/t/" + kTeken + "/"; }

  // Waits until a request whose line begins with begin has come; gives it.
  std::string WachtOp(const std::string& begin, std::chrono::milliseconds max = 30s) {
    for (auto tot = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < tot;) {
      {
        std::lock_guard l(mu_);
        for (const auto& g : gezien_)
          if (g.starts_with(begin)) return g;
      }
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }
  std::vector<std::string> Gezien() {
    std::lock_guard l(mu_);
    return gezien_;
  }
  void Vergeet() {
    std::lock_guard l(mu_);
    gezien_.clear();
  }

 private:
  static std::string vraag(const httplib::Request& v) {
    std::string s;
    for (const auto& [k, w] : v.params) s += (s.empty() ? "" : "&") + k + "=" + w;
    return s;
  }
  std::string eerste() const {
    const std::string localhost = "http://localhost:" + std::to_string(poort_) + "/t/" + kTeken + "/binnen";
    // The link fills the page's top left corner, where the test clicks it
    // for real (a click from a script may not open a new window).
    return R"(<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#2a7de0}
a{display:block;width:200px;height:100px;background:#2a7de0}</style></head>
<body><a id="ver" href="https://winkel.example/bestellingen" target="_blank"></a>
<script>
const stap = (f, ms) => new Promise(r => setTimeout(() => { f(); r(); }, ms));
fetch('maat?b=' + innerWidth + '&h=' + innerHeight);
document.getElementById('ver').addEventListener('click', async () => {
  await stap(() => { location.href = ')" +
           localhost + R"('; }, 300);
  await stap(() => { location.href = 'tweede'; }, 300);
});
</script></body></html>)";
  }

  // A page that asks the window to start the background process again, as
  // the real page does when it has gone, keeps something in its storage,
  // and reports the window's answer.
  static std::string start() {
    return R"(<!doctype html><body><script>
(async () => {
  let a;
  try { a = await window.webkit.messageHandlers.kavelo.postMessage("start"); } catch (e) { a = "fout: " + e; }
  localStorage.setItem("kv-tab", "opdrachten");
  await fetch("antwoord?a=" + encodeURIComponent(String(a)));
})();
</script></body>)";
  }

  httplib::Server server_;
  int poort_ = 0;
  std::thread draad_;
  std::mutex mu_;
  std::vector<std::string> gezien_;
};

kern::Afloop voer(std::vector<std::string> argv, std::chrono::seconds limiet = 20s) {
  kern::Aanroep op{.argv = std::move(argv)};
  op.limiet = limiet;
  return kern::Voer(kern::Context::Achtergrond(), op);
}

// A program that runs beside the test until it ends or is stopped.
class Achtergrond {
 public:
  explicit Achtergrond(kern::Aanroep op) {
    auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
    stop_ = stop;
    taken_.Start([this, op = std::move(op), ctx = ctx] {
      afloop_ = kern::Voer(ctx, op);
      klaar_ = true;
    });
  }
  ~Achtergrond() {
    stop_();
    taken_.Wacht();
  }
  bool Klaar() const { return klaar_; }
  // Waits for the end; the outcome (status -1 when it did not end in time).
  kern::Afloop Wacht(std::chrono::milliseconds max) {
    for (auto tot = std::chrono::steady_clock::now() + max; !klaar_ && std::chrono::steady_clock::now() < tot;)
      std::this_thread::sleep_for(20ms);
    if (!klaar_) return {};
    taken_.Wacht();
    return afloop_;
  }

 private:
  kern::Annuleer stop_;
  kern::Taken taken_;
  std::atomic<bool> klaar_{false};
  kern::Afloop afloop_;
};

class VensterScherm : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = tijdelijk_.Pad();
    ::mkdir((map_ + "/bin").c_str(), 0700);
    ::mkdir((map_ + "/data").c_str(), 0700);
    // The browser: writes each address it gets on a line of its own, and
    // the umask it was started with.
    const std::string xdg = map_ + "/bin/xdg-open";
    std::ofstream(xdg) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >>" << map_ << "/browser.txt\numask >>" << map_
                       << "/umask.txt\n";
    ::chmod(xdg.c_str(), 0755);
    // The icon where an install for one user puts it.
    const std::string iconen = map_ + "/share/icons/hicolor/96x96/apps";
    std::filesystem::create_directories(iconen);
    std::filesystem::copy_file(KAVELO_BRON "/web/teken.png", iconen + "/nl.morvan.kavelo.png");
  }

  kern::Aanroep venster() const {
    // Through env: it puts the recording xdg-open first on PATH, where an
    // extra entry after the inherited PATH would not count.
    const std::string pad = "PATH=" + map_ + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    kern::Aanroep op{.argv = {"env", pad, "XDG_DATA_HOME=" + map_ + "/share", KAVELO_VENSTER_PROEF, map_ + "/data",
                              server_.Adres()}};
    op.limiet = 60s;
    return op;
  }
  std::vector<std::string> browser() const {
    std::vector<std::string> regels;
    std::istringstream in(kern::LeesBestand(map_ + "/browser.txt", 1 << 16).value_or(""));
    for (std::string r; std::getline(in, r);) regels.push_back(r);
    return regels;
  }
  std::string vensterId() const {
    for (int i = 0; i < 100; ++i) {
      auto a = voer({"xdotool", "search", "--onlyvisible", "--name", "^Morvan Kavelo$"});
      if (!a.fout && !a.uit.empty()) return a.uit.substr(0, a.uit.find('\n'));
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  // Position and size of the window as the X server has them.
  std::string geometrie(const std::string& id) const {
    auto a = voer({"xdotool", "getwindowgeometry", id});
    int x = 0, y = 0, b = 0, h = 0;
    const auto p = a.uit.find("Position: ");
    const auto g = a.uit.find("Geometry: ");
    if (p == std::string::npos || g == std::string::npos) return a.uit;
    std::sscanf(a.uit.c_str() + p, "Position: %d,%d", &x, &y);
    std::sscanf(a.uit.c_str() + g, "Geometry: %dx%d", &b, &h);
    return std::to_string(b) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
  }
  // A screenshot of the whole screen, kept as naam.png, and its pixels.
  std::string afdruk(const std::string& naam) const {
    const std::string png = std::string(KAVELO_SCHERMAFDRUK) + "/" + naam + ".png";
    EXPECT_FALSE(voer({"import", "-window", "root", png}).fout);
    auto a = voer({"convert", png, "-depth", "8", "rgb:-"});
    EXPECT_EQ(a.uit.size(), 1024u * 768u * 3u) << a.fout_tekst;
    return a.uit;
  }
  static Rgb punt(const std::string& rgb, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 1024 + x) * 3;
    if (rgb.size() < i + 3) return {-1, -1, -1};
    auto u = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(rgb[k])); };
    return {u(i), u(i + 1), u(i + 2)};
  }
  // Takes screenshots until the point has the colour (at most max).
  Rgb wachtOpKleur(const std::string& naam, int x, int y, Rgb kleur, std::chrono::milliseconds max = 5s) {
    Rgb c{};
    for (auto tot = std::chrono::steady_clock::now() + max;;) {
      c = punt(afdruk(naam), x, y);
      if (c == kleur || std::chrono::steady_clock::now() > tot) return c;
      std::this_thread::sleep_for(100ms);
    }
  }

  proefhulp::TijdelijkeMap tijdelijk_{"scherm"};
  std::string map_;
  PaginaServer server_;
};

TEST_F(VensterScherm, OpentToontEnStuurtAndereSitesNaarDeBrowser) {
  // The user's own umask, which the browser must get: the window keeps
  // what WebKit writes to this user alone, not the user's other programs.
  const mode_t eigen = ::umask(022);
  Achtergrond eerste(venster());

  // The page has 920 x 700 below the menu bar.
  const std::string maat = server_.WachtOp("/t/abc/maat");
  ASSERT_FALSE(maat.empty()) << "the page did not load";
  EXPECT_TRUE(maat.starts_with("/t/abc/maat?b=920&h=700 ")) << maat;
  const std::string id = vensterId();
  ASSERT_FALSE(id.empty());
  // First use: centred on the 1024 x 768 screen, the menu bar on top.
  const std::string geo = geometrie(id);
  int b = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(std::sscanf(geo.c_str(), "%dx%d+%d+%d", &b, &h, &x, &y), 4) << geo;
  EXPECT_EQ(b, 920);
  EXPECT_GT(h, 700);
  EXPECT_LT(h, 760);
  EXPECT_EQ(x, (1024 - 920) / 2);
  EXPECT_NEAR(y, (768 - h) / 2, 1);

  // A click on the link to the shop's site.
  const int menu = h - 700;
  ASSERT_FALSE(
      voer({"xdotool", "mousemove", std::to_string(x + 50), std::to_string(y + menu + 50), "click", "1"}).fout);

  // The page's own second page stays in the window; the other site and
  // localhost went to the browser, and nothing asked the server for the
  // localhost address.
  ASSERT_FALSE(server_.WachtOp("/t/abc/tweede").empty());
  const std::string localhost = "http://localhost:" + std::to_string(server_.Poort()) + "/t/abc/binnen";
  EXPECT_EQ(browser(), (std::vector<std::string>{"https://winkel.example/bestellingen", localhost}));
  EXPECT_EQ(kern::LeesBestand(map_ + "/umask.txt", 4096).value_or(""), "0022\n0022\n")
      << "the browser was started with the window's umask";
  ::umask(eigen);
  for (const auto& g : server_.Gezien()) EXPECT_EQ(g.find("binnen"), std::string::npos) << g;
  for (const auto& g : server_.Gezien()) EXPECT_NE(g.find("host=127.0.0.1:"), std::string::npos) << g;

  // The pixels: the second page fills the window's page area; outside the
  // window the screen is black.
  const int midX = x + 460, midY = y + h - 350;
  EXPECT_EQ(wachtOpKleur("venster-open", midX, midY, kGroen), kGroen);
  const std::string scherm = afdruk("venster-open");
  EXPECT_EQ(punt(scherm, x + 5, y + h - 5), kGroen);
  EXPECT_EQ(punt(scherm, 10, 10), kZwart);
  EXPECT_EQ(punt(scherm, x + b + 10, midY), kZwart);

  // Covered by another window, then a second window process: it ends with
  // "het venster is al open" and the first window comes to the front.
  Achtergrond dekking({.argv = {"display", "-geometry", "+0+0", "-size", "1024x768", "xc:red"}});
  EXPECT_EQ(wachtOpKleur("venster-bedekt", midX, midY, kRood), kRood);
  kern::Aanroep tweede = venster();
  tweede.limiet = 30s;
  const kern::Afloop a = kern::Voer(kern::Context::Achtergrond(), tweede);
  EXPECT_EQ(a.status, 1);
  ASSERT_FALSE(a.fout_tekst.empty());
  EXPECT_TRUE(a.fout_tekst.ends_with("\nhet venster is al open\n") || a.fout_tekst == "het venster is al open\n")
      << a.fout_tekst;
  EXPECT_EQ(wachtOpKleur("venster-naar-voren", midX, midY, kGroen), kGroen);
  EXPECT_FALSE(eerste.Klaar()) << "the first window is still open";

  // Ctrl+W closes the window and ends the process; its place is kept.
  ASSERT_FALSE(voer({"xdotool", "key", "--window", id, "ctrl+w"}).uit.size() > 1000);
  const kern::Afloop einde = eerste.Wacht(10s);
  EXPECT_EQ(einde.status, 0) << einde.fout_tekst;
  const auto plek = kern::LeesBestand(map_ + "/data/venster-plek.json", 4096).value_or("");
  EXPECT_EQ(plek, "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                      ",\"breedte\":920,\"hoogte\":" + std::to_string(h) + "}\n");
}

// The desktop finds the window's entry by its class, and the window shows
// the entry's icon from the icon theme.
TEST_F(VensterScherm, HoortBijZijnMenuItemEnDraagtZijnIcoon) {
  Achtergrond raam(venster());
  const std::string id = vensterId();
  ASSERT_FALSE(id.empty());
  const kern::Afloop klasse = voer({"xprop", "-id", id, "WM_CLASS"});
  EXPECT_EQ(klasse.uit, "WM_CLASS(STRING) = \"nl.morvan.kavelo\", \"Nl.morvan.kavelo\"\n") << klasse.fout_tekst;
  const kern::Afloop icoon = voer({"xprop", "-id", id, "-notype", "_NET_WM_ICON"});
  EXPECT_NE(icoon.uit.find("Icon (96 x 96):"), std::string::npos) << icoon.uit.substr(0, 200) << icoon.fout_tekst;
  voer({"xdotool", "key", "--window", id, "ctrl+w"});
  EXPECT_EQ(raam.Wacht(10s).status, 0);
}

TEST_F(VensterScherm, OpentWaarHetWasGelaten) {
  std::ofstream(map_ + "/data/venster-plek.json") << R"({"x":10,"y":30,"breedte":700,"hoogte":500})";
  Achtergrond raam(venster());
  const std::string maat = server_.WachtOp("/t/abc/maat");
  ASSERT_FALSE(maat.empty());
  EXPECT_TRUE(maat.starts_with("/t/abc/maat?b=700&h=")) << maat;
  const std::string id = vensterId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(geometrie(id), "700x500+10+30");
  EXPECT_EQ(wachtOpKleur("venster-teruggezet", 10 + 350, 30 + 400, kBlauw), kBlauw);

  // Moved while open: the new place is kept when the window is closed
  // through "Sluit venster" (Ctrl+Q).
  ASSERT_FALSE(voer({"xdotool", "windowmove", id, "40", "50"}).fout);
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(voer({"xdotool", "key", "--window", id, "ctrl+q"}).uit.size() > 1000);
  const kern::Afloop einde = raam.Wacht(10s);
  EXPECT_EQ(einde.status, 0) << einde.fout_tekst;
  EXPECT_EQ(kern::LeesBestand(map_ + "/data/venster-plek.json", 4096).value_or(""),
            "{\"x\":40,\"y\":50,\"breedte\":700,\"hoogte\":500}\n");
}

// Files and folders under map, with their modes.
std::vector<std::pair<std::string, unsigned>> overal(const std::string& map) {
  std::vector<std::pair<std::string, unsigned>> uit;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(map, ec); it != std::filesystem::end(it); ++it) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) uit.emplace_back(it->path().string(), st.st_mode & 07777);
  }
  return uit;
}

// The page finds the background process gone and asks the window to start
// it again: the window runs its start and answers the page ("" when it
// runs, else a sentence). The window's web data lives in the data folder,
// this user's only, not in the user's own folders; and JavaScriptCore is
// told its signal without a word on standard error.
TEST_F(VensterScherm, OpnieuwStartenEnDeGegevensVanHetVensterInDeMap) {
  for (const bool lukt : {true, false}) {
    SCOPED_TRACE(lukt ? "lukt" : "lukt niet");
    server_.Vergeet();
    const std::string thuis = map_ + (lukt ? "/thuis" : "/thuis2");
    const std::string data = map_ + (lukt ? "/data" : "/data2");
    const std::string herstart = map_ + (lukt ? "/herstart.txt" : "/herstart2.txt");
    ::mkdir(thuis.c_str(), 0700);
    kern::Aanroep op{.argv = {"env", "HOME=" + thuis, "XDG_DATA_HOME=" + thuis + "/.local/share",
                              "XDG_CACHE_HOME=" + thuis + "/.cache", "XDG_CONFIG_HOME=" + thuis + "/.config",
                              std::string("KAVELO_VENSTER_HERSTART=") + (lukt ? "ok:" : "fout:") + herstart,
                              KAVELO_VENSTER_PROEF, data, server_.Adres() + "start"}};
    op.limiet = 60s;
    Achtergrond raam(op);
    const std::string antwoord = server_.WachtOp("/t/abc/antwoord");
    ASSERT_FALSE(antwoord.empty()) << "the page got no answer";
    const std::string zin = "De kavelo op de achtergrond start niet. Meer staat in het logboek.";
    EXPECT_TRUE(antwoord.starts_with("/t/abc/antwoord?a=" + (lukt ? std::string(" ") : zin + " "))) << antwoord;
    EXPECT_EQ(kern::LeesBestand(herstart, 4096).value_or(""), "gestart\n");

    const std::string id = vensterId();
    ASSERT_FALSE(id.empty());
    ASSERT_FALSE(voer({"xdotool", "key", "--window", id, "ctrl+w"}).uit.size() > 1000);
    const kern::Afloop einde = raam.Wacht(10s);
    EXPECT_EQ(einde.status, 0) << einde.fout_tekst;
    EXPECT_EQ(einde.fout_tekst.find("invalid option"), std::string::npos) << einde.fout_tekst;
    if (!lukt) {
      EXPECT_NE(einde.fout_tekst.find("de kavelo start hier niet"), std::string::npos) << "the reason, in the log";
    }

    // The page's storage and WebKit's caches under the data folder, and
    // every file and folder of it this user's only.
    const auto webkit = overal(data + "/webkit");
    bool opslag = false;
    for (const auto& [pad, modus] : webkit) {
      const bool map = std::filesystem::is_directory(pad);
      EXPECT_EQ(modus, map ? 0700u : 0600u) << pad;
      opslag = opslag || pad.find("localstorage") != std::string::npos;
    }
    EXPECT_TRUE(opslag) << "no storage of the page under " << data << "/webkit";
    for (const auto& [pad, modus] : overal(thuis)) {
      EXPECT_EQ(pad.find("webkit"), std::string::npos) << pad;
      EXPECT_EQ(pad.find("kavelo_venster_proef"), std::string::npos) << pad;
      EXPECT_EQ(pad.find("localstorage"), std::string::npos) << pad;
    }
  }
}

}  // namespace
}  // namespace kavelo
