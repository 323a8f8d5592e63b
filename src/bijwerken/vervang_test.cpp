#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "bijwerken/bijwerken.h"
#include "bijwerken/proef_test.h"
#include "kern/bestand.h"
#include "kern/proces.h"
#include "kern/taken.h"
#include "proefhulp/groep.h"
#include "proefhulp/wacht.h"

namespace kavelo::bijwerken {
namespace {

namespace fs = std::filesystem;
using test::Tijdelijk;

void Schrijf(const std::string& pad, const std::string& inhoud,
             fs::perms rechten = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(fs::path(pad).parent_path());
  std::ofstream(pad, std::ios::binary) << inhoud;
  fs::permissions(pad, rechten);
}

// An app folder whose program prints the version line of versie, with the
// desktop entry that every app folder brings.
void MaakApp(const std::string& app, const std::string& versie, const std::string& extra = "") {
  Schrijf(app + "/bin/kavelo", "#!/bin/sh\n" + extra + "echo \"Morvan Kavelo " + versie + " (linux/amd64, Proef)\"\n",
          fs::perms::owner_all);
  Schrijf(app + "/" + std::string(kAppmerk), "[Desktop Entry]\nType=Application\nName=Kavelo\nExec=kavelo\n");
}

std::string Sha(const std::string& pad) {
  auto s = kern::LeesBestand(pad, 64 << 20);
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s->data()), s->size(), h);
  std::string uit;
  for (unsigned char c : h) uit += fmt::format("{:02x}", c);
  return uit;
}

// A zip archive written entry by entry, for archives that zip(1) will not
// make: names with "..", links anywhere, sizes that lie.
class Zipper {
 public:
  void Bestand(const std::string& naam, const std::string& inhoud, std::uint32_t modus = 0100755,
               std::optional<std::uint32_t> beweerd = std::nullopt) {
    voegToe(naam, inhoud, inhoud, 0, modus, beweerd);
  }
  void Map(const std::string& naam) { Bestand(naam + "/", "", 040755); }
  void Link(const std::string& naam, const std::string& doel) { Bestand(naam, doel, 0120777); }
  // Deflated, claiming the size beweerd.
  void Gepakt(const std::string& naam, const std::string& inhoud, std::uint32_t beweerd) {
    std::string gepakt(compressBound(static_cast<uLong>(inhoud.size())) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(inhoud.data()));
    z.avail_in = static_cast<uInt>(inhoud.size());
    z.next_out = reinterpret_cast<Bytef*>(gepakt.data());
    z.avail_out = static_cast<uInt>(gepakt.size());
    deflate(&z, Z_FINISH);
    gepakt.resize(z.total_out);
    deflateEnd(&z);
    voegToe(naam, inhoud, gepakt, 8, 0100644, beweerd);
  }
  // An Info-ZIP Unicode path field with this name, in the headers of the
  // next entry (centraal and lokaal: where).
  void UnicodeNaam(const std::string& naam, bool centraal, bool lokaal) {
    std::string veld;
    u16(veld, 0x7075), u16(veld, static_cast<std::uint16_t>(5 + naam.size()));
    veld += '\1';
    u32(veld, 0);  // the CRC-32 of the header name, filled in by voegToe
    veld += naam;
    extraCentraal_ = centraal ? veld : "";
    extraLokaal_ = lokaal ? veld : "";
  }
  // telling: the count the end record gives; tussen: bytes between the
  // directory and the end record.
  void Schrijf(const std::string& pad, std::optional<std::uint16_t> telling = std::nullopt,
               const std::string& tussen = "") const {
    std::string eind;
    const std::uint16_t n = telling.value_or(items_);
    u32(eind, 0x06054b50), u16(eind, 0), u16(eind, 0), u16(eind, n), u16(eind, n);
    u32(eind, static_cast<std::uint32_t>(centraal_.size())), u32(eind, static_cast<std::uint32_t>(data_.size()));
    u16(eind, 0);
    std::ofstream(pad, std::ios::binary) << data_ << centraal_ << tussen << eind;
  }

 private:
  void voegToe(const std::string& naam, const std::string& inhoud, const std::string& gepakt, std::uint16_t methode,
               std::uint32_t modus, std::optional<std::uint32_t> beweerd) {
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(inhoud.data()), static_cast<uInt>(inhoud.size())));
    const std::uint32_t plek = static_cast<std::uint32_t>(data_.size());
    const std::uint32_t grootte = static_cast<std::uint32_t>(gepakt.size());
    const std::uint32_t echt = static_cast<std::uint32_t>(inhoud.size());
    const std::uint16_t versie = methode == 8 ? 20 : 10;
    auto metCrc = [&](std::string veld) {
      if (veld.empty()) return veld;
      std::string c;
      u32(c, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(naam.data()), static_cast<uInt>(naam.size()))));
      return veld.replace(5, 4, c);
    };
    const std::string extraLokaal = metCrc(std::exchange(extraLokaal_, "")),
                      extraCentraal = metCrc(std::exchange(extraCentraal_, ""));
    std::string lokaal;
    u32(lokaal, 0x04034b50), u16(lokaal, versie), u16(lokaal, 0), u16(lokaal, methode), u16(lokaal, 0), u16(lokaal, 0);
    u32(lokaal, crc), u32(lokaal, grootte), u32(lokaal, beweerd.value_or(echt));
    u16(lokaal, static_cast<std::uint16_t>(naam.size())), u16(lokaal, static_cast<std::uint16_t>(extraLokaal.size()));
    data_ += lokaal + naam + extraLokaal + gepakt;
    std::string c;
    u32(c, 0x02014b50), u16(c, 0x031e), u16(c, versie), u16(c, 0), u16(c, methode), u16(c, 0), u16(c, 0);
    u32(c, crc), u32(c, grootte), u32(c, beweerd.value_or(echt));
    u16(c, static_cast<std::uint16_t>(naam.size())), u16(c, static_cast<std::uint16_t>(extraCentraal.size())),
        u16(c, 0), u16(c, 0), u16(c, 0);
    u32(c, modus << 16), u32(c, plek);
    centraal_ += c + naam + extraCentraal;
    ++items_;
  }

 private:
  static int u16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff), s += static_cast<char>(v >> 8);
    return 0;
  }
  static int u32(std::string& s, std::uint32_t v) {
    u16(s, static_cast<std::uint16_t>(v & 0xffff)), u16(s, static_cast<std::uint16_t>(v >> 16));
    return 0;
  }
  std::string data_, centraal_, extraCentraal_, extraLokaal_;
  std::uint16_t items_ = 0;
};

class Vervangen : public ::testing::Test {
 protected:
  Tijdelijk tmp;
  const std::string programmas = tmp.Pad() + "/Programmas";
  const std::string app = programmas + "/kavelo";
  const std::string programma = app + "/bin/kavelo";
  const std::string bouw = tmp.Pad() + "/bouw";
  const std::string archief = tmp.Pad() + "/Kavelo-1.7.0.zip";
  kern::Context ctx = kern::Context::Achtergrond();

  void SetUp() override { MaakApp(app, "1.6.0"); }

  // zip(1) over the folders in bouw; the offer for the result.
  Aanbod Pak() {
    fs::remove(archief);
    kern::Afloop a =
        kern::Voer(ctx, kern::Aanroep{.argv = {"zip", "-q", "-r", "-y", archief, "."}, .samen = true, .map = bouw});
    EXPECT_FALSE(a.fout) << a.uit;
    return Bied();
  }
  Aanbod Bied() const {
    return Aanbod{.Versie = "1.7.0",
                  .Adres = "https://downloads.example/Kavelo-1.7.0.zip",
                  .Bestand = "Kavelo-1.7.0.zip",
                  .SHA256 = Sha(archief),
                  .Grootte = static_cast<std::int64_t>(fs::file_size(archief))};
  }
  // The version the installed program names (its group ends with it: a
  // program may leave a child that holds its output).
  std::string Draait() const {
    kern::Afloop a =
        kern::Voer(kern::Context::Achtergrond(), kern::Aanroep{.argv = {programma, "versie"}, .groepStoptMee = true});
    return a.fout ? "kapot: " + a.fout.Tekst() : a.uit;
  }
  // Only the app stands in its folder: no work folder is left behind.
  std::vector<std::string> Naast() const {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(programmas)) namen.push_back(e.path().filename());
    std::sort(namen.begin(), namen.end());
    return namen;
  }
};

TEST(AppVan, DeIndeling) {
  struct {
    const char *programma, *app;
  } gevallen[] = {
      {"/home/an/.local/lib/kavelo/bin/kavelo", "/home/an/.local/lib/kavelo"},
      {"/usr/lib/kavelo/bin/kavelo", "/usr/lib/kavelo"},
      {"/home/an/Downloads/kavelo/bin/kavelo", "/home/an/Downloads/kavelo"},
      {"/home/an/Mijn \"map\"/kavelo/bin/kavelo-proef", "/home/an/Mijn \"map\"/kavelo"},
      {"kavelo/bin/kavelo", "kavelo"},
      // A bin/ that is not the app's: the folder above holds far more.
      {"/usr/bin/kavelo", ""},
      {"/home/an/.local/bin/kavelo", ""},
      {"/opt/kavelo/kavelo", ""},
      {"/opt/kavelo-1.7.0/bin/kavelo", ""},
      {"/opt/Kavelo/bin/kavelo", ""},
      {"/opt/kavelo/sbin/kavelo", ""},
      {"/opt/kavelo/bin/", ""},
      {"/Applications/X.app/Contents/MacOS/x", ""},
      {"/bin/kavelo", ""},
      {"kavelo", ""},
  };
  for (const auto& g : gevallen) EXPECT_EQ(AppVan(g.programma), g.app) << g.programma;
}

// A package's app folder holds the file "pakket"; an app without it is
// the user's own; a program in no app stands loose.
TEST(PlaatsVan, AppPakketOfLos) {
  Tijdelijk tmp;
  MaakApp(tmp.Pad() + "/eigen/kavelo", "1.6.0");
  MaakApp(tmp.Pad() + "/usr/lib/kavelo", "1.6.0");
  Schrijf(tmp.Pad() + "/usr/lib/kavelo/pakket", "debian\n");
  MaakApp(tmp.Pad() + "/map-als-merk/kavelo", "1.6.0");
  fs::create_directories(tmp.Pad() + "/map-als-merk/kavelo/pakket");
  EXPECT_EQ(PlaatsVan(tmp.Pad() + "/eigen/kavelo/bin/kavelo"), Plaats::App);
  EXPECT_EQ(PlaatsVan(tmp.Pad() + "/usr/lib/kavelo/bin/kavelo"), Plaats::Pakket);
  EXPECT_EQ(PlaatsVan(tmp.Pad() + "/map-als-merk/kavelo/bin/kavelo"), Plaats::App);
  EXPECT_EQ(PlaatsVan(tmp.Pad() + "/bouw/app/kavelo/kavelo"), Plaats::Los);
  EXPECT_EQ(PlaatsVan("/usr/bin/kavelo"), Plaats::Los);
}

// A folder named kavelo that holds bin/kavelo but is no app: the home of a
// user named kavelo (~/bin/kavelo), a program copied by hand to
// /opt/kavelo/bin, a desktop entry that is a folder or a link. Each stands
// loose, also with a file "pakket" in it.
TEST(PlaatsVan, EenMapDieAlleenBinKaveloHeeftIsGeenApp) {
  Tijdelijk tmp;
  struct {
    const char* wat;
    std::function<void(const std::string&)> maak;
  } gevallen[] = {
      {"een thuismap", [](const std::string& m) { Schrijf(m + "/Documenten/brief.txt", "x"); }},
      {"met pakket", [](const std::string& m) { Schrijf(m + "/pakket", "debian\n"); }},
      {"merk als map", [](const std::string& m) { fs::create_directories(m + "/" + std::string(kAppmerk)); }},
      {"merk als link",
       [&](const std::string& m) {
         Schrijf(tmp.Pad() + "/elders.desktop", "[Desktop Entry]\n");
         fs::create_directories(m + "/share/applications");
         fs::create_symlink(tmp.Pad() + "/elders.desktop", m + "/" + std::string(kAppmerk));
       }},
  };
  int n = 0;
  for (const auto& g : gevallen) {
    const std::string map = tmp.Pad() + "/" + std::to_string(++n) + "/kavelo";
    Schrijf(map + "/bin/kavelo", "#!/bin/sh\n", fs::perms::owner_all);
    g.maak(map);
    EXPECT_EQ(PlaatsVan(map + "/bin/kavelo"), Plaats::Los) << g.wat;
  }
}

TEST_F(Vervangen, NietUitEenApp) {
  EXPECT_EQ(Vervang(ctx, archief, tmp.Pad() + "/kavelo", Aanbod{}).Tekst(),
            "de kavelo draait niet uit een app, dus hij kan zichzelf niet vervangen");
}

// The home of a user named kavelo, with the program in ~/bin: an update
// never puts a new folder in its place, nor the package's folder.
TEST_F(Vervangen, EenMapDieGeenAppIsBlijftStaan) {
  MaakApp(bouw + "/kavelo", "1.7.0");
  const Aanbod aanbod = Pak();
  const std::string thuis = programmas + "/thuis/kavelo";
  Schrijf(thuis + "/bin/kavelo", "#!/bin/sh\necho \"Morvan Kavelo 1.6.0 (linux/amd64, Proef)\"\n",
          fs::perms::owner_all);
  Schrijf(thuis + "/Documenten/brief.txt", "beste");
  EXPECT_EQ(Vervang(ctx, archief, thuis + "/bin/kavelo", aanbod).Tekst(),
            "de kavelo draait niet uit een app, dus hij kan zichzelf niet vervangen");
  EXPECT_EQ(kern::LeesBestand(thuis + "/Documenten/brief.txt", 64).value_or(""), "beste");
  std::vector<std::string> naast;
  for (const auto& e : fs::directory_iterator(programmas + "/thuis")) naast.push_back(e.path().filename());
  EXPECT_EQ(naast, std::vector<std::string>{"kavelo"});

  Schrijf(app + "/pakket", "debian\n");
  EXPECT_EQ(Vervang(ctx, archief, programma, aanbod).Tekst(),
            "de kavelo draait niet uit een app, dus hij kan zichzelf niet vervangen");
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n");
}

TEST_F(Vervangen, DeNieuweAppStaatErEnDeOudeIsWeg) {
  MaakApp(bouw + "/kavelo", "1.7.0");
  Schrijf(bouw + "/kavelo/share/web/index.html", "<p>nieuw</p>");
  auto aanbod = Pak();
  std::vector<std::string> stappen;
  kern::Fout f =
      Vervang(ctx, archief, programma, aanbod, {.bijStap = [&](std::string_view s) { stappen.emplace_back(s); }});
  ASSERT_FALSE(f) << f;
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n");
  EXPECT_TRUE(fs::exists(app + "/share/web/index.html"));
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
  EXPECT_EQ(stappen, (std::vector<std::string>{"werkmap", "gecontroleerd", "uitgepakt", "geprobeerd", "gewisseld"}));
}

TEST_F(Vervangen, EenAppMetEenAndereNaam) {
  MaakApp(bouw + "/kavelo-1.7.0", "1.7.0");
  Schrijf(bouw + "/LEESMIJ.txt", "x");
  ASSERT_FALSE(Vervang(ctx, archief, programma, Pak()));
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
}

TEST_F(Vervangen, MisluktLaatDeOudeStaan) {
  const std::string proefGestart = tmp.Pad() + "/gestart";
  struct {
    const char* wat;
    std::function<void()> bouwen;
    std::string fout;
  } gevallen[] = {
      {"twee apps",
       [&] {
         MaakApp(bouw + "/een", "1.7.0");
         MaakApp(bouw + "/twee", "1.7.0");
       },
       "in de nieuwe versie zit geen app"},
      {"geen app", [&] { Schrijf(bouw + "/kavelo", "x"); }, "in de nieuwe versie zit geen app"},
      {"een map zonder programma", [&] { Schrijf(bouw + "/kavelo-1.7.0/share/x", "x"); },
       "in de nieuwe versie zit geen app"},
      {"een andere versie", [&] { MaakApp(bouw + "/kavelo", "1.6.9"); },
       "de nieuwe versie start niet goed op deze Mac (<nil>): Morvan Kavelo 1.6.9 (linux/amd64, Proef)"},
      {"versie als deel van een ander getal", [&] { MaakApp(bouw + "/kavelo", "11.7.0"); },
       "de nieuwe versie start niet goed op deze Mac (<nil>): Morvan Kavelo 11.7.0 (linux/amd64, Proef)"},
      {"start niet", [&] { MaakApp(bouw + "/kavelo", "1.7.0", "echo stuk; exit 3\n"); },
       "de nieuwe versie start niet goed op deze Mac (exit status 3): stuk"},
      {"programma met een andere naam",
       [&] { Schrijf(bouw + "/kavelo/bin/anders", "#!/bin/sh\n", fs::perms::owner_all); },
       "de nieuwe versie start niet goed op deze Mac (fork/exec "},
  };
  for (const auto& g : gevallen) {
    fs::remove_all(bouw);
    g.bouwen();
    kern::Fout f = Vervang(ctx, archief, programma, Pak());
    EXPECT_EQ(f.Tekst().substr(0, g.fout.size()), g.fout) << g.wat << ": " << f;
    EXPECT_EQ(Draait(), "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n") << g.wat;
    EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"}) << g.wat;
  }

  // An archive that is not the one of the offer is not unpacked, so
  // nothing in it runs.
  fs::remove_all(bouw);
  MaakApp(bouw + "/kavelo", "1.7.0", "touch '" + proefGestart + "'\n");
  Aanbod aanbod = Pak();
  Aanbod ander = aanbod;
  ander.SHA256 = std::string(64, '0');
  EXPECT_EQ(Vervang(ctx, archief, programma, ander).Tekst(),
            "de sha256 van Kavelo-1.7.0.zip klopt niet met versie.json");
  ander = aanbod;
  ander.Grootte -= 1;
  EXPECT_EQ(Vervang(ctx, archief, programma, ander).Tekst(),
            fmt::format("Kavelo-1.7.0.zip is {} bytes, niet {} zoals versie.json zegt", aanbod.Grootte, ander.Grootte));
  EXPECT_FALSE(fs::exists(proefGestart));
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
  ASSERT_FALSE(Vervang(ctx, archief, programma, aanbod));
  EXPECT_TRUE(fs::exists(proefGestart));
}

// A trial start that hangs is killed at its limit (a sleep that ran to its
// end would leave no "signal: killed"), and nothing of it runs on.
TEST_F(Vervangen, EenProefstartDieBlijftHangen) {
  const std::string groep = tmp.Pad() + "/groep";
  MaakApp(bouw + "/kavelo", "1.7.0", "echo $$ >'" + groep + "'\nsleep 60\n");
  kern::Fout f = Vervang(ctx, archief, programma, Pak(), {.proefLimiet = std::chrono::milliseconds(300)});
  EXPECT_EQ(f.Tekst(), "de nieuwe versie start niet goed op deze Mac (signal: killed): ");
  const pid_t leider = std::atoi(kern::LeesBestand(groep, 64).value_or("0").c_str());
  ASSERT_GT(leider, 1) << "the trial start did not run";
  EXPECT_TRUE(proefhulp::WachtTot(std::chrono::seconds(10), [&] { return proefhulp::Groepsleden(leider).empty(); }))
      << "a process of the trial start still runs";
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
}

// A new program whose child keeps its output open: the trial ends when
// the program ends, with its status, and the child goes with it. (The
// limit is far off: only the program's end can end the trial in time.)
TEST_F(Vervangen, EenProefstartEindigtMetHetProgrammaEnZijnKinderen) {
  const std::string groep = tmp.Pad() + "/groep";
  MaakApp(bouw + "/kavelo", "1.7.0", "sleep 300 &\necho $$ >'" + groep + "'\n");
  const Aanbod aanbod = Pak();
  auto [c, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::atomic<bool> terug{false};
  kern::Fout f;
  kern::Taken taken;
  ASSERT_TRUE(taken.Start([&, c = c] {
    f = Vervang(c, archief, programma, aanbod, {.proefLimiet = std::chrono::minutes(10)});
    terug = true;
  }));
  const bool opTijd = proefhulp::WachtTot(std::chrono::seconds(30), [&] { return terug.load(); });
  stop();
  taken.Wacht();
  ASSERT_TRUE(opTijd) << "de proefstart wachtte op het kind";
  EXPECT_FALSE(f) << f;
  const pid_t leider = std::atoi(kern::LeesBestand(groep, 64).value_or("0").c_str());
  ASSERT_GT(leider, 1);
  EXPECT_TRUE(proefhulp::WachtTot(std::chrono::seconds(10), [&] { return proefhulp::Groepsleden(leider).empty(); }))
      << "een proces van de proefstart draait nog";
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
}

// A first install for one user: a copy of the unpacked app folder, which
// stays as it was, stands at the target, links kept as links; nothing else
// is left beside it.
TEST_F(Vervangen, ZetNeerMaaktEenKopieVanDeAppMap) {
  const std::string uitgepakt = tmp.Pad() + "/Downloads/kavelo";
  const std::string lib = tmp.Pad() + "/thuis/.local/lib";
  MaakApp(uitgepakt, "1.7.0");
  Schrijf(uitgepakt + "/share/applications/nl.morvan.kavelo.desktop", "[Desktop Entry]\n");
  fs::create_directory_symlink("applications", uitgepakt + "/share/menu");
  fs::create_directories(lib);
  std::vector<std::string> stappen;
  kern::Fout f = ZetNeer(ctx, uitgepakt, lib + "/kavelo", "1.7.0",
                         {.bijStap = [&](std::string_view s) { stappen.emplace_back(s); }});
  ASSERT_FALSE(f) << f;
  EXPECT_EQ(VersieVan(ctx, lib + "/kavelo/bin/kavelo").value_or("?"), "1.7.0");
  EXPECT_TRUE(fs::exists(lib + "/kavelo/share/applications/nl.morvan.kavelo.desktop"));
  EXPECT_TRUE(fs::is_symlink(lib + "/kavelo/share/menu"));
  EXPECT_TRUE(fs::exists(uitgepakt + "/bin/kavelo")) << "the unpacked folder stays";
  std::vector<std::string> naast;
  for (const auto& e : fs::directory_iterator(lib)) naast.push_back(e.path().filename());
  EXPECT_EQ(naast, std::vector<std::string>{"kavelo"});
  EXPECT_EQ(stappen, (std::vector<std::string>{"werkmap", "gekopieerd", "geprobeerd", "gewisseld"}));
}

// Over an older app the copy is swapped in as an update is; a copy that
// does not start as the version it should be leaves the old one.
TEST_F(Vervangen, ZetNeerVervangtEenOudereApp) {
  const std::string uitgepakt = tmp.Pad() + "/Downloads/kavelo";
  MaakApp(uitgepakt, "1.6.9");
  kern::Fout f = ZetNeer(ctx, uitgepakt, app, "1.7.0");
  EXPECT_EQ(f.Tekst(),
            "de nieuwe versie start niet goed op deze Mac (<nil>): Morvan Kavelo 1.6.9 (linux/amd64, Proef)");
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});

  MaakApp(uitgepakt, "1.7.0");
  ASSERT_FALSE(ZetNeer(ctx, uitgepakt, app, "1.7.0"));
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});

  // Only into a folder named as an app, from a folder that is there, and
  // nothing in it that points out of it.
  EXPECT_EQ(ZetNeer(ctx, uitgepakt, tmp.Pad() + "/lib/anders", "1.7.0").Tekst(),
            "de map " + tmp.Pad() + "/lib/anders is geen app-map");
  EXPECT_EQ(ZetNeer(ctx, tmp.Pad() + "/nergens", app, "1.7.0").Tekst(),
            "de app-map " + tmp.Pad() + "/nergens is er niet");
  fs::create_symlink("/etc/passwd", uitgepakt + "/wachtwoorden");
  EXPECT_EQ(ZetNeer(ctx, uitgepakt, app, "1.7.0").Tekst(),
            "in de nieuwe versie wijst de link \"wachtwoorden\" buiten de map");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
}

TEST_F(Vervangen, VersieVanEenProgramma) {
  EXPECT_EQ(VersieVan(ctx, programma).value_or("?"), "1.6.0");
  MaakApp(bouw + "/kavelo", "1.7.0", "exit 4\n");
  auto kapot = VersieVan(ctx, bouw + "/kavelo/bin/kavelo");
  ASSERT_FALSE(kapot);
  EXPECT_NE(kapot.error().Tekst().find("exit status 4"), std::string::npos) << kapot.error();
  Schrijf(bouw + "/ander", "#!/bin/sh\necho hallo\n", fs::perms::owner_all);
  EXPECT_EQ(VersieVan(ctx, bouw + "/ander").error().Tekst(), bouw + "/ander noemt geen versie");
}

// Holds the lock of a work folder in a process of its own until Laat.
class Houder {
 public:
  explicit Houder(const std::string& map) {
    const std::string slot = map + "/bezig.slot";
    int klaar[2], los[2];
    EXPECT_EQ(::pipe2(klaar, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(los, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(klaar[0]);
      ::close(los[1]);
      const int fd = ::open(slot.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const char ja = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      (void)!::write(klaar[1], &ja, 1);
      char c;
      while (::read(los[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(klaar[1]);
    ::close(los[0]);
    los_ = los[1];
    char ja = '0';
    EXPECT_EQ(::read(klaar[0], &ja, 1), 1);
    EXPECT_EQ(ja, '1') << "het kind kreeg het slot niet";
    ::close(klaar[0]);
  }
  ~Houder() { Laat(); }
  void Laat() {
    if (los_ < 0) return;
    ::close(los_);
    los_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int los_ = -1;
};

// A start removes the work folders that a killed replacement left (with a
// lock file or, killed before it made one, without), and leaves alone one
// whose lock another process holds, and whatever else has a like name.
TEST_F(Vervangen, RuimOpHaaltAlleenVerlatenWerkmappenWeg) {
  const std::string verlaten = programmas + "/.kavelo-nieuw-aB12cD";
  const std::string zonderSlot = programmas + "/.kavelo-nieuw-zzzzzz";
  const std::string bezet = programmas + "/.kavelo-nieuw-bezet1";
  Schrijf(verlaten + "/uit/kavelo/bin/kavelo", "x");
  Schrijf(verlaten + "/bezig.slot", "");
  Schrijf(zonderSlot + "/archief.zip", "x");
  Schrijf(bezet + "/archief.zip", "x");
  Schrijf(programmas + "/.kavelo-nieuw-kort/x", "x");
  Schrijf(tmp.Pad() + "/elders/.kavelo-nieuw-link00/bewaar", "x");
  fs::create_directory_symlink(tmp.Pad() + "/elders/.kavelo-nieuw-link00", programmas + "/.kavelo-nieuw-link00");
  Schrijf(programmas + "/.kavelo-nieuw-bestnd", "x");
  Houder houder(bezet);

  Opgeruimd o = RuimOp(programma);
  EXPECT_FALSE(o.fout) << o.fout;
  std::sort(o.weg.begin(), o.weg.end());
  EXPECT_EQ(o.weg, (std::vector<std::string>{verlaten, zonderSlot}));
  EXPECT_EQ(Naast(), (std::vector<std::string>{".kavelo-nieuw-bestnd", ".kavelo-nieuw-bezet1", ".kavelo-nieuw-kort",
                                               ".kavelo-nieuw-link00", "kavelo"}));
  EXPECT_TRUE(fs::exists(bezet + "/archief.zip"));
  EXPECT_TRUE(fs::exists(tmp.Pad() + "/elders/.kavelo-nieuw-link00/bewaar"));
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n");

  // Once its holder has gone, it is left over too.
  houder.Laat();
  o = RuimOp(programma);
  EXPECT_FALSE(o.fout) << o.fout;
  EXPECT_EQ(o.weg, std::vector<std::string>{bezet});
  EXPECT_FALSE(fs::exists(bezet));

  // Outside an app there is nothing to clean.
  EXPECT_TRUE(RuimOp(tmp.Pad() + "/kavelo").weg.empty());
}

// A replacement holds the lock of its work folder while it works: a start
// beside it (here in the same process, on its own open file) leaves it.
TEST_F(Vervangen, EenLopendeVervangingHoudtZijnWerkmap) {
  MaakApp(bouw + "/kavelo", "1.7.0");
  const Aanbod aanbod = Pak();
  std::vector<std::string> tijdens;
  Opgeruimd o;
  kern::Fout f = Vervang(ctx, archief, programma, aanbod, {.bijStap = [&](std::string_view stap) {
                           if (stap != "uitgepakt") return;
                           tijdens = Naast();
                           o = RuimOp(programma);
                         }});
  ASSERT_FALSE(f) << f;
  EXPECT_FALSE(o.fout) << o.fout;
  EXPECT_TRUE(o.weg.empty());
  ASSERT_EQ(tijdens.size(), 2u);
  EXPECT_TRUE(tijdens[0].starts_with(".kavelo-nieuw-")) << tijdens[0];
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n");
  EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"});
}

TEST_F(Vervangen, KwaadaardigeArchieven) {
  const std::string buiten = tmp.Pad() + "/buiten";
  struct {
    const char* wat;
    std::function<void(Zipper&)> vul;
    std::string fout;
    std::optional<std::uint16_t> telling = std::nullopt;  // of the end record, when it lies
    std::string tussen = "";                              // between the directory and the end record
  } gevallen[] = {
      {"../", [](Zipper& z) { z.Bestand("../buiten", "x"); }, "in de nieuwe versie staat \"../buiten\" buiten de map"},
      {"diep ../", [](Zipper& z) { z.Bestand("kavelo/../../../buiten", "x"); },
       "in de nieuwe versie staat \"kavelo/../../../buiten\" buiten de map"},
      {"absoluut", [&](Zipper& z) { z.Bestand(buiten, "x"); },
       "in de nieuwe versie staat \"" + buiten + "\" buiten de map"},
      {"backslash", [](Zipper& z) { z.Bestand("..\\buiten", "x"); },
       "in de nieuwe versie staat \"..\\\\buiten\" buiten de map"},
      {"link absoluut", [&](Zipper& z) { z.Link("kavelo/share/l", tmp.Pad()); },
       "in de nieuwe versie wijst de link \"kavelo/share/l\" buiten de map"},
      {"link omhoog", [](Zipper& z) { z.Link("kavelo/l", "../../.."); },
       "in de nieuwe versie wijst de link \"kavelo/l\" buiten de map"},
      {"achter een link",
       [](Zipper& z) {
         z.Link("kavelo/l", "share");
         z.Bestand("kavelo/l/x", "x");
       },
       "in de nieuwe versie staat \"kavelo/l/x\" achter een link"},
      {"een enorme grootte", [](Zipper& z) { z.Bestand("kavelo/groot", "x", 0100644, 0xC0000000u); },
       "de nieuwe versie wordt uitgepakt te groot (\"kavelo/groot\")"},
      {"samen te groot",
       [](Zipper& z) {
         z.Bestand("kavelo/a", "x", 0100644, 0x60000000u);
         z.Bestand("kavelo/b", "x", 0100644, 0x60000000u);
       },
       "de nieuwe versie wordt uitgepakt te groot (\"kavelo/b\")"},
      {"zip64", [](Zipper& z) { z.Bestand("kavelo/groot", "x", 0100644, 0xFFFFFFFFu); },
       "de nieuwe versie wordt uitgepakt te groot (\"kavelo/groot\")"},
      {"twee keer",
       [](Zipper& z) {
         z.Bestand("kavelo/x", "a");
         z.Bestand("kavelo/x", "b");
       },
       "in de nieuwe versie staat \"kavelo/x\" twee keer"},
      {"een apparaat", [](Zipper& z) { z.Bestand("kavelo/fifo", "", 010644); },
       "in de nieuwe versie is \"kavelo/fifo\" geen gewoon bestand"},
      // What unzip unpacks must be what was looked at.
      {"groter dan het beweert", [](Zipper& z) { z.Gepakt("kavelo/bom", std::string(4 << 20, '\0'), 10); },
       "de nieuwe versie wordt uitgepakt te groot (\"kavelo/bom\")"},
      {"een tweede naam",
       [](Zipper& z) {
         z.UnicodeNaam("kavelo/bin/ander", true, false);
         z.Bestand("kavelo/stil", "x");
       },
       "in de nieuwe versie heeft \"kavelo/stil\" nog een andere naam"},
      {"een tweede naam in de lokale kop",
       [](Zipper& z) {
         z.UnicodeNaam("kavelo/bin/ander", false, true);
         z.Bestand("kavelo/stil", "x");
       },
       "in de nieuwe versie heeft \"kavelo/stil\" nog een andere naam"},
      {"een tweede naam in beide koppen",
       [](Zipper& z) {
         z.UnicodeNaam("kavelo/bin/ander", true, true);
         z.Bestand("kavelo/stil", "x");
       },
       "in de nieuwe versie heeft \"kavelo/stil\" nog een andere naam"},
      {"meer dan geteld", [](Zipper& z) { z.Bestand("kavelo/verstopt", "x"); },
       "de nieuwe versie is geen goed zip-archief: de inhoudsopgave klopt niet", 1},
      {"ruimte voor het einde", [](Zipper& z) { z.Bestand("kavelo/x", "x"); },
       "de nieuwe versie is geen goed zip-archief: de inhoudsopgave klopt niet", std::nullopt, std::string(46, 'x')},
  };
  for (const auto& g : gevallen) {
    Zipper z;
    z.Bestand("kavelo/bin/kavelo", "#!/bin/sh\necho 'Morvan Kavelo 1.7.0 (x)'\n");
    g.vul(z);
    z.Schrijf(archief, g.telling, g.tussen);
    kern::Fout f = Vervang(ctx, archief, programma, Bied());
    EXPECT_EQ(f.Tekst(), g.fout) << g.wat;
    EXPECT_FALSE(fs::exists(buiten)) << g.wat;
    EXPECT_EQ(Naast(), std::vector<std::string>{"kavelo"}) << g.wat;
    EXPECT_EQ(Draait(), "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n") << g.wat;
  }
  // The same writer makes an archive that passes, links inside included.
  Zipper z;
  z.Bestand("kavelo/bin/echt", "#!/bin/sh\necho 'Morvan Kavelo 1.7.0 (x)'\n");
  z.Link("kavelo/bin/kavelo", "echt");
  z.Link("kavelo/huidig", "bin");
  z.Schrijf(archief);
  kern::Fout f = Vervang(ctx, archief, programma, Bied());
  ASSERT_FALSE(f) << f;
  EXPECT_EQ(Draait(), "Morvan Kavelo 1.7.0 (x)\n");
}

// Ends Vervang in a child process: at a named step, or after a delay.
int VervangInKind(const std::function<void()>& werk) {
  const pid_t kind = ::fork();
  if (kind == 0) {
    werk();
    ::_exit(0);
  }
  return kind;
}

TEST_F(Vervangen, EenKillOpElkMomentLaatEenAppAchter) {
  MaakApp(bouw + "/kavelo", "1.7.0");
  const Aanbod aanbod = Pak();
  // A killed replacement may leave its unzip running for a moment (it has
  // a process group of its own), still writing into the work folder.
  auto herstel = [&] {
    for (int poging = 0; poging < 100; ++poging) {
      std::error_code ec;
      fs::remove_all(app, ec);
      for (const auto& n : Naast()) {
        if (n != "kavelo") fs::remove_all(programmas + "/" + n, ec);
      }
      if (Naast().empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    MaakApp(app, "1.6.0");
  };
  // "opzij" is a step only where the file system cannot exchange two names.
  for (const std::string stop : {"werkmap", "gecontroleerd", "uitgepakt", "geprobeerd", "opzij", "gewisseld"}) {
    const pid_t kind = VervangInKind([&] {
      kern::Negeer(Vervang(ctx, archief, programma, aanbod,
                           {.bijStap =
                                [&](std::string_view s) {
                                  if (s == stop) ::raise(SIGKILL);
                                }}),
                   "the parent judges by the app left standing");
    });
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    const bool nieuwVerwacht = stop == "gewisseld" || !WIFSIGNALED(status);
    EXPECT_EQ(Draait(), nieuwVerwacht ? "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n"
                                      : "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n")
        << stop;
    herstel();
  }

  // Killed at moments spread over a whole replacement.
  auto begin = std::chrono::steady_clock::now();
  ASSERT_FALSE(Vervang(ctx, archief, programma, aanbod));
  const auto duur = std::chrono::steady_clock::now() - begin;
  herstel();
  int oud = 0, nieuw = 0;
  for (int i = 0; i < 24; ++i) {
    const pid_t kind = VervangInKind(
        [&] { kern::Negeer(Vervang(ctx, archief, programma, aanbod), "the parent judges by the app left standing"); });
    std::this_thread::sleep_for(duur * i / 12);
    ::kill(kind, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(kind, &status, 0), kind);
    const std::string draait = Draait();
    if (draait == "Morvan Kavelo 1.6.0 (linux/amd64, Proef)\n") {
      ++oud;
    } else {
      EXPECT_EQ(draait, "Morvan Kavelo 1.7.0 (linux/amd64, Proef)\n") << i;
      ++nieuw;
    }
    herstel();
  }
  // Killed at once it leaves the old one; later kills reach the new one
  // unless the machine is so busy that every kill came early.
  EXPECT_GT(oud, 0);
  std::cout << "gedood: " << oud << " keer de oude, " << nieuw << " keer de nieuwe over\n";
}

}  // namespace
}  // namespace kavelo::bijwerken
