// The keyring form on Linux: the Secret Service through secret-tool.
//
// "secret-tool store" reads the secret from its standard input, so the key
// never stands in an argument list (which /proc shows to every user).
// "lookup" and "clear" end with status 1 and say nothing on standard error
// when no item matches; any other failure (no session bus, a locked
// keyring that was not unlocked) says why on standard error.
#include <string>
#include <string_view>
#include <vector>

#include "kluis/kluis.h"

namespace kavelo::kluis {
namespace {

constexpr const char* kDienst = "Morvan Kavelo";

std::string trim(std::string_view s) {
  const char* wit = " \t\n\r\v\f";
  const auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, s.find_last_not_of(wit) - begin + 1));
}

std::vector<std::string> argumenten(const char* wat, const std::string& account) {
  return {"secret-tool", wat, "service", kDienst, "account", account};
}

// No item matched: status 1 and nothing on standard error.
bool nietGevonden(const kern::Afloop& a) {
  return a.status == 1 && trim(a.fout_tekst).empty();
}

}  // namespace

kern::Fout Sleutelhanger::Bewaar(std::string_view sleutel) {
  if (sleutel.find_first_of("\"\\\n\r ") != std::string_view::npos ||
      account_.find_first_of("\"\\\n\r") != std::string::npos) {
    return kern::Fout::Nieuw("de sleutel of de naam bevat tekens die niet in de sleutelhanger passen");
  }
  kern::Aanroep aanroep{
      .argv = {"secret-tool", "store", std::string("--label=") + kDienst, "service", kDienst, "account", account_},
      .invoer = std::string(sleutel),
      .samen = true,
  };
  const kern::Afloop a = systeem_.Voer(kern::Context::Achtergrond(), aanroep);
  if (a.fout)
    return kern::Fout::Omhul("de sleutelhanger weigert de sleutel: " + a.fout.Tekst() + " " + trim(a.uit), a.fout);
  auto terug = Lees();
  if (terug && *terug == sleutel) return {};
  return kern::Fout::Nieuw("de sleutel staat niet in de sleutelhanger: " + trim(a.uit));
}

kern::Uitkomst<std::string> Sleutelhanger::Lees() {
  const kern::Afloop a =
      systeem_.Voer(kern::Context::Achtergrond(), kern::Aanroep{.argv = argumenten("lookup", account_)});
  if (nietGevonden(a)) return kern::Mis(FoutGeenSleutel());
  if (a.fout) {
    return kern::Mis(kern::Fout::Omhul(
        "de sleutelhanger geeft de sleutel niet: " + a.fout.Tekst() + " " + trim(a.fout_tekst), a.fout));
  }
  std::string sleutel = trim(a.uit);
  if (sleutel.empty()) return kern::Mis(FoutGeenSleutel());
  return sleutel;
}

kern::Fout Sleutelhanger::Wis() {
  const kern::Afloop a =
      systeem_.Voer(kern::Context::Achtergrond(), kern::Aanroep{.argv = argumenten("clear", account_)});
  if (!a.fout || nietGevonden(a)) return {};
  return kern::Fout::Omhul("de sleutel kan niet uit de sleutelhanger: " + a.fout.Tekst() + " " + trim(a.fout_tekst),
                           a.fout);
}

}  // namespace kavelo::kluis
