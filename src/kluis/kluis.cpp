/*
 * Chooses the vault for a data folder and shop number, and implements the form that keeps the key
 * in a plain file. Storing adds a line end and reading trims it, so a key without white space at
 * its ends comes back as it went in. The two error values are made once, on first use, and callers
 * compare with them through Is().
 */
#include "kluis/kluis.h"

#include <unistd.h>

#include <cerrno>

#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"

namespace kavelo::kluis {
namespace {

std::string_view trim(std::string_view s) {
  const char* wit = " \t\n\r\v\f";
  const auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(wit) - begin + 1);
}

// A key file is one short line; anything larger is not one of ours.
constexpr std::size_t kMaxSleutelBestand = 64 << 10;

}  // namespace

const kern::Fout& FoutGeenSleutel() {
  static const kern::Fout f = kern::Fout::Nieuw("er is geen sleutel bewaard");
  return f;
}

const kern::Fout& FoutOpSlot() {
  static const kern::Fout f = kern::Fout::Nieuw("de sleutelhanger is op slot");
  return f;
}

kern::Fout BestandKluis::Bewaar(std::string_view sleutel) {
  std::string inhoud(sleutel);
  inhoud += '\n';
  return instelling::SchrijfVeilig(pad_, inhoud, 0600);
}

kern::Uitkomst<std::string> BestandKluis::Lees() {
  auto inhoud = kern::LeesBestand(pad_, kMaxSleutelBestand);
  if (!inhoud) {
    // Only a file that does not exist counts as no key. Another read failure goes on as it is, so
    // the caller does not take it for a missing key.
    if (inhoud.error().Is(kern::FoutBestaatNiet())) return kern::Mis(FoutGeenSleutel());
    return kern::Mis(inhoud.error());
  }
  std::string_view sleutel = trim(*inhoud);
  if (sleutel.empty()) return kern::Mis(FoutGeenSleutel());
  return std::string(sleutel);
}

kern::Fout BestandKluis::Wis() {
  // ENOENT counts as success, so a second Wis gives no error.
  if (::unlink(pad_.c_str()) != 0 && errno != ENOENT) {
    return kern::Fout::Wikkel("de sleutel kan niet worden weggehaald", kern::SysteemFout("remove", pad_, errno));
  }
  return {};
}

std::unique_ptr<Kluis> KluisVoor(const instelling::Map& map, int nummer, SleutelhangerOpties opties) {
  // Numbers 0 and 1 both get no suffix and so name the same vault; 3 gives " 3", which becomes
  // "-3" in the file name below.
  const std::string achtervoegsel = nummer <= 1 ? "" : " " + std::to_string(nummer);
  if (map.Proef && map.SleutelInBestand) {
    std::string naam = "sleutel-alleen-voor-tests" + achtervoegsel;
    for (char& c : naam) {
      if (c == ' ') c = '-';
    }
    return std::make_unique<BestandKluis>(map.Bestand(naam));
  }
  if (map.Proef) return std::make_unique<Sleutelhanger>("proef " + map.Pad + achtervoegsel, std::move(opties));
  return std::make_unique<Sleutelhanger>("sleutel" + achtervoegsel, std::move(opties));
}

}  // namespace kavelo::kluis
