// What the queue's tests and its soak test share: the fast timings, the
// pairing with a test shop, and the journal file read line by line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/tijd.h"
#include "motor/motor.h"
#include "proefwinkel/proefwinkel.h"
#include "wachtrij/klus.h"
#include "wachtrij/wachtrij.h"

namespace kavelo::wachtrij::proef {

using namespace std::chrono_literals;

// Short timings: the logic must not depend on the service's values. The
// heartbeat stays long, so that a test sees only the reports it causes.
inline Tijden SnelleTijden() {
  Tijden t;
  t.Wacht = 1;
  t.Hartslag = 60s;
  t.Opnieuw = 30ms;
  t.Melden = 40ms;
  t.ModuleUit = 100ms;
  t.Terugval = {10ms, 20ms, 50ms, 100ms, 300ms};
  t.Geweigerd = {10ms, 20ms, 30ms, 40ms, 50ms};
  t.Volgen = [](int) -> kern::Duur { return 20ms; };
  return t;
}

// A link with a test shop, as the service would have it after pairing.
struct Gekoppeld {
  std::string sleutel;        // the key the shop issued
  std::int64_t computer = 0;  // this computer's number in the shop
  std::string koppeling;      // pairing identity: address, "#", computer, "#", pairing time
};

// Pairs with the shop as the computer "Kassa"; fails the test when that fails.
inline Gekoppeld Koppel(proefwinkel::Proefwinkel& winkel) {
  Gekoppeld g;
  auto paar = motor::Koppel(kern::Context::Achtergrond(), winkel.Adres(), winkel.MaakCode().code,
                            motor::Apparaat{"Kassa", "Debian 12 (amd64)", "1.6.0"});
  EXPECT_TRUE(paar) << paar.error();
  if (!paar) return g;
  g.sleutel = paar->Sleutel;
  g.computer = paar->Computer.ID;
  g.koppeling = winkel.Adres() + "#" + std::to_string(g.computer) + "#" + kern::Tijd::NuUTC().RFC3339();
  return g;
}

// Every record in the journal file at pad, in the order written (the file
// keeps each change until it is compacted). A last line without its line
// feed is still being written and is left out.
inline std::vector<Klus> JournaalRegels(const std::string& pad) {
  std::vector<Klus> uit;
  auto inhoud = kern::LeesBestand(pad, 256 << 20);
  if (!inhoud) return uit;
  std::string_view rest = *inhoud;
  for (auto eind = rest.find('\n'); eind != std::string_view::npos; eind = rest.find('\n')) {
    if (auto k = LeesRegel(rest.substr(0, eind))) uit.push_back(std::move(*k));
    rest.remove_prefix(eind + 1);
  }
  return uit;
}

}  // namespace kavelo::wachtrij::proef
