#include "voorbeeld/voorbeeld.h"

#include <fcntl.h>
#include <spng.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"

namespace kavelo::voorbeeld {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An image of the printing path's layout, black where zwart(x, y) says.
struct Pagina {
  std::int64_t breedte, hoogte;
  std::vector<std::uint8_t> punten;
};

template <class F>
Pagina pagina(std::int64_t breedte, std::int64_t hoogte, F zwart) {
  Pagina p{breedte, hoogte, std::vector<std::uint8_t>(static_cast<std::size_t>((breedte + 7) / 8 * hoogte))};
  for (std::int64_t y = 0; y < hoogte; ++y)
    for (std::int64_t x = 0; x < breedte; ++x)
      if (zwart(x, y)) p.punten[static_cast<std::size_t>(y * ((breedte + 7) / 8) + x / 8)] |= 0x80 >> (x % 8);
  return p;
}

bool zwartIn(const Plaatje& p, std::int64_t x, std::int64_t y) {
  return (static_cast<unsigned char>(p.Punten[static_cast<std::size_t>(y * ((p.Breedte + 7) / 8) + x / 8)]) &
          (0x80 >> (x % 8))) != 0;
}

// A PNG decoded to 8-bit grey: width, height and the pixels.
struct Grijs {
  std::uint32_t breedte = 0, hoogte = 0;
  std::vector<unsigned char> pixels;
  std::uint8_t diepte = 0;
};

Grijs decodeer(const std::string& png) {
  Grijs g;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  std::size_t n = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_G8, &n) == 0) {
    g.pixels.resize(n);
    if (spng_decode_image(ctx, g.pixels.data(), n, SPNG_FMT_G8, 0) != 0) g.pixels.clear();
  }
  g.breedte = ihdr.width;
  g.hoogte = ihdr.height;
  g.diepte = ihdr.bit_depth;
  spng_ctx_free(ctx);
  return g;
}

TEST(Verklein, SmalBlijftZoalsHetIs) {
  const Pagina p = pagina(9, 3, [](auto x, auto y) { return (x + y) % 2 == 0; });
  const Plaatje v = Verklein(p.breedte, p.hoogte, p.punten, 203);
  EXPECT_EQ(v.Breedte, 9);
  EXPECT_EQ(v.Hoogte, 3);
  EXPECT_EQ(v.Punten, std::string(p.punten.begin(), p.punten.end()));
  EXPECT_NEAR(v.BreedteMM, 9 * 25.4 / 203, 1e-9);
}

// Bars two dots wide at 480 dots become bars of one pixel at 240: nothing
// grey, nothing smeared, every pixel the dot it stands for.
TEST(Verklein, DichtstbijzijndePuntHoudtStrepenScherp) {
  const Pagina p = pagina(480, 100, [](auto x, auto) { return (x / 2) % 2 == 0; });
  const Plaatje v = Verklein(p.breedte, p.hoogte, p.punten, 203);
  ASSERT_EQ(v.Breedte, 240);
  EXPECT_EQ(v.Hoogte, 50);
  for (std::int64_t y = 0; y < v.Hoogte; ++y)
    for (std::int64_t x = 0; x < v.Breedte; ++x) ASSERT_EQ(zwartIn(v, x, y), x % 2 == 0) << x << "," << y;
  // A 62 × 29 mm label at 203 dpi: the size of the page, not of the preview.
  const Pagina label = pagina(496, 232, [](auto, auto) { return false; });
  const Plaatje l = Verklein(label.breedte, label.hoogte, label.punten, 203);
  EXPECT_EQ(l.Breedte, 240);
  EXPECT_EQ(l.Hoogte, 112);  // 232 × 240 / 496 = 112.26
  EXPECT_NEAR(l.BreedteMM, 62.06, 0.01);
  EXPECT_NEAR(l.HoogteMM, 29.03, 0.01);
}

TEST(Verklein, WatGeenPaginaIsGeeftNiets) {
  const std::vector<std::uint8_t> drie(3);
  EXPECT_EQ(Verklein(0, 0, {}, 203).Breedte, 0);
  EXPECT_EQ(Verklein(8, 4, drie, 203).Breedte, 0) << "three bytes for four rows";
  EXPECT_EQ(Verklein(8, 3, drie, 0).Breedte, 0);
  // A receipt longer than a preview may be keeps its beginning.
  const Pagina lang = pagina(8, kMaxHoogte + 50, [](auto, auto y) { return y == 0; });
  const Plaatje v = Verklein(lang.breedte, lang.hoogte, lang.punten, 203);
  EXPECT_EQ(v.Hoogte, kMaxHoogte);
  EXPECT_TRUE(zwartIn(v, 3, 0));
}

TEST(Png, EenBitGrijsMetDeMaatVanHetLabel) {
  std::mt19937 toeval(7);
  const Pagina p = pagina(496, 232, [&](auto, auto) { return toeval() % 3 == 0; });
  const Plaatje v = Verklein(p.breedte, p.hoogte, p.punten, 203);
  auto png = PNG(v);
  ASSERT_TRUE(png) << png.error();
  const Grijs g = decodeer(*png);
  EXPECT_EQ(g.diepte, 1);
  ASSERT_EQ(g.breedte, 240u);
  ASSERT_EQ(g.hoogte, 112u);
  for (std::int64_t y = 0; y < v.Hoogte; ++y)
    for (std::int64_t x = 0; x < v.Breedte; ++x)
      ASSERT_EQ(g.pixels[static_cast<std::size_t>(y * 240 + x)], zwartIn(v, x, y) ? 0 : 255) << x << "," << y;
  EXPECT_EQ(MaatVan(*png), (Maat{62, 29}));
  EXPECT_FALSE(Controleer(*png));
  EXPECT_FALSE(PNG(Plaatje{}));
}

TEST(Controleer, KapotTeGrootEnTeBreedWordtNietGetoond) {
  const Pagina p = pagina(100, 40, [](auto x, auto y) { return (x * y) % 7 == 0; });
  const std::string goed = *PNG(Verklein(p.breedte, p.hoogte, p.punten, 203));
  std::string kapot = goed;
  kapot[kapot.size() - 20] ^= 0x55;  // inside the image data: its checksum no longer holds
  std::string afgekapt = goed.substr(0, goed.size() / 2);
  std::string groot = goed;
  groot.resize(kMaxBestand + 1, '\0');
  Plaatje breed;
  breed.Breedte = kMaxBreedte + 1;
  breed.Hoogte = 1;
  breed.Punten.assign(static_cast<std::size_t>((breed.Breedte + 7) / 8), '\0');
  // Made past PNG(), which refuses it, as a file someone put there would be.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{.width = 241, .height = 1, .bit_depth = 8, .color_type = SPNG_COLOR_TYPE_GRAYSCALE};
  spng_set_ihdr(ctx, &ihdr);
  std::vector<unsigned char> rij(241, 255);
  spng_encode_image(ctx, rij.data(), rij.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t n = 0;
  int e = 0;
  void* buf = spng_get_png_buffer(ctx, &n, &e);
  const std::string teBreed(static_cast<const char*>(buf), n);
  std::free(buf);
  spng_ctx_free(ctx);
  ASSERT_FALSE(teBreed.empty());
  for (const auto& [naam, bytes] : std::vector<std::pair<std::string, std::string>>{{"kapot", kapot},
                                                                                    {"afgekapt", afgekapt},
                                                                                    {"te groot", groot},
                                                                                    {"te breed", teBreed},
                                                                                    {"geen png", "GIF89a"}}) {
    EXPECT_TRUE(Controleer(bytes)) << naam;
  }
  EXPECT_FALSE(Controleer(goed));
}

TEST(Bestandsnaam, EenHashNooitEenPad) {
  for (std::string_view s : {"http://127.0.0.1:1#2#2026-01-01T00:00:00Z#3", "../../etc/passwd", "", "/"}) {
    const std::string n = Bestandsnaam(s);
    EXPECT_EQ(n.size(), 36u) << s;
    EXPECT_EQ(n.find('/'), std::string::npos) << s;
    EXPECT_TRUE(n.ends_with(".png")) << s;
  }
  EXPECT_NE(Bestandsnaam("a#1"), Bestandsnaam("a#2"));
  EXPECT_EQ(Bestandsnaam("a#1"), Bestandsnaam("a#1"));
}

class OpslagTest : public ::testing::Test {
 protected:
  std::string Map() const { return map_.Pad() + "/voorbeelden"; }
  std::shared_ptr<const Plaatje> Label(int zaad) {
    std::mt19937 toeval(static_cast<unsigned>(zaad));
    const Pagina p = pagina(496, 232, [&](auto, auto) { return toeval() % 5 == 0; });
    return std::make_shared<const Plaatje>(Verklein(p.breedte, p.hoogte, p.punten, 203));
  }
  // A file in the folder as an earlier run left it, changed that long ago.
  void Oud(const std::string& naam, std::size_t grootte, std::chrono::hours leeftijd) {
    fs::create_directories(Map());
    std::ofstream(Map() + "/" + naam) << std::string(grootte, 'x');
    const auto toen = std::chrono::system_clock::now() - leeftijd;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(toen.time_since_epoch()).count();
    const timespec t[2] = {{s, 0}, {s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Map() + "/" + naam).c_str(), t, 0), 0);
  }
  static std::string Naam(int i) { return Bestandsnaam("winkel#" + std::to_string(i)); }
  std::vector<std::string> Bestanden() const {
    std::vector<std::string> uit;
    if (fs::exists(Map()))
      for (const auto& e : fs::directory_iterator(Map())) uit.push_back(e.path().filename().string());
    std::sort(uit.begin(), uit.end());
    return uit;
  }

  proefhulp::TijdelijkeMap map_{"voorbeeld"};
};

TEST_F(OpslagTest, BewaartLeestEnZegtDeMaat) {
  std::atomic<int> veranderd{0};
  Opslag o(Map(), {.Veranderd = [&] { ++veranderd; }});
  EXPECT_EQ(o.MaatVoor("w#1"), std::nullopt);
  EXPECT_TRUE(o.Lees("w#1").error().Is(FoutGeen()));
  const auto label = Label(1);
  o.Zet("w#1", label);
  ASSERT_TRUE(o.WachtTotBewaard(10s));
  EXPECT_EQ(veranderd.load(), 1);
  EXPECT_EQ(o.MaatVoor("w#1"), (Maat{62, 29}));
  auto bytes = o.Lees("w#1");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, *PNG(*label));
  // Labels carry addresses: the user's own, and only the file itself.
  struct stat st {};
  ASSERT_EQ(::stat(Map().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((Map() + "/" + Bestandsnaam("w#1")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Bestanden(), std::vector<std::string>{Bestandsnaam("w#1")});
  // A new start finds it again.
  Opslag weer(Map(), {});
  EXPECT_EQ(weer.MaatVoor("w#1"), (Maat{62, 29}));
  EXPECT_EQ(*weer.Lees("w#1"), *bytes);
}

// A snapshot asks the size of each of today's jobs, every time: a key is
// hashed into its file name once, later look-ups find the name remembered
// and give the same answer, one just written and one found at the start
// alike. Past the bound the names are forgotten, and the answers stay.
TEST_F(OpslagTest, EenSleutelWordtEenKeerGehasht) {
  {
    Opslag eerder(Map(), {});
    eerder.Zet("w#1", Label(1));
    ASSERT_TRUE(eerder.WachtTotBewaard(10s));
  }
  Opslag o(Map(), {});
  o.Zet("w#2", Label(2));
  ASSERT_TRUE(o.WachtTotBewaard(10s));
  const std::size_t begin = o.Gehasht();
  constexpr int kDag = 2000;
  for (int ronde = 0; ronde < 3; ++ronde) {
    for (int i = 1; i <= kDag; ++i) {
      const auto maat = o.MaatVoor("w#" + std::to_string(i));
      ASSERT_EQ(maat.has_value(), i <= 2) << "ronde " << ronde << ", w#" << i;
      if (maat) {
        EXPECT_EQ(*maat, (Maat{62, 29}));
      }
    }
  }
  EXPECT_EQ(o.Gehasht() - begin, static_cast<std::size_t>(kDag)) << "every key once, not once a snapshot";
  ASSERT_TRUE(o.Lees("w#1")) << "Lees finds the file by the name remembered";

  for (std::size_t i = 0; i < Opslag::kMaxNamen; ++i) o.MaatVoor("ander#" + std::to_string(i));
  EXPECT_EQ(o.MaatVoor("w#1"), (Maat{62, 29})) << "past the bound";
  EXPECT_EQ(o.MaatVoor("w#3"), std::nullopt);
}

// The keys a request could hold: none of them is a path.
TEST_F(OpslagTest, EenSleutelKiestHetBestandNooitEenPadUitHetVerzoek) {
  ::mkdir(map_.Pad().c_str(), 0700);
  std::ofstream(map_.Pad() + "/geheim.png") << "geheim";
  Opslag o(Map(), {});
  o.Zet("w#1", Label(1));
  ASSERT_TRUE(o.WachtTotBewaard(10s));
  const std::string naam = Bestandsnaam("w#1");
  for (std::string_view s : {std::string_view("../geheim.png"), std::string_view("/etc/passwd"), std::string_view(".."),
                             std::string_view(naam), std::string_view("w#1/../w#1"), std::string_view("w%231")}) {
    auto r = o.Lees(s);
    ASSERT_FALSE(r) << s;
    EXPECT_TRUE(r.error().Is(FoutGeen())) << s << ": " << r.error();
  }
}

// A file damaged on disk, or one too large, is no preview: the reason, never its bytes.
TEST_F(OpslagTest, EenBeschadigdOfTeGrootVoorbeeldGeeftGeenBytes) {
  Opslag o(Map(), {});
  o.Zet("w#1", Label(1));
  o.Zet("w#2", Label(2));
  ASSERT_TRUE(o.WachtTotBewaard(10s));
  const std::string een = Map() + "/" + Bestandsnaam("w#1");
  std::string bytes = *kern::LeesBestand(een, kMaxBestand);
  bytes[bytes.size() - 20] ^= 0x55;
  std::ofstream(een, std::ios::binary | std::ios::trunc) << bytes;
  fs::resize_file(Map() + "/" + Bestandsnaam("w#2"), kMaxBestand + 1);
  EXPECT_FALSE(o.Lees("w#1"));
  EXPECT_FALSE(o.Lees("w#2"));
  EXPECT_FALSE(o.Lees("w#1").error().Is(FoutGeen()));
}

// The folder keeps the 8 days of the journal, whatever is older goes at
// the start, and what a new start cannot place (half written) goes too.
TEST_F(OpslagTest, AchtDagen) {
  Oud(Naam(1), 100, 9 * 24h);
  Oud(Naam(2), 100, 8 * 24h + 1h);
  Oud(Naam(3), 100, 7 * 24h);
  Oud(Naam(4), 100, 1h);
  Oud("." + Naam(5) + ".1.0.tmp", 100, 1h);
  Oud("niet-van-ons.txt", 100, 30 * 24h);
  Opslag o(Map(), {});
  std::vector<std::string> blijft{Naam(3), Naam(4), "niet-van-ons.txt"};
  std::sort(blijft.begin(), blijft.end());
  EXPECT_EQ(Bestanden(), blijft);
  // Kept without a size it can read: counted, and shown as nothing.
  EXPECT_EQ(o.MaatVoor("winkel#3"), (Maat{}));
  EXPECT_FALSE(o.Lees("winkel#3"));
}

// 50 MB in all, oldest first: at the start and after each write.
TEST_F(OpslagTest, VijftigMegabyteDeOudsteEerst) {
  constexpr std::size_t kMB = 1'000'000;
  for (int i = 0; i < 60; ++i) Oud(Naam(i), kMB, std::chrono::hours(100 - i));
  {
    Opslag o(Map(), {});
    const auto b = Bestanden();
    EXPECT_EQ(b.size(), 50u);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(fs::exists(Map() + "/" + Naam(i))) << i;
    for (int i = 10; i < 60; ++i) EXPECT_TRUE(fs::exists(Map() + "/" + Naam(i))) << i;
    // One more makes room for itself.
    o.Zet("w#nieuw", Label(3));
    ASSERT_TRUE(o.WachtTotBewaard(10s));
    EXPECT_TRUE(fs::exists(Map() + "/" + Bestandsnaam("w#nieuw")));
    EXPECT_FALSE(fs::exists(Map() + "/" + Naam(10)));
    EXPECT_TRUE(fs::exists(Map() + "/" + Naam(11)));
    std::uintmax_t samen = 0;
    for (const auto& e : fs::directory_iterator(Map())) samen += e.file_size();
    EXPECT_LE(samen, kMaxSamen);
  }
}

// Zet never waits on the writer: with the writer held up (in its callback
// after a write), a hundred more previews are queued or dropped at once,
// at most 16 of them kept.
TEST_F(OpslagTest, ZetWachtNooitOpDeSchrijver) {
  std::mutex mu;
  std::condition_variable cv;
  bool los = false;
  std::atomic<int> geschreven{0};
  Opslag o(Map(), {.Veranderd = [&] {
             ++geschreven;
             std::unique_lock l(mu);
             cv.wait(l, [&] { return los; });
           }});
  o.Zet("w#0", Label(0));
  ASSERT_TRUE(proefhulp::WachtTot(10s, [&] { return geschreven.load() == 1; }));  // the writer is now held
  for (int i = 1; i <= 100; ++i) o.Zet("w#" + std::to_string(i), Label(i));
  {
    std::lock_guard l(mu);
    los = true;
  }
  cv.notify_all();
  ASSERT_TRUE(o.WachtTotBewaard(20s));
  EXPECT_EQ(geschreven.load(), 17);
  EXPECT_EQ(Bestanden().size(), 17u);
  EXPECT_TRUE(o.MaatVoor("w#16"));
  EXPECT_FALSE(o.MaatVoor("w#17"));
}

// A tmpfs of its own, unmounted when it goes.
class Tmpfs {
 public:
  Tmpfs(const std::string& pad, const char* grootte) : pad_(pad) {
    fs::create_directories(pad_);
    const std::string opties = std::string("size=") + grootte + ",mode=0700";
    if (::mount("kavelo-voorbeeld", pad_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opties.c_str()) != 0) {
      waarom_ = std::strerror(errno);
    }
  }
  ~Tmpfs() {
    if (waarom_.empty()) ::umount2(pad_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  const std::string& Waarom() const { return waarom_; }

 private:
  std::string pad_;
  std::string waarom_;
};

// On a full disk there is simply no preview: no file, not half a file, one
// line in the log; once there is room the next preview is written.
TEST_F(OpslagTest, EenVolleSchijfGeeftGeenVoorbeeld) {
  Tmpfs schijf(Map(), "64k");
  if (!schijf.Waarom().empty()) GTEST_SKIP() << "een tmpfs aankoppelen lukt hier niet: " << schijf.Waarom();
  const std::string vulsel = Map() + "/.vulsel";
  {
    std::ofstream v(vulsel, std::ios::binary);
    const std::string blok(4096, 'v');
    while (v.write(blok.data(), blok.size())) {
    }
  }
  struct Regels final : logboek::Schrijver {
    kern::Uitkomst<std::size_t> Schrijf(std::string_view b) override {
      kern::OpSlot vast(mu);
      tekst += b;
      return b.size();
    }
    kern::Slot mu;
    std::string tekst;
  };
  auto regels = std::make_shared<Regels>();
  Opslag o(Map(), {.Log = logboek::Logger({regels})});
  o.Zet("w#1", Label(1));
  o.Zet("w#2", Label(2));
  ASSERT_TRUE(o.WachtTotBewaard(10s));
  EXPECT_EQ(o.MaatVoor("w#1"), std::nullopt);
  EXPECT_TRUE(o.Lees("w#1").error().Is(FoutGeen()));
  EXPECT_EQ(Bestanden(), std::vector<std::string>{".vulsel"}) << "no half file is left";
  {
    kern::OpSlot vast(regels->mu);
    EXPECT_NE(regels->tekst.find("no space left on device"), std::string::npos) << regels->tekst;
    const auto eerste = regels->tekst.find("een voorbeeld bewaren lukt niet");
    ASSERT_NE(eerste, std::string::npos);
    EXPECT_EQ(regels->tekst.find("een voorbeeld bewaren lukt niet", eerste + 1), std::string::npos) << "said once";
  }
  fs::remove(vulsel);
  o.Zet("w#3", Label(3));
  ASSERT_TRUE(o.WachtTotBewaard(10s));
  EXPECT_EQ(o.MaatVoor("w#3"), (Maat{62, 29}));
}

}  // namespace
}  // namespace kavelo::voorbeeld
