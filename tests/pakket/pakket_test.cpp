// Kavelo installed as a user installs it, from the two files of
// scripts/pakket:
//
// - the .deb in a clean Debian 12 root (tests/pakket/debian-wortel, made
//   once per machine): its dependencies fetched first, then installed with
//   apt-get in private network, mount and process namespaces, with a
//   policy-rc.d that lets no maintainer script start a daemon; the program
//   runs there, and apt-get remove leaves none of its files;
// - the archive, unpacked in a fresh home and started once in test mode:
//   it installs itself for that user (app folder, link, desktop entry,
//   icon, unit), then updates itself from a local HTTPS server to a newer
//   archive signed with the tests' key, and "verwijder" takes it all away.
//
// Each test makes its files with scripts/pakket from the programs of this
// build. Where the machine cannot make a root, the clean-root test skips
// with the reason.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bijwerken/proef_test.h"
#include "e2e/programma.h"
#include "e2e/uitgave.h"
#include "instelling/map.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "proefhulp/processen.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"
#include "proefwinkel/proefwinkel.h"
#include "versie/versie.h"

namespace kavelo::pakket {
namespace {

namespace fs = std::filesystem;
using e2e::Lees;
using Json = nlohmann::json;
using namespace std::chrono_literals;

kern::Afloop Voer(std::vector<std::string> argv, std::chrono::seconds limiet = 300s,
                  std::vector<std::string> omgeving = {}) {
  kern::Aanroep op{.argv = std::move(argv)};
  op.omgeving = std::move(omgeving);
  op.limiet = limiet;
  return kern::Voer(kern::Context::Achtergrond(), op);
}

std::string Tekst(const kern::Afloop& a) {
  return (a.fout ? a.fout.Tekst() : std::string("gelukt")) + "\n" + a.uit + a.fout_tekst;
}

// scripts/pakket over a program of this build; the paths of what it made.
struct Gepakt {
  std::string zip, deb;
};
Gepakt Pak(const std::string& programma, const std::string& uit, const std::string& alleen = "") {
  std::vector<std::string> argv = {
      KAVELO_BRON "/scripts/pakket", "--bouw", KAVELO_BOUW, "--programma", programma, "--uit", uit};
  if (!alleen.empty()) argv.insert(argv.end(), {"--alleen", alleen});
  const kern::Afloop a = Voer(argv);
  EXPECT_FALSE(a.fout) << Tekst(a);
  Gepakt g;
  std::istringstream regels(a.uit);
  for (std::string r; std::getline(regels, r);) {
    if (r.ends_with(".zip")) g.zip = r;
    if (r.ends_with(".deb")) g.deb = r;
  }
  return g;
}

// The lines of a program's output.
std::vector<std::string> Regels(const std::string& tekst) {
  std::vector<std::string> uit;
  std::istringstream in(tekst);
  for (std::string r; std::getline(in, r);) uit.push_back(r);
  return uit;
}

// One field of the .deb's control file.
std::string Veld(const std::string& deb, const std::string& naam) {
  const kern::Afloop a = Voer({"dpkg-deb", "--field", deb, naam});
  EXPECT_FALSE(a.fout) << Tekst(a);
  return a.uit.substr(0, a.uit.find_last_not_of('\n') + 1);
}

// ---- the package itself ----

// The modes that every user may read (and run, for programs and folders).
bool Leesbaar(std::string_view rechten) {
  return rechten == "-rw-r--r--" || rechten == "-rwxr-xr-x" || rechten == "drwxr-xr-x" || rechten == "lrwxrwxrwx";
}

TEST(Pakket, HetPakketEnHetArchiefZijnZoalsHetHoort) {
  const proefhulp::TijdelijkeMap tmp("pakket");
  // Made by someone whose files are their own only: what the package and
  // the archive install is still readable by every user of the computer.
  const mode_t eerder = ::umask(077);
  const Gepakt g = Pak(KAVELO_PROGRAMMA, tmp.Pad());
  ::umask(eerder);
  const std::string v(versie::kVersie);
  ASSERT_EQ(g.zip, tmp.Pad() + "/kavelo-" + v + "-linux-x86_64.zip");
  ASSERT_EQ(g.deb, tmp.Pad() + "/kavelo_" + v + "_amd64.deb");

  // lintian (Debian's) finds no error.
  const kern::Afloop lint = Voer({"lintian", "--fail-on", "error", "--tag-display-limit", "0", g.deb});
  EXPECT_FALSE(lint.fout) << Tekst(lint);
  EXPECT_EQ(lint.uit.find("\nE: "), std::string::npos) << lint.uit;

  // Depends: the libraries of the program and the packages of the programs
  // it runs; the window's and tray's libraries only recommended, as the
  // program does without them.
  const std::string hangt = ", " + Veld(g.deb, "Depends") + ",";
  for (const std::string p :
       {"libc6", "libcurl4", "libcups2", "libavahi-client3", "cups-client", "xdg-utils", "unzip", "systemd"}) {
    EXPECT_TRUE(hangt.find(", " + p + ",") != std::string::npos || hangt.find(", " + p + " (") != std::string::npos)
        << p << " in " << hangt;
  }
  for (const char* p : {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libayatana-appindicator3-1"}) {
    EXPECT_EQ(hangt.find(p), std::string::npos) << p << " in Depends";
  }
  if (fs::exists(KAVELO_BOUW "/src/venster/kavelo_venster_moduul.so")) {
    const std::string raadt = Veld(g.deb, "Recommends");
    EXPECT_NE(raadt.find("libwebkit2gtk-4.1-0 "), std::string::npos) << raadt;
    EXPECT_NE(raadt.find("libgtk-3-0 "), std::string::npos) << raadt;
  }
  if (fs::exists(KAVELO_BOUW "/src/menubalk/kavelo_menubalk_moduul.so")) {
    EXPECT_NE(Veld(g.deb, "Recommends").find("libayatana-appindicator3-1 "), std::string::npos);
  }

  // The program is one file in the app folder, its modules inside it.
  const kern::Afloop modi = Voer({"unzip", "-Z", g.zip});
  ASSERT_FALSE(modi.fout) << Tekst(modi);
  for (const std::string& regel : Regels(modi.uit)) {
    if (regel.find(" unx ") == std::string::npos) continue;
    EXPECT_TRUE(Leesbaar(regel.substr(0, regel.find(' ')))) << regel;
  }
  const kern::Afloop zip = Voer({"unzip", "-Z1", g.zip});
  ASSERT_FALSE(zip.fout) << Tekst(zip);
  std::vector<std::string> bin;
  for (const std::string& naam : Regels(zip.uit)) {
    EXPECT_TRUE(naam.starts_with("kavelo/")) << naam;
    EXPECT_FALSE(naam.ends_with(".so")) << naam;
    if (naam.starts_with("kavelo/bin/") && naam != "kavelo/bin/") bin.push_back(naam);
  }
  EXPECT_EQ(bin, std::vector<std::string>{"kavelo/bin/kavelo"});
  for (const char* naam :
       {"kavelo/share/applications/nl.morvan.kavelo.desktop",
        "kavelo/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png", "kavelo/share/doc/kavelo/pdfium-LICENSE.md"}) {
    const std::vector<std::string> namen = Regels(zip.uit);
    EXPECT_NE(std::ranges::find(namen, naam), namen.end()) << naam;
  }
  // The package: the same app folder as the package manager's, its
  // program on PATH, the desktop's files where the desktop looks.
  const kern::Afloop inhoud = Voer({"dpkg-deb", "-c", g.deb});
  for (const std::string& regel : Regels(inhoud.uit)) {
    EXPECT_TRUE(Leesbaar(regel.substr(0, regel.find(' ')))) << regel;
    EXPECT_NE(regel.find(" root/root "), std::string::npos) << regel;
  }
  for (const std::string regel :
       {" ./usr/lib/kavelo/bin/kavelo\n", " ./usr/lib/kavelo/pakket\n",
        " ./usr/bin/kavelo -> ../lib/kavelo/bin/kavelo\n", " ./usr/share/applications/nl.morvan.kavelo.desktop\n",
        " ./usr/lib/systemd/user/nl.morvan.kavelo.service\n", " ./usr/share/metainfo/nl.morvan.kavelo.metainfo.xml\n",
        " ./usr/share/icons/hicolor/96x96/apps/nl.morvan.kavelo.png\n"}) {
    EXPECT_NE(inhoud.uit.find(regel), std::string::npos) << regel << inhoud.uit;
  }
  // The AppStream metainfo, as software centres read it.
  const std::string uitgepakt = tmp.Pad() + "/deb";
  ASSERT_FALSE(Voer({"dpkg-deb", "-x", g.deb, uitgepakt}).fout);
  const kern::Afloop meta =
      Voer({"appstreamcli", "validate", "--no-net", uitgepakt + "/usr/share/metainfo/nl.morvan.kavelo.metainfo.xml"});
  EXPECT_FALSE(meta.fout) << Tekst(meta);
  EXPECT_NE(
      Lees(uitgepakt + "/usr/share/metainfo/nl.morvan.kavelo.metainfo.xml").find("<release version=\"" + v + "\""),
      std::string::npos);
  std::cout << "grootte: " << fs::file_size(g.deb) << " bytes (.deb), " << fs::file_size(g.zip)
            << " bytes (.zip), geïnstalleerd " << Veld(g.deb, "Installed-Size") << " KiB\n";
}

// ---- the .deb in a clean Debian root ----

// A fresh copy of the cached clean root, in a folder of the test's own.
class SchoneWortel : public ::testing::Test {
 protected:
  void SetUp() override {
    const kern::Afloop a = Voer({KAVELO_BRON "/tests/pakket/debian-wortel"}, 3600s);
    if (a.status == 77) GTEST_SKIP() << a.fout_tekst;
    ASSERT_FALSE(a.fout) << Tekst(a);
    cache_ = a.uit.substr(0, a.uit.find('\n'));
    ASSERT_TRUE(fs::exists(cache_ + "/wortel.tar")) << cache_;
    fs::create_directories(wortel_);
    const kern::Afloop uit = Voer({"tar", "-xf", cache_ + "/wortel.tar", "-C", wortel_});
    ASSERT_FALSE(uit.fout) << Tekst(uit);
    // No maintainer script starts a daemon (cupsd, avahi, dbus): this
    // answer to invoke-rc.d means "not allowed".
    std::ofstream(wortel_ + "/usr/sbin/policy-rc.d") << "#!/bin/sh\nexit 101\n";
    fs::permissions(wortel_ + "/usr/sbin/policy-rc.d", fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
    fs::copy_file("/etc/resolv.conf", wortel_ + "/etc/resolv.conf", fs::copy_options::overwrite_existing);
  }

  // A command in the root with the computer's network (to fetch only).
  kern::Afloop MetNet(std::vector<std::string> argv, std::chrono::seconds limiet = 600s) {
    argv.insert(argv.begin(), {"chroot", wortel_, "env", "DEBIAN_FRONTEND=noninteractive"});
    return Voer(std::move(argv), limiet);
  }
  // A command in the root without network, with mounts and processes of
  // its own: whatever it starts ends with it.
  kern::Afloop Binnen(std::vector<std::string> argv, std::chrono::seconds limiet = 600s) {
    argv.insert(argv.begin(), {"unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc=" + wortel_ + "/proc",
                               "chroot", wortel_, "env", "DEBIAN_FRONTEND=noninteractive", "HOME=/root"});
    return Voer(std::move(argv), limiet);
  }
  bool Bestaat(const std::string& pad) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(wortel_ + pad, ec));
  }

  // The packages fetched before, into the root; what it fetched, back.
  void HaalBewaardeOp() {
    for (const auto& e : fs::directory_iterator(cache_ + "/archives")) {
      std::error_code ec;
      fs::create_hard_link(e.path(), wortel_ + "/var/cache/apt/archives/" + e.path().filename().string(), ec);
    }
  }
  void BewaarOpgehaalde() {
    for (const auto& e : fs::directory_iterator(wortel_ + "/var/cache/apt/archives")) {
      if (e.path().extension() != ".deb") continue;
      std::error_code ec;
      fs::copy_file(e.path(), cache_ + "/archives/" + e.path().filename().string(), fs::copy_options::skip_existing,
                    ec);
    }
  }

  const proefhulp::TijdelijkeMap tmp_{"pakket-wortel"};
  const std::string wortel_ = tmp_.Pad() + "/wortel";
  std::string cache_;
};

TEST_F(SchoneWortel, DeDebInstalleertDraaitEnGaatWeerWeg) {
  const Gepakt g = Pak(KAVELO_PROGRAMMA, tmp_.Pad() + "/uit", "deb");
  ASSERT_FALSE(g.deb.empty());
  fs::copy_file(g.deb, wortel_ + "/tmp/kavelo.deb");

  // What of the package the clean root already has (shared folders).
  const kern::Afloop lijst = Voer({"dpkg-deb", "--fsys-tarfile", g.deb});
  ASSERT_FALSE(lijst.fout);
  std::ofstream(tmp_.Pad() + "/kavelo.tar", std::ios::binary) << lijst.uit;
  const kern::Afloop namen = Voer({"tar", "-tf", tmp_.Pad() + "/kavelo.tar"});
  ASSERT_FALSE(namen.fout) << Tekst(namen);
  std::vector<std::string> nieuw, nieuweMappen;
  for (std::string naam : Regels(namen.uit)) {
    naam = naam.substr(1);  // "./usr/…" -> "/usr/…"
    const bool map = naam.back() == '/';
    if (map) naam.pop_back();
    if (naam.empty() || Bestaat(naam)) continue;
    (map ? nieuweMappen : nieuw).push_back(naam);
  }
  ASSERT_FALSE(nieuw.empty());

  // Fetched with the network, as an installing user would, with the
  // package lists of today.
  HaalBewaardeOp();
  kern::Afloop a = MetNet({"apt-get", "update", "-qq"});
  if (a.fout) GTEST_SKIP() << "apt-get update in de wortel lukt niet (geen verbinding?): " << Tekst(a);
  a = MetNet({"apt-get", "install", "-y", "-qq", "--no-install-recommends", "--download-only", "/tmp/kavelo.deb"});
  ASSERT_FALSE(a.fout) << Tekst(a);
  BewaarOpgehaalde();

  // Installed without it: what Depends names must be enough, and no
  // recommended package (the window's libraries) is brought in.
  a = Binnen({"apt-get", "install", "-y", "-qq", "--no-install-recommends", "/tmp/kavelo.deb"});
  ASSERT_FALSE(a.fout) << Tekst(a);
  a = Binnen({"dpkg-query", "-W", "-f=${Status}", "kavelo"});
  EXPECT_EQ(a.uit, "install ok installed") << Tekst(a);
  a = Binnen({"dpkg-query", "-W", "-f=${Status}", "libwebkit2gtk-4.1-0"});
  EXPECT_NE(a.uit, "install ok installed");

  a = Binnen({"kavelo", "versie"});
  EXPECT_FALSE(a.fout) << Tekst(a);
  EXPECT_EQ(a.uit, "Morvan Kavelo " + std::string(versie::kVersie) +
                       " (linux/amd64, Debian GNU/Linux 12 (bookworm) (amd64))\n");
  // No print system runs in the root: the table cannot be made, and the
  // error is lpstat's own answer, so the package's lpstat ran.
  a = Binnen({"kavelo", "--map", "/tmp/proef", "printers"});
  EXPECT_EQ(a.status, 1) << Tekst(a);
  EXPECT_NE(a.fout_tekst.find("lpstat zegt scheduler is not running"), std::string::npos) << Tekst(a);
  std::ofstream(wortel_ + "/tmp/label.pdf", std::ios::binary) << e2e::PdfMet("Kavelo");
  a = Binnen({"kavelo", "--map", "/tmp/proef", "omzetten", "--taal", "zpl", "/tmp/label.pdf"});
  EXPECT_FALSE(a.fout) << Tekst(a).substr(0, 2000);
  EXPECT_TRUE(a.uit.starts_with("^XA")) << a.uit.substr(0, 100);
  EXPECT_NE(a.uit.find("^XZ"), std::string::npos);
  // The package's unit, as the user's systemd would load it (offline).
  fs::create_directories(wortel_ + "/tmp/looptijd");
  a = Binnen({"env", "XDG_RUNTIME_DIR=/tmp/looptijd", "systemd-analyze", "verify", "--user",
              "/usr/lib/systemd/user/nl.morvan.kavelo.service"});
  EXPECT_FALSE(a.fout) << Tekst(a);
  EXPECT_EQ(a.uit + a.fout_tekst, "");
  a = Voer({"desktop-file-validate", wortel_ + "/usr/share/applications/nl.morvan.kavelo.desktop"});
  EXPECT_FALSE(a.fout) << Tekst(a);
  EXPECT_EQ(a.uit, "");

  a = Binnen({"apt-get", "remove", "-y", "-qq", "kavelo"});
  ASSERT_FALSE(a.fout) << Tekst(a);
  for (const std::string& naam : nieuw) EXPECT_FALSE(Bestaat(naam)) << naam << " bleef staan";
  // A folder that it brought stays only where a dependency that stays has
  // files in it too (/usr/lib/systemd/user, of systemd).
  for (const std::string& map : nieuweMappen) {
    if (!Bestaat(map)) continue;
    a = Binnen({"dpkg-query", "-S", map});
    EXPECT_FALSE(a.fout) << map << " bleef staan, en is van geen ander pakket";
    EXPECT_EQ(a.uit.find("kavelo"), std::string::npos) << a.uit;
  }
  a = Binnen({"dpkg-query", "-W", "-f=${Status}", "kavelo"});
  EXPECT_NE(a.uit, "install ok installed");
}

// ---- the archive, installed by one user, updating itself ----

// The processes whose command line holds deel, for what a test started
// detached.
std::vector<pid_t> ProcessenMet(const std::string& deel) {
  std::vector<pid_t> uit;
  for (const proefhulp::Proces& p : proefhulp::Processen()) {
    if (p.Opdrachtregel.find(deel) != std::string::npos) uit.push_back(p.Pid);
  }
  return uit;
}

class EenGebruiker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(winkel_.Start());
    fs::create_directories(thuis_ + "/Downloads");
    fs::create_directories(bin_);
    for (const char* naam : {"xdg-open", "systemctl"}) {
      std::ofstream w(bin_ + "/" + naam);
      w << "#!/bin/sh\necho \"$*\" >>\"" << tmp_.Pad() << "/" << naam << ".log\"\n";
      w.close();
      fs::permissions(bin_ + "/" + naam, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    // The background process that the first start left, whatever the test
    // did: by its own pid, SIGTERM first.
    for (pid_t p : ProcessenMet(proef_)) ::kill(p, SIGTERM);
    if (!proefhulp::WachtTot(20s, [&] { return ProcessenMet(proef_).empty(); })) {
      for (pid_t p : ProcessenMet(proef_)) ::kill(p, SIGKILL);
    }
  }

  // The program at prog with the words, as the user runs it: a fresh home,
  // no display, a recording xdg-open and systemctl first on PATH, and the
  // test's authority the only trusted one (in a mount namespace of its
  // own, which the background process it starts keeps).
  kern::Afloop Als(const std::string& prog, std::vector<std::string> woorden) {
    std::vector<std::string> argv = {
        "unshare",
        "-m",
        "/bin/sh",
        "-c",
        "mount --bind \"$KAVELO_E2E_CA\" /etc/ssl/certs/ca-certificates.crt && exec /usr/bin/env \"$@\"",
        "sh",
        "-u",
        "DISPLAY",
        "-u",
        "WAYLAND_DISPLAY",
        "-u",
        "DBUS_SESSION_BUS_ADDRESS",
        "-u",
        "XDG_CONFIG_HOME",
        "-u",
        "XDG_DATA_HOME",
        "-u",
        "XDG_STATE_HOME",
        "PATH=" + bin_ + ":/usr/bin:/bin",
        "HOME=" + thuis_,
        prog};
    argv.insert(argv.end(), woorden.begin(), woorden.end());
    return Voer(argv, 120s, {"KAVELO_E2E_CA=" + tls_.Certificaat()});
  }

  // The background process's window server, as the page reaches it.
  Json Vraag(const std::string& methode, const std::string& naam, const Json& lichaam = {}) {
    const instelling::Map map{.Pad = proef_, .Proef = true, .SleutelInBestand = true};
    auto inst = map.Laad();
    if (!inst || inst->Poort <= 0) return Json::object();
    httplib::Client c("127.0.0.1", inst->Poort);
    c.set_connection_timeout(2s);
    c.set_read_timeout(60s);
    const std::string pad = "/t/" + Lees(proef_ + "/venster-teken").substr(0, 43) + "/api/" + naam;
    const httplib::Headers koppen = {{"Origin", "http://127.0.0.1:" + std::to_string(inst->Poort)}};
    auto r = methode == "GET" ? c.Get(pad) : c.Post(pad, koppen, lichaam.dump(), "application/json");
    if (!r || r->status != 200) return Json::object();
    Json j = Json::parse(r->body, nullptr, false);
    return j.is_object() ? j : Json::object();
  }

  const proefhulp::TijdelijkeMap tmp_{"pakket-gebruiker"};
  const std::string thuis_ = tmp_.Pad() + "/thuis";
  const std::string bin_ = tmp_.Pad() + "/bin";
  const std::string proef_ = thuis_ + "/proef";
  proefwinkel::Proefwinkel winkel_;
  bijwerken::test::TlsMap tls_;
  bijwerken::test::Downloads downloads_{&tls_};  // last: its handlers use what is above
};

TEST_F(EenGebruiker, InstalleertUitHetArchiefEnWerktZichzelfBij) {
  const std::string oud = e2e::VersieVan(KAVELO_E2E_BIJWERK);
  ASSERT_FALSE(oud.empty());
  const std::string nieuw = e2e::HogereVersie(oud);
  ASSERT_FALSE(nieuw.empty()) << oud;

  // The archive of this version, and one of a newer version: the same
  // program naming a higher version, published with a signed versie.json.
  const Gepakt oudArchief = Pak(KAVELO_E2E_BIJWERK, tmp_.Pad() + "/oud", "zip");
  ASSERT_FALSE(oudArchief.zip.empty());
  std::string bytes = Lees(KAVELO_E2E_BIJWERK);
  ASSERT_GT(e2e::NoemVersie(bytes, oud, nieuw), 0);
  fs::create_directories(tmp_.Pad() + "/nieuw-programma");
  const std::string nieuwProg = tmp_.Pad() + "/nieuw-programma/kavelo";
  std::ofstream(nieuwProg, std::ios::binary) << bytes;
  fs::permissions(nieuwProg, fs::perms::owner_all);
  const Gepakt nieuwArchief = Pak(nieuwProg, tmp_.Pad() + "/nieuw", "zip");
  ASSERT_EQ(fs::path(nieuwArchief.zip).filename(), "kavelo-" + nieuw + "-linux-x86_64.zip");
  const std::string zip = Lees(nieuwArchief.zip);
  const std::string naam = fs::path(nieuwArchief.zip).filename();
  const std::string json = Json{{"versie", nieuw},
                                {"uitgebracht", "2026-12-30T10:00:00Z"},
                                {"linux", {{"bestand", naam}, {"sha256", e2e::Sha256(zip)}, {"grootte", zip.size()}}}}
                               .dump();
  downloads_.Zet("/kavelo/versie.json", json);
  downloads_.Zet("/kavelo/versie.json.sig", e2e::Onderteken(json) + "\n");
  downloads_.Zet("/kavelo/" + naam, zip);
  winkel_.ZetDownloads(downloads_.Adres() + "/kavelo");

  // Unpacked in Downloads and started once, in test mode.
  kern::Afloop a = Voer({"unzip", "-q", oudArchief.zip, "-d", thuis_ + "/Downloads"});
  ASSERT_FALSE(a.fout) << Tekst(a);
  a = Als(thuis_ + "/Downloads/kavelo/bin/kavelo", {"--map", proef_, "--sleutel-in-bestand"});
  ASSERT_FALSE(a.fout) << Tekst(a) << Lees(proef_ + "/Logs/kavelo.log");
  const std::string app = proef_ + "/lib/kavelo";
  EXPECT_EQ(a.uit, "De kavelo staat nu in " + app + ", met " + proef_ + "/bin/kavelo en in het menu; hij start nu.\n");
  EXPECT_TRUE(fs::exists(thuis_ + "/Downloads/kavelo/bin/kavelo")) << "the unpacked folder stays";

  // The link, the desktop entry and the icon, as the desktop reads them.
  EXPECT_EQ(fs::read_symlink(proef_ + "/bin/kavelo"), app + "/bin/kavelo");
  EXPECT_EQ(e2e::VersieVan(proef_ + "/bin/kavelo"), oud);
  const std::string menu = proef_ + "/share/applications/nl.morvan.kavelo.desktop";
  a = Voer({"desktop-file-validate", menu});
  EXPECT_FALSE(a.fout) << Tekst(a);
  EXPECT_EQ(a.uit, "");
  EXPECT_NE(Lees(menu).find("\nExec=" + app + "/bin/kavelo\n"), std::string::npos) << Lees(menu);
  const kern::Afloop icoon =
      Voer({"identify", "-format", "%w %h %m", proef_ + "/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png"});
  EXPECT_EQ(icoon.uit, "48 48 PNG") << Tekst(icoon);
  // Start at login: the unit names the program in the app folder, and
  // systemd would start it (checked offline); systemctl was never called.
  const std::string eenheid = proef_ + "/LaunchAgents/nl.morvan.kavelo.service";
  EXPECT_NE(Lees(eenheid).find("\"" + app + "/bin/kavelo\" \"--map\""), std::string::npos) << Lees(eenheid);
  const proefhulp::TijdelijkeMap looptijd("systemd-looptijd");
  a = Voer({"systemd-analyze", "verify", "--user", eenheid}, 60s, {"XDG_RUNTIME_DIR=" + looptijd.Pad()});
  EXPECT_FALSE(a.fout) << Tekst(a);
  EXPECT_EQ(a.uit + a.fout_tekst, "");
  EXPECT_FALSE(fs::exists(tmp_.Pad() + "/systemctl.log")) << Lees(tmp_.Pad() + "/systemctl.log");
  // The window opened (in the browser: there is no display).
  EXPECT_TRUE(proefhulp::WachtTot(10s, [&] { return !Lees(tmp_.Pad() + "/xdg-open.log").empty(); }));
  ASSERT_TRUE(proefhulp::WachtTot(30s, [&] { return Vraag("GET", "stand").value("versie", "") == oud; }));

  // Paired, it finds the newer version, puts it in place and restarts.
  const Json koppel =
      Vraag("POST", "koppel", {{"adres", winkel_.Adres()}, {"code", winkel_.MaakCode().code}, {"naam", "Kassa"}});
  ASSERT_TRUE(koppel.value("ok", false)) << koppel.dump();
  ASSERT_TRUE(proefhulp::WachtTot(120s, [&] { return Vraag("GET", "stand").value("versie", "") == nieuw; }))
      << Lees(proef_ + "/Logs/kavelo.log");
  EXPECT_EQ(e2e::VersieVan(proef_ + "/bin/kavelo"), nieuw) << "the link starts the new program";
  std::vector<std::string> naast;
  for (const auto& e : fs::directory_iterator(proef_ + "/lib")) naast.push_back(e.path().filename());
  EXPECT_EQ(naast, std::vector<std::string>{"kavelo"}) << "the old folder is gone";
  EXPECT_NE(Lees(proef_ + "/Logs/kavelo.log").find("msg=\"nieuwe versie neergezet; de kavelo start opnieuw\""),
            std::string::npos);

  // verwijder takes all of it away; the settings stay.
  a = Als(proef_ + "/bin/kavelo", {"--map", proef_, "--sleutel-in-bestand", "verwijder"});
  ASSERT_FALSE(a.fout) << Tekst(a);
  for (const std::string& weg :
       {app, proef_ + "/bin/kavelo", menu, eenheid, proef_ + "/share/icons/hicolor/48x48/apps/nl.morvan.kavelo.png"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(weg))) << weg;
  }
  EXPECT_TRUE(fs::exists(proef_ + "/instellingen.json"));
  EXPECT_FALSE(fs::exists(tmp_.Pad() + "/systemctl.log"));
}

}  // namespace
}  // namespace kavelo::pakket
