#include "venster/venster.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "kern/bestand.h"
#include "proefhulp/beeldscherm.h"
#include "proefhulp/tijdelijkemap.h"
#include "venster/intern/raam_moduul.h"
#include "venster/raam.h"

namespace kavelo::venster {
namespace {

struct TijdelijkeMap {
  TijdelijkeMap() { map = instelling::Proefmap(pad, false).value(); }
  proefhulp::TijdelijkeMap tijdelijk{"venster"};
  std::string pad = tijdelijk.Pad();
  instelling::Map map;
};

class Regels : public logboek::Schrijver {
 public:
  kern::Uitkomst<std::size_t> Schrijf(std::string_view b) override {
    std::lock_guard l(mu);
    tekst += b;
    return b.size();
  }
  std::mutex mu;
  std::string tekst;
};

// Records what it is asked to run instead of running it.
class ProefSysteem : public kern::SysteemDoor {
 public:
  kern::Afloop Voer(const kern::Context&, const kern::Aanroep& op) override {
    argv.push_back(op.argv);
    kern::Afloop a;
    a.status = mislukt ? 3 : 0;
    if (mislukt) a.fout = kern::Fout::Nieuw("exit status 3");
    return a;
  }
  std::vector<std::vector<std::string>> argv;
  bool mislukt = false;
};

// Without a display (or in a build without WebKitGTK) the page goes to the
// browser, the log says why, and the token stays out of the log.
TEST(Venster, ZonderBeeldschermNaarDeBrowser) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  TijdelijkeMap m;
  auto regels = std::make_shared<Regels>();
  logboek::Logger log({regels});
  ProefSysteem sys;
  const std::string adres = "http://127.0.0.1:50123/t/GeheimTeken0123456789abcdefghijklmnopqrstu/";

  auto raam = MaakRaam(m.map, log, sys);
  EXPECT_NE(dynamic_cast<BrowserRaam*>(raam.get()), nullptr);

  ASSERT_FALSE(Toon(m.map, adres, log, sys));
  ASSERT_EQ(sys.argv.size(), 1u);
  // The token is on no command line, where every local user could read
  // it: xdg-open gets a page of the data folder that only this user may
  // read, which forwards to the address.
  const std::string pagina = m.map.Bestand("venster.html");
  EXPECT_EQ(sys.argv[0], (std::vector<std::string>{"xdg-open", pagina}));
  for (const auto& woord : sys.argv[0]) EXPECT_EQ(woord.find("GeheimTeken"), std::string::npos) << woord;
  struct stat st {};
  ASSERT_EQ(::stat(pagina.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const std::string html = kern::LeesBestand(pagina, 1 << 16).value_or("");
  const std::string verwijs = "<meta http-equiv=\"refresh\" content=\"0; url=";
  const auto begin = html.find(verwijs);
  ASSERT_NE(begin, std::string::npos) << html;
  const auto eind = html.find('"', begin + verwijs.size());
  EXPECT_EQ(html.substr(begin + verwijs.size(), eind - begin - verwijs.size()), adres) << html;
  EXPECT_NE(html.find("<a href=\"" + adres + "\">"), std::string::npos) << html;
  EXPECT_NE(regels->tekst.find("msg=\"geen venster; de pagina gaat open in de browser\""), std::string::npos)
      << regels->tekst;
  EXPECT_TRUE(regels->tekst.find("reden=\"geen beeldscherm\"") != std::string::npos ||
              regels->tekst.find("reden=\"gebouwd zonder venster\"") != std::string::npos)
      << regels->tekst;
  EXPECT_EQ(regels->tekst.find("GeheimTeken"), std::string::npos);

  sys.mislukt = true;
  const kern::Fout f = Toon(m.map, adres, log, sys);
  EXPECT_EQ(f.Tekst(), "de pagina in de browser openen lukt niet: exit status 3");
}

// With a display named but not there, the built-in window module loads,
// finds no display, and the page goes to the browser; a damaged module
// sends it there too, with the loader's reason in the log line. (A build
// without WebKitGTK says so instead.)
TEST(Venster, ModuulDatNietLaadtNaarDeBrowser) {
  const proefhulp::GeenBeeldscherm geen;
  TijdelijkeMap m;
  ProefSysteem sys;
  const auto logVan = [&](const std::function<std::unique_ptr<Raam>(const logboek::Logger&)>& maak) {
    auto regels = std::make_shared<Regels>();
    const logboek::Logger log({regels});
    auto raam = maak(log);
    EXPECT_NE(dynamic_cast<BrowserRaam*>(raam.get()), nullptr);
    EXPECT_FALSE(raam->Toon("http://127.0.0.1:50123/"));
    return regels->tekst;
  };
  const std::string zonder = "reden=\"gebouwd zonder venster\"";
  const std::string eigen = logVan([&](const logboek::Logger& log) { return MaakRaam(m.map, log, sys); });
  EXPECT_NE(eigen.find("msg=\"geen venster; de pagina gaat open in de browser\""), std::string::npos) << eigen;
  EXPECT_TRUE(eigen.find("reden=\"geen beeldscherm\"") != std::string::npos || eigen.find(zonder) != std::string::npos)
      << eigen;
  const std::string kapot =
      logVan([&](const logboek::Logger& log) { return MaakRaamUit("geen ELF", m.map, log, sys); });
  EXPECT_TRUE(kapot.find("reden=\"het moduul venster laden lukt niet: /proc/self/fd/") != std::string::npos ||
              kapot.find(zonder) != std::string::npos)
      << kapot;
  EXPECT_EQ(sys.argv.size(), 2u);
}

}  // namespace
}  // namespace kavelo::venster
