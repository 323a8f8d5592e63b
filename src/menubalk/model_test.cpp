/*
 * Checks the wording and flags of the tray menu against states built by hand. The cases that fill
 * a Toestand go through MenuVoor, so they also pin down what MenustandVan derives from it: which
 * printers need attention, how failed jobs are counted and which job was printed last. The line
 * functions are called directly where one text is enough. Expected strings are written out in
 * full, so a change of wording in the model must be made here too.
 */
#include "menubalk/model.h"

#include <gtest/gtest.h>

namespace kavelo::menubalk {
namespace {

// NaamInMorvan stays empty, so an attention line made from such a printer shows naam; a test that
// needs the other name sets it afterwards.
dienst::PrinterRegel printer(std::string naam, std::string stand, std::string tekst = "", bool rechtstreeks = false) {
  dienst::PrinterRegel p;
  p.Naam = std::move(naam);
  p.Stand = std::move(stand);
  p.StandTekst = std::move(tekst);
  p.Rechtstreeks = rechtstreeks;
  return p;
}

TEST(Model, Statusregel) {
  struct Geval {
    bool gekoppeld, weg;
    std::string verbinding, verwacht;
  };
  // The first row combines a live connection with no pairing to show that pairing wins. The last
  // two, an empty and an unknown value, hold the fallback to "Verbinden met".
  const Geval gevallen[] = {
      {false, false, "verbonden", "Nog niet gekoppeld met een winkel"},
      {false, true, "", "Niet meer gekoppeld: koppel opnieuw"},
      {true, false, "verbonden", "Verbonden met Winkel A"},
      {true, true, "verbonden", "Verbonden met Winkel A"},  // paired again: the old loss no longer counts
      {true, false, "geen", "Geen verbinding met Winkel A"},
      {true, false, "gepauzeerd", "Gepauzeerd: opdrachten wachten in Morvan"},
      {true, false, "module_uit", "Staat uit in Winkel A"},
      {true, false, "verbinden", "Verbinden met Winkel A"},
      {true, false, "sleutelhanger_op_slot", "Sleutelhanger op slot: ontgrendel hem om te printen"},
      {true, false, "", "Verbinden met Winkel A"},
      {true, false, "iets_nieuws", "Verbinden met Winkel A"},
  };
  for (const auto& g : gevallen) {
    dienst::Toestand t;
    t.Gekoppeld = g.gekoppeld;
    t.KoppelingWeg = g.weg;
    t.Verbinding = g.verbinding;
    t.Winkel = "Winkel A";
    EXPECT_EQ(statusRegel(t), g.verwacht) << g.gekoppeld << g.weg << " " << g.verbinding;
    EXPECT_EQ(MenuVoor(t).Status, g.verwacht);
  }
}

// The printers of this computer, and the direct ones beside them: a user
// whose printers are all direct read "0 printers op deze computer" and
// thought the program had none.
TEST(Model, AantalZegtOokWatErRechtstreeksIs) {
  const struct {
    int hier, direct;
    const char* verwacht;
  } gevallen[] = {
      {0, 0, "0 printers op deze computer"},
      {1, 0, "1 printer op deze computer"},
      {2, 0, "2 printers op deze computer"},
      {0, 1, "1 printer rechtstreeks in het netwerk"},
      {0, 3, "3 printers rechtstreeks in het netwerk"},
      {1, 1, "1 printer op deze computer en 1 rechtstreeks in het netwerk"},
      {2, 3, "2 printers op deze computer en 3 rechtstreeks in het netwerk"},
  };
  for (const auto& g : gevallen) {
    dienst::Toestand t;
    // Both groups go into one list and differ in the Rechtstreeks flag, so the last row stores
    // five printers that must be split into 2 and 3 again.
    for (int i = 0; i < g.hier; ++i) t.Printers.push_back(printer("A" + std::to_string(i), "klaar"));
    for (int i = 0; i < g.direct; ++i) t.Printers.push_back(printer("Net" + std::to_string(i), "klaar", "", true));
    EXPECT_EQ(aantalRegel(t), g.verwacht) << g.hier << " " << g.direct;
    EXPECT_EQ(MenuVoor(t).Aantal, g.verwacht) << g.hier << " " << g.direct;
  }
}

TEST(Model, Aandachtregel) {
  auto p = printer("ZD421", "let_op", "Papier bijna op");
  EXPECT_EQ(aandachtRegel(p), (std::pair<std::string, bool>{"ZD421: Papier bijna op", false}));
  p.NaamInMorvan = "Etiketten magazijn";
  p.Stand = "fout";
  EXPECT_EQ(aandachtRegel(p), (std::pair<std::string, bool>{"Etiketten magazijn: Papier bijna op", true}));
}

TEST(Model, TienPrintersInFoutGevenAchtRegels) {
  dienst::Toestand t;
  for (int i = 0; i < 10; ++i) t.Printers.push_back(printer("P" + std::to_string(i), "fout", "Uit"));
  // Lands between P2 and P3. It must be skipped without leaving a gap, so the lines still run from
  // P0 to P7, yet it counts in the total: 10 + 1 = 11.
  t.Printers.insert(t.Printers.begin() + 3, printer("Goed", "klaar", "Klaar"));
  const Menu m = MenuVoor(t);
  // ASSERT ends the test on a wrong size, since the loop below would index past the end of a
  // shorter vector.
  ASSERT_EQ(m.Aandachten.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.Aandachten[i].Tekst, "P" + std::to_string(i) + ": Uit");
    EXPECT_TRUE(m.Aandachten[i].Fout);
  }
  EXPECT_TRUE(m.Aandachtig);
  EXPECT_EQ(m.Aantal, "11 printers op deze computer");
}

TEST(Model, AandachtInVolgordeEnAlleenLetOpEnFout) {
  dienst::Toestand t;
  t.Printers = {printer("A", "klaar"), printer("B", "let_op", "Deksel open"), printer("C", "onbekend"),
                printer("D", "fout", "Geen verbinding")};
  const Menu m = MenuVoor(t);
  // List order decides, not severity: B with "let_op" stays ahead of D with "fout".
  EXPECT_EQ(m.Aandachten, (std::vector<Aandacht>{{"B: Deksel open", false}, {"D: Geen verbinding", true}}));
  EXPECT_TRUE(m.Aandachtig);
  t.Printers = {printer("A", "klaar"), printer("C", "onbekend")};
  EXPECT_TRUE(MenuVoor(t).Aandachten.empty());
  EXPECT_FALSE(MenuVoor(t).Aandachtig);
}

TEST(Model, LaatstGeprint) {
  dienst::Toestand t;
  EXPECT_FALSE(MenuVoor(t).Laatst.has_value()) << "no job today";
  dienst::OpdrachtRegel bezig{.Sleutel = "a#3", .Tijd = "14:20", .Document = "Pakbon 1043", .Stand = "bezig"};
  dienst::OpdrachtRegel fout{.Sleutel = "a#2", .Tijd = "14:10", .Document = "Label", .Stand = "fout"};
  dienst::OpdrachtRegel geprint{.Sleutel = "a#1", .Tijd = "14:05", .Document = "Pakbon 1042", .Stand = "geprint"};
  t.Opdrachten = {bezig, fout};
  EXPECT_FALSE(MenuVoor(t).Laatst.has_value()) << "nothing printed yet";
  // Added at the end, behind two jobs that were not printed, so the newer 14:20 and 14:10 entries
  // must be passed over to reach the one from 14:05.
  t.Opdrachten.push_back(geprint);
  EXPECT_EQ(MenuVoor(t).Laatst, "Laatst: Pakbon 1042 om 14:05");
}

TEST(Model, MisluktVandaag) {
  EXPECT_EQ(misluktRegel(0), std::nullopt);
  EXPECT_EQ(misluktRegel(1), "1 opdracht mislukt vandaag");
  EXPECT_EQ(misluktRegel(3), "3 opdrachten mislukt vandaag");
  dienst::Toestand t;
  t.Opdrachten = {{.Sleutel = "a#3", .Stand = "fout"},
                  {.Sleutel = "a#2", .Stand = "fout", .OpnieuwGevraagd = true},
                  {.Sleutel = "a#1", .Stand = "geprint"}};
  EXPECT_EQ(MenuVoor(t).Mislukt, "1 opdracht mislukt vandaag") << "a job offered again is no longer counted";
  // Removes a#3, the one job that counted. With a#2 offered again and a#1 printed the count is 0,
  // and the line is absent instead of reading 0.
  t.Opdrachten.erase(t.Opdrachten.begin());
  EXPECT_EQ(MenuVoor(t).Mislukt, std::nullopt);
}

TEST(Model, PauzeItem) {
  dienst::Toestand t;
  // A default Toestand is unpaired and not paused, so the title is filled in even while the item
  // is disabled.
  Menu m = MenuVoor(t);
  EXPECT_EQ(m.Pauze, "Pauzeren");
  EXPECT_FALSE(m.PauzeAan) << "not paired";
  t.Gekoppeld = true;
  EXPECT_TRUE(MenuVoor(t).PauzeAan);
  t.Gepauzeerd = true;
  EXPECT_EQ(MenuVoor(t).Pauze, "Verder gaan");
}

TEST(Model, Icoon) {
  EXPECT_EQ(IcoonVoor(false, false), Beeld::GewoonLicht);
  EXPECT_EQ(IcoonVoor(false, true), Beeld::GewoonDonker);
  EXPECT_EQ(IcoonVoor(true, false), Beeld::AandachtLicht);
  EXPECT_EQ(IcoonVoor(true, true), Beeld::AandachtDonker);
}

}  // namespace
}  // namespace kavelo::menubalk
