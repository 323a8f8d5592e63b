// The rasteriser's cache at the start of the service: the caches of other
// builds go, this build's stays, and nothing outside the data folder is
// touched.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "dienst/dienst.h"
#include "proefhulp/tijdelijkemap.h"
#include "versie/versie.h"

namespace kavelo::dienst {
namespace {

namespace fs = std::filesystem;

void Schrijf(const std::string& pad) {
  fs::create_directories(fs::path(pad).parent_path());
  std::ofstream(pad) << "x";
}

TEST(Cache, AndereBouwselsGaanDitBlijftEenLinkWordtNietGevolgd) {
  const std::string deze =
      std::string(versie::kVersie) + "-" + std::string(versie::kSysteem) + "-" + std::string(versie::kProcessor);
  struct Geval {
    const char* naam;
    bool link;  // the cache root is a link to a folder elsewhere
  };
  for (const Geval g : {Geval{"a folder", false}, Geval{"a link", true}}) {
    proefhulp::TijdelijkeMap data("dienst-cache"), elders("dienst-elders");
    const instelling::Map map{.Pad = data.Pad(), .Proef = true, .SleutelInBestand = true};
    const std::string wortel = map.Bestand("pdfium");
    if (g.link) {
      fs::create_directory_symlink(elders.Pad(), wortel);
    } else {
      fs::create_directory(wortel);
    }
    Schrijf(wortel + "/" + deze + "/klaar");
    Schrijf(wortel + "/0.9.0-linux-amd64/klaar");
    Schrijf(wortel + "/los");
    auto d = Nieuw(
        map, {.Log = logboek::Logger(std::vector<std::shared_ptr<logboek::Schrijver>>{}), .Programma = "/bin/true"});
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(fs::exists(wortel + "/" + deze + "/klaar")) << g.naam;
    EXPECT_EQ(fs::exists(wortel + "/0.9.0-linux-amd64"), g.link) << g.naam;
    EXPECT_EQ(fs::exists(wortel + "/los"), g.link) << g.naam;
    EXPECT_TRUE(fs::exists(wortel)) << g.naam;
  }
}

}  // namespace
}  // namespace kavelo::dienst
