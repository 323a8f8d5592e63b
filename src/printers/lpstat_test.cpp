// Reading lpstat output and PPD files, cut-off and odd ones included, and
// turning one queue into a Printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printers/zoeker.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::printers {
namespace {

// The name must match as a whole word, so "Zebra" does not pick up the block of "Zebra2". Indented
// lines belong to the heading above them. The last line is cut off right after the name and still
// matches, because blok puts a space on both sides of a heading before it searches.
TEST(Blok, NeemtAlleenDeRegelsVanDieWachtrij) {
  const std::string tekst =
      "printer Zebra2 is idle.  enabled since Mon\n"
      "\tAlerts: media-empty-error\n"
      "printer Zebra disabled since Mon -\n"
      "\tpaused\n"
      "\tAlerts: media-needed-warning\n"
      "    Interface: /etc/cups/ppd/Zebra.ppd\n"
      "printer Ander is idle.\n"
      "\tAlerts: none\n"
      "printer Zebra";
  EXPECT_EQ(blok(tekst, "Zebra"),
            "printer Zebra disabled since Mon -\n\tpaused\n\tAlerts: media-needed-warning\n"
            "    Interface: /etc/cups/ppd/Zebra.ppd\nprinter Zebra");
  EXPECT_EQ(blok(tekst, "Zebra2"), "printer Zebra2 is idle.  enabled since Mon\n\tAlerts: media-empty-error\n");
  EXPECT_EQ(blok(tekst, "Geen"), "");
  EXPECT_EQ(blok("", "Zebra"), "");
}

// The rows trace the line rules: a key counts only when ": " follows it, keys are case-sensitive,
// and the last of two equal keys wins. w288h432 is in points, so 288 / 72 * 25.4 gives 101.6 mm.
// The line of 70 KiB is over the limit of 64 KiB, so reading stops there and "Na" is never seen,
// while "Voor" is kept.
TEST(LeesPPD, Gevallen) {
  struct Geval {
    std::string tekst;
    PPD verwacht;
  };
  const Geval gevallen[] = {
      {"*NickName: \"Zebra ZD420\"\r\n*DefaultPageSize: w288h432\n*DefaultResolution: 203dpi\n",
       {"Zebra ZD420", "custom_w288h432_101.6x152.4mm", 203}},
      {"*DefaultPageSize: Letter\n*DefaultResolution: 203x203dpi\n", {"", "na_letter_8.5x11in", 203}},
      {"*DefaultPageSize: Vreemd\n*DefaultResolution: hoog\n", {"", "", 0}},
      {"*NickName: \"Een\"\n*NickName: \"Twee\"\n*nickname: \"Drie\"\n", {"Twee", "", 0}},
      {"*NickName:\"zonder spatie\"\n*NickName", {"", "", 0}},
      {"*NickName: \"afgekapt", {"afgekapt", "", 0}},
      {"*NickName: \"Voor\"\n" + std::string(70 * 1024, 'x') + "\n*NickName: \"Na\"\n", {"Voor", "", 0}},
  };
  for (const Geval& g : gevallen) {
    const PPD p = leesPPDTekst(g.tekst);
    // The message shows only the start of the text, since one row holds 70 KiB.
    EXPECT_EQ(p.model, g.verwacht.model) << g.tekst.substr(0, 60);
    EXPECT_EQ(p.media, g.verwacht.media) << g.tekst.substr(0, 60);
    EXPECT_EQ(p.dpi, g.verwacht.dpi) << g.tekst.substr(0, 60);
  }
  // A file that cannot be read gives an empty PPD and no error, so the queue itself is still
  // listed.
  const PPD weg = leesPPD("/nonexistent/kavelo.ppd");
  EXPECT_EQ(weg.model, "");
  EXPECT_EQ(weg.dpi, 0);
}

// lpstat as a print system without IPP would answer: each call's output by
// its first argument.
class VasteLpstat : public kern::SysteemDoor {
 public:
  explicit VasteLpstat(std::map<std::string, std::string> uit) : uit_(std::move(uit)) {}
  kern::Afloop Voer(const kern::Context&, const kern::Aanroep& a) override {
    kern::Afloop af;
    af.status = 0;
    // argv[0] is the tool's name, so the key is argv[1]; the call with "-l" and "-p" is found
    // under "-l". A key that is not in the map yields an empty text with status 0, which here
    // means no classes and no device addresses.
    if (a.argv.size() > 1) af.uit = uit_[a.argv[1]];
    return af;
  }

 private:
  std::map<std::string, std::string> uit_;
};

TEST(LeesLpstat, EenPPDDieGeenGewoonBestandIsHoudtNietsOp) {
  // lpstat names a driver file that is a FIFO (nothing ever writes it) or
  // a link to a device that never ends: those queues get no driver fields,
  // the search goes on and the next queue's file is read.
  proefhulp::TijdelijkeMap map("ppd");
  const std::string fifo = map / "Zebra.ppd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", map / "Nul.ppd");
  std::ofstream(map / "Laser.ppd") << "*NickName: \"Laser 5\"\n*DefaultResolution: 600dpi\n";
  VasteLpstat sys({
      {"-e", "Zebra\nNul\nLaser\n"},
      {"-l", "printer Zebra is idle.\n\tInterface: " + fifo + "\nprinter Nul is idle.\n\tInterface: " +
                 (map / "Nul.ppd") + "\nprinter Laser is idle.\n\tInterface: " + (map / "Laser.ppd") + "\n"},
  });
  // Reading runs on its own thread so that the test can put a limit on the wait. The thread uses
  // sys by reference, so sys has to outlive it; lezen is declared later and is therefore finished
  // first.
  auto lezen = std::async(std::launch::async, [&] { return leesLpstat(kern::Context::Achtergrond(), sys, {}); });
  // A fatal assertion would not help here: the destructor of a future from std::async waits for
  // its thread, so the test would still hang. The failure is recorded and the reader is released
  // first.
  if (lezen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "leesLpstat wacht op de FIFO";
    // A writer that comes and goes ends the wait of an open and a read.
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when nobody has the FIFO open for reading, so w can be
    // negative.
    if (w >= 0) ::close(w);
  }
  auto lijst = lezen.get();
  ASSERT_TRUE(lijst) << lijst.error();
  // Fatal, because the lines below index the list.
  ASSERT_EQ(lijst->size(), 3u);
  EXPECT_EQ((*lijst)[0].model, "");
  EXPECT_EQ((*lijst)[1].model, "");
  EXPECT_EQ((*lijst)[2].model, "Laser 5");
  EXPECT_EQ((*lijst)[2].dpi, 600);
}

// The queue name alone carries the recognition here: the driver text is raw or empty, yet
// "Zebra_ZD420" gives zpl and "label". An address without a port gets 9100.
TEST(DeelIn, Wachtrijen) {
  kenmerken zebra{.wachtrij = "Zebra_ZD420",
                  .model = "Local Raw Printer",
                  .uri = "socket://192.168.1.30",
                  .toestand = 3,
                  .neemtAan = true,
                  .standaard = true};
  Printer p = deelIn(zebra);
  EXPECT_EQ(p.Sleutel, "cups:Zebra_ZD420");
  EXPECT_EQ(p.Naam, "Zebra_ZD420") << "without a description the queue name";
  EXPECT_EQ(p.Socket, "192.168.1.30:9100");
  EXPECT_EQ(p.Verbinding, "Netwerk 192.168.1.30, poort 9100");
  EXPECT_EQ(p.Taal, "zpl");
  EXPECT_EQ(p.Soort, "label");
  EXPECT_FALSE(p.Stuurprogramma);
  EXPECT_TRUE(p.Standaard);
  EXPECT_EQ(p.Apparaat, "socket://192.168.1.30");
  EXPECT_EQ(p.Stand, "klaar");

  // The same Zebra on port 631 loses its language and kind, so the port outweighs the recognised
  // name. It also outweighs the reported reason: the text is not "Labels op", which the USB queue
  // below gets for the same media-empty-error.
  kenmerken op631 = zebra;
  op631.info = "Magazijn";
  op631.uri = "socket://192.168.1.30:631";
  op631.redenen = {"media-empty-error"};
  p = deelIn(op631);
  EXPECT_EQ(p.Naam, "Magazijn");
  EXPECT_TRUE(p.Onbruikbaar);
  EXPECT_EQ(p.Socket, "192.168.1.30:631");
  EXPECT_EQ(p.Taal, "onbekend");
  EXPECT_EQ(p.Soort, "onbekend");
  EXPECT_EQ(p.Papier, "Nog onbekend");
  EXPECT_EQ(p.Stand, "fout");
  EXPECT_EQ(p.StandTekst, "Werkt waarschijnlijk niet");
  EXPECT_THAT(p.Uitleg, ::testing::StartsWith("De Mac stuurt ruwe data naar poort 631."));

  kenmerken usb{.wachtrij = "Zebra_ZD420",
                .uri = "usb://Zebra/ZD420",
                .toestand = 3,
                .redenen = {"media-empty-error"},
                .neemtAan = true};
  p = deelIn(usb);
  EXPECT_EQ(p.Verbinding, "USB, via de Mac");
  EXPECT_EQ(p.Stand, "fout");
  EXPECT_EQ(p.StandTekst, "Labels op");
}

}  // namespace
}  // namespace kavelo::printers
