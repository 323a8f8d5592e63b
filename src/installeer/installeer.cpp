#include "installeer/installeer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "bijwerken/app.h"
#include "instelling/map.h"
#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"

namespace kavelo::installeer {
namespace {

std::string trim(std::string_view s) {
  const char* wit = " \t\n\r\v\f";
  const auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, s.find_last_not_of(wit) - begin + 1));
}

// A unit is a few hundred bytes; a larger file is not ours.
constexpr std::size_t kMaxEenheid = 64 << 10;

kern::Fout aanzetten(kern::Systeem& s) {
  return systemctl(s, {"enable", "--now", Eenheidnaam()});
}
void uitzetten(kern::Systeem& s) {
  // Fails where systemd has not loaded the unit or does not know it (a
  // first install, a second removal). Installing goes on to the enable,
  // which reports its own failure; removing goes on to take the unit file
  // away, which keeps the agent from starting at the next login.
  kern::Negeer(systemctl(s, {"disable", "--now", Eenheidnaam()}), "a unit not loaded or not there has nothing to stop");
}

kern::Uitkomst<std::string> schrijf(const instelling::Map& map, const std::string& programma) {
  auto pad = Pad(map);
  if (!pad) return pad;
  auto logmap = map.Logmap();
  if (!logmap) return kern::Mis(logmap.error());
  if (kern::Fout f = instelling::MaakMappen(*logmap)) return kern::Mis(f);
  auto tekst = Eenheid(programma, Argumenten(map), *logmap);
  if (!tekst) return kern::Mis(tekst.error());
  if (kern::Fout f = instelling::SchrijfVeilig(*pad, *tekst, 0644)) return kern::Mis(f);
  return pad;
}

kern::Fout haalWeg(const std::string& pad) {
  if (::unlink(pad.c_str()) != 0 && errno != ENOENT) return kern::SysteemFout("remove", pad, errno);
  return {};
}

bool bestaat(const std::string& pad) {
  struct stat st {};
  return ::lstat(pad.c_str(), &st) == 0;
}

// For the package's program: no unit of the user's own, which would stand
// in the package's place under the same name.
kern::Fout haalEigenWeg(const instelling::Map& map) {
  auto pad = Pad(map);
  if (!pad) return pad.error();
  return haalWeg(*pad);
}

// In test mode, what "systemctl --user enable" does to the files: the link
// to the package's unit.
kern::Fout maakWekker(const instelling::Map& map, const std::string& eenheid) {
  auto wekker = Wekker(map);
  if (!wekker) return wekker.error();
  const std::string map_ = wekker->substr(0, wekker->rfind('/'));
  if (kern::Fout f = instelling::MaakMappen(map_)) return f;
  const std::string tijdelijk = *wekker + ".nieuw";
  ::unlink(tijdelijk.c_str());
  if (::symlink(eenheid.c_str(), tijdelijk.c_str()) != 0) return kern::SysteemFout("symlink", tijdelijk, errno);
  if (::rename(tijdelijk.c_str(), wekker->c_str()) != 0) {
    const int e = errno;
    ::unlink(tijdelijk.c_str());
    return kern::SysteemFout("rename", tijdelijk, e);
  }
  return {};
}

kern::Fout haalWekkerWeg(const instelling::Map& map) {
  auto wekker = Wekker(map);
  if (!wekker) return wekker.error();
  return haalWeg(*wekker);
}

// Start at login for the package's program: its own unit enabled (and
// started, with nu, after whatever ran is stopped), none of the user's.
// Without nu a running process is left alone.
kern::Fout zetPakketAan(const instelling::Map& map, const std::string& eenheid, bool nu, kern::Systeem& s) {
  if (!map.Proef && nu) uitzetten(s);
  if (!map.Proef && !nu) {
    auto pad = Pad(map);
    if (pad && bestaat(*pad)) {
      kern::Negeer(systemctl(s, {"disable", Eenheidnaam()}), "a unit not loaded has nothing to disable");
    }
  }
  if (kern::Fout f = haalEigenWeg(map)) return f;
  if (map.Proef) return maakWekker(map, eenheid);
  // The output goes to the journal; the log folder is made for the
  // program's own log all the same.
  if (auto logmap = map.Logmap())
    kern::Negeer(instelling::MaakMappen(*logmap), "the program makes it again as it starts");
  if (nu) return aanzetten(s);
  return systemctl(s, {"enable", Eenheidnaam()});
}

}  // namespace

std::string PakketEenheid(const std::string& programma) {
  if (bijwerken::PlaatsVan(programma) != bijwerken::Plaats::Pakket) return {};
  const std::string app = bijwerken::AppVan(programma);
  return app.substr(0, app.rfind('/')) + "/systemd/user/" + Eenheidnaam();
}

kern::Uitkomst<std::string> Wekker(const instelling::Map& map) {
  auto agentmap = map.Agentmap();
  if (!agentmap) return agentmap;
  return *agentmap + "/graphical-session.target.wants/" + Eenheidnaam();
}

kern::Uitkomst<std::string> Pad(const instelling::Map& map) {
  auto agentmap = map.Agentmap();
  if (!agentmap) return agentmap;
  return *agentmap + "/" + Eenheidnaam();
}

std::vector<std::string> Argumenten(const instelling::Map& map) {
  std::vector<std::string> a;
  if (map.Proef) {
    a = {"--map", map.Pad};
    if (map.SleutelInBestand) a.push_back("--sleutel-in-bestand");
  }
  a.push_back("draai");
  return a;
}

kern::Fout systemctl(kern::Systeem& systeem, const std::vector<std::string>& argumenten) {
  kern::Aanroep aanroep{.argv = {"systemctl", "--user"}, .samen = true};
  aanroep.argv.insert(aanroep.argv.end(), argumenten.begin(), argumenten.end());
  const kern::Afloop a = systeem.Voer(kern::Context::Achtergrond(), aanroep);
  if (!a.fout) return {};
  std::string regel;
  for (std::size_t i = 1; i < aanroep.argv.size(); ++i) regel += (i > 1 ? " " : "") + aanroep.argv[i];
  return kern::Fout::Omhul("systemctl " + regel + ": " + a.fout.Tekst() + " " + trim(a.uit), a.fout);
}

kern::Uitkomst<std::string> Installeer(const instelling::Map& map, const std::string& programma,
                                       kern::Systeem& systeem) {
  if (const std::string eenheid = PakketEenheid(programma); !eenheid.empty()) {
    if (kern::Fout f = zetPakketAan(map, eenheid, true, systeem)) return kern::Mis(f);
    return eenheid;
  }
  auto pad = schrijf(map, programma);
  if (!pad || map.Proef) return pad;
  // A loaded agent is stopped first, so installing again takes the new unit.
  uitzetten(systeem);
  if (kern::Fout f = aanzetten(systeem)) return kern::Mis(f);
  return pad;
}

kern::Uitkomst<std::string> Verwijder(const instelling::Map& map, kern::Systeem& systeem) {
  auto pad = Pad(map);
  if (!pad) return pad;
  auto wekker = Wekker(map);
  if (!wekker) return wekker;
  if (!map.Proef) uitzetten(systeem);
  const bool eigen = bestaat(*pad);
  if (kern::Fout f = haalWeg(*pad)) return kern::Mis(f);
  // The link goes too: the package's unit stays where the package put it,
  // and only this link would start it.
  const bool gewekt = bestaat(*wekker);
  if (kern::Fout f = haalWeg(*wekker)) return kern::Mis(f);
  if (!eigen && gewekt) return wekker;
  return pad;
}

kern::Fout Start(const instelling::Map& map, kern::Systeem& systeem) {
  if (map.Proef) return kern::Fout::Nieuw("bij een proef start launchd niets");
  if (!systemctl(systeem, {"restart", Eenheidnaam()})) return {};
  return aanzetten(systeem);
}

std::pair<bool, std::string> Opstart(const instelling::Map& map) {
  auto pad = Pad(map);
  if (!pad) return {false, {}};
  auto tekst = kern::LeesBestand(*pad, kMaxEenheid);
  if (!tekst) {
    // The package's unit, as far as the link enables it.
    auto wekker = Wekker(map);
    if (!wekker) return {false, {}};
    tekst = kern::LeesBestand(*wekker, kMaxEenheid);
  }
  if (!tekst) return {false, {}};
  return {true, ProgrammaUit(*tekst)};
}

bool Actueel(const instelling::Map& map, const std::string& programma) {
  if (const std::string eenheid = PakketEenheid(programma); !eenheid.empty()) {
    auto pad = Pad(map);
    auto wekker = Wekker(map);
    if (!pad || !wekker || bestaat(*pad)) return false;
    std::error_code ec;
    return std::filesystem::read_symlink(*wekker, ec) == eenheid && !ec;
  }
  auto pad = Pad(map);
  auto logmap = map.Logmap();
  if (!pad || !logmap) return false;
  auto tekst = kern::LeesBestand(*pad, kMaxEenheid);
  auto nu = Eenheid(programma, Argumenten(map), *logmap);
  return tekst && nu && *tekst == *nu;
}

kern::Fout ZetOpstart(const instelling::Map& map, const std::string& programma, bool aan, kern::Systeem& systeem) {
  if (const std::string eenheid = PakketEenheid(programma); aan && !eenheid.empty()) {
    return zetPakketAan(map, eenheid, false, systeem);
  }
  if (aan) {
    auto pad = schrijf(map, programma);
    if (!pad) return pad.error();
    // The unit counts at the next login only once it is enabled; the
    // process that runs now is left alone (no --now).
    if (!map.Proef) return systemctl(systeem, {"enable", Eenheidnaam()});
    return {};
  }
  auto pad = Pad(map);
  if (!pad) return pad.error();
  if (!map.Proef) {
    // As in uitzetten: the removed unit file is what keeps it from starting.
    kern::Negeer(systemctl(systeem, {"disable", Eenheidnaam()}), "a unit not there has nothing to disable");
  }
  if (kern::Fout f = haalWeg(*pad)) return f;
  return haalWekkerWeg(map);
}

}  // namespace kavelo::installeer
