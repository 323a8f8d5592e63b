// The mode "printers" of the whole program: a private cupsd, the test label
// printer, avahi-daemon in a private network namespace, and a test folder
// with a direct printer on the LAN that test mode must not contact.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "instelling/instelling.h"
#include "kern/proces.h"
#include "peers/peers.h"
#include "proefavahi.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefprinter/proefprinter.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;

// Runs the built program as a process of its own and compares its whole output. Unlike a
// suite-wide set-up, SetUp makes a new cupsd, printer and folder for each test, so GeenPrinters
// may remove queues without touching the others. The queues and the settings must be in place
// before printers() starts the program, which gets them through CUPS_SERVER and --map.
class PrintersStand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto z = proefprinter::Proefprinter::Start({});
    ASSERT_TRUE(z) << z.error();
    zebra_ = std::move(*z);
    auto c = peers::PriveCups::Start();
    ASSERT_TRUE(c) << c.error();
    cups_ = std::move(*c);
    lpadmin({"-p", "Morvan-Proef", "-E", "-v", "socket://" + zebra_->Adres(), "-m", "raw", "-D", "Zebra ZD421"});
    lpadmin({"-p", "Kapot", "-E", "-v", "socket://127.0.0.1:631", "-m", "raw"});
    lpadmin({"-d", "Morvan-Proef"});

    auto im = instelling::Proefmap(map_.Pad(), false);
    ASSERT_TRUE(im) << im.error();
    instelling::Instellingen inst;
    // The address is from a range reserved for documentation, so no real device has it. Its row in
    // the table must say that it was not asked.
    inst.Rechtstreeks = {{.Adres = "socket://192.0.2.7:9100", .Naam = "Magazijn", .Taal = "zpl"}};
    ASSERT_FALSE(im->Bewaar(inst));
  }
  void lpadmin(std::vector<std::string> args) {
    args.insert(args.begin(), "lpadmin");
    kern::Afloop a = cups_->Voer(args);
    ASSERT_FALSE(a.fout) << a.uit << a.fout_tekst;
  }
  // Gives back the outcome without judging it, so each test checks fout and both outputs itself.
  // The extra variables are added after CUPS_SERVER; the tests without a bus use them to point
  // D-Bus at a socket that does not exist.
  kern::Afloop printers(std::vector<std::string> omgeving = {}) {
    kern::Aanroep a{.argv = {KAVELO_PROGRAMMA, "--map", map_.Pad(), "printers"}};
    a.omgeving = {"CUPS_SERVER=" + cups_->Socket()};
    a.omgeving.insert(a.omgeving.end(), omgeving.begin(), omgeving.end());
    a.limiet = 40s;
    return kern::Voer(kern::Context::Achtergrond(), a);
  }

  std::unique_ptr<proefprinter::Proefprinter> zebra_;
  std::unique_ptr<peers::PriveCups> cups_;
  proefhulp::TijdelijkeMap map_{"printers"};
};

// The queues and the direct printer; the test printer's port is an
// ephemeral one, always five digits, so the columns do not move.
std::string wachtrijen(std::uint16_t poort) {
  // Each column is as wide as its longest cell plus two spaces. In VERBINDING that is the direct
  // printer's cell, 43 characters, so 45 in all; the cell of the test printer takes 30 with a
  // five-digit port, which leaves the 15 spaces written out after it. A longer name or address in
  // SetUp therefore shifts every row. The line below the table explains the one queue that is
  // marked as probably not working.
  return "SLEUTEL             NAAM                     SOORT     TAAL      PAPIER                     VERBINDING"
         "                                   STAND\n"
         "cups:Kapot          Kapot                    onbekend  onbekend  Nog onbekend               Netwerk "
         "127.0.0.1, poort 631                 fout: Werkt waarschijnlijk niet\n"
         "cups:Morvan-Proef   Zebra ZD421 (standaard)  label     zpl       Labels, maat nog onbekend  Netwerk "
         "127.0.0.1, poort " +
         std::to_string(poort) +
         "               klaar\n"
         "net:192.0.2.7:9100  Magazijn                 label     zpl       Labels, maat nog onbekend  Netwerk "
         "192.0.2.7, poort 9100, rechtstreeks  onbekend: Niet nagevraagd: dit is een proef\n"
         "\n"
         "Kapot: De Mac stuurt ruwe data naar poort 631. Dat is de poort voor gewoon netwerkprinten, dus zo werkt "
         "hij waarschijnlijk niet.\n";
}

TEST_F(PrintersStand, TabellenMetAvahi) {
  auto avahi = proef::ProefAvahi::Start();
  ASSERT_TRUE(avahi) << avahi.error();
  ASSERT_FALSE((*avahi)->Adres("kantoor.local", "127.0.0.2"));
  ASSERT_FALSE(
      (*avahi)->Publiceer({"Test Zebra", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421 203dpi", "note=Magazijn"}}));
  ASSERT_FALSE(
      (*avahi)->Publiceer({"Kantoor", "_ipp._tcp", 631, {"pdl=application/pdf", "rp=ipp/print"}, "kantoor.local"}));
  kern::Afloop a = printers();
  ASSERT_FALSE(a.fout) << a.uit << a.fout_tekst;
  // Guards the fixed padding in wachtrijen: a port of four digits would need 16 spaces after it
  // instead of 15, and the comparison would fail for no good reason.
  ASSERT_GE(zebra_->Poort(), 10000);
  // Test mode: only the service this computer announces; the proxy for
  // kantoor.local is another host's.
  EXPECT_EQ(a.uit, wachtrijen(zebra_->Poort()) +
                       "\n"
                       "In het netwerk gevonden, nog niet op deze computer:\n"
                       "NAAM        SOORT  TAAL  WAAR                 ADRES\n"
                       "Test Zebra  label  zpl   Magazijn, 127.0.0.1  socket://127.0.0.1:9100\n");
  EXPECT_EQ(a.fout_tekst, "");
  // The state "klaar" in its row was thus not obtained from the printer itself.
  EXPECT_EQ(zebra_->Verbindingen(), 0u) << "the table sends nothing to a printer";
}

TEST_F(PrintersStand, WatHetNetwerkSchrijftBlijftInZijnCel) {
  // A device names itself: tabs and line ends would move the columns or make
  // rows of their own, an escape sequence would drive the terminal.
  auto avahi = proef::ProefAvahi::Start();
  ASSERT_TRUE(avahi) << avahi.error();
  ASSERT_FALSE((*avahi)->Publiceer(
      {"Nep\tklaar\n\x1b[31mRood\xc2\x9b", "_pdl-datastream._tcp", 9100, {"ty=Zebra ZD421", "note=hal\tboven"}}));
  kern::Afloop a = printers();
  ASSERT_FALSE(a.fout) << a.uit << a.fout_tekst;
  // In the name, the tab, the line end, the escape byte and the two-byte control character at the
  // end each become one space. The "[31m" stays as harmless text, and "klaar" and "Rood" end up
  // two spaces apart. The name then counts 20 characters, so the column is 22 wide; the last
  // control character counts as one, not as two bytes. The tab in the note is treated the same
  // way.
  EXPECT_EQ(a.uit, wachtrijen(zebra_->Poort()) +
                       "\n"
                       "In het netwerk gevonden, nog niet op deze computer:\n"
                       "NAAM                  SOORT  TAAL  WAAR                  ADRES\n"
                       "Nep klaar  [31mRood   label  zpl   hal boven, 127.0.0.1  socket://127.0.0.1:9100\n");
}

// Without a bus the search fails, yet the program still succeeds: the queues and the direct
// printer are shown in full, and the failed search gets one line below them.
TEST_F(PrintersStand, ZonderBus) {
  kern::Afloop a = printers({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/kv-geen-bus"});
  ASSERT_FALSE(a.fout) << a.uit << a.fout_tekst;
  EXPECT_EQ(a.uit, wachtrijen(zebra_->Poort()) +
                       "\n"
                       "In het netwerk zoeken lukte niet: printers in het netwerk zoeken kan hier nog niet\n");
}

TEST_F(PrintersStand, GeenPrinters) {
  // Undoes what SetUp made: both queues here, and the direct printer by saving empty settings over
  // the stored ones.
  lpadmin({"-x", "Morvan-Proef"});
  lpadmin({"-x", "Kapot"});
  auto im = instelling::Proefmap(map_.Pad(), false);
  ASSERT_TRUE(im) << im.error();
  ASSERT_FALSE(im->Bewaar({}));
  kern::Afloop a = printers({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/kv-geen-bus"});
  ASSERT_FALSE(a.fout) << a.uit << a.fout_tekst;
  // The search fails here as it does in ZonderBus, but with no printer at all this one line is the
  // whole output and the failure is not mentioned.
  EXPECT_EQ(a.uit, "Geen printers gevonden.\n");
}

}  // namespace
}  // namespace kavelo
