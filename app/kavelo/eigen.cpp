// An install for one user from an unpacked app folder, at its first start.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "app/kavelo/achtergrond.h"
#include "bijwerken/bijwerken.h"
#include "installeer/installeer.h"
#include "versie/versie.h"

namespace kavelo::app {
namespace {

// The path with its links resolved, or itself when it is not there.
std::string echt(const std::string& pad) {
  char buf[PATH_MAX];
  return ::realpath(pad.c_str(), buf) != nullptr ? std::string(buf) : pad;
}

// A name in the user's bin folder that holds a program of their own is
// left as it is; the user is told which program is this one.
void meldLink(Uitvoer& io, installeer::Link link, const installeer::Eigen& plek) {
  if (link == installeer::Link::Bezet) {
    io.uit << "In " << plek.link << " staat al een ander programma; dat blijft staan. Deze kavelo is "
           << bijwerken::ProgrammaIn(plek.app) << ", en staat in het menu.\n";
  }
}

}  // namespace

kern::Uitkomst<std::string> neemOver(const instelling::Map& map, const std::string& programma, Uitvoer& io,
                                     const kern::Context& ctx) {
  // The package manager owns the package's program; one in no app folder
  // has no folder to copy.
  if (bijwerken::PlaatsVan(programma) != bijwerken::Plaats::App) return std::string();
  auto plek = installeer::EigenPlekken(map);
  if (!plek) return kern::Mis(plek.error());
  const std::string app = bijwerken::AppVan(programma);
  if (echt(app) == echt(plek->app)) {
    // The installed program. Unpacked straight into the lib folder, it has
    // no link or entry yet: its first start makes them. After that the
    // menu is the user's, and an entry taken away stays away. Two such
    // starts at once take turns, as below.
    auto gedaan = [&] {
      struct stat st {};
      return ::stat(map.Bestand(kIngericht).c_str(), &st) == 0 || ::lstat(plek->menu.c_str(), &st) == 0;
    };
    if (gedaan()) return std::string();
    if (kern::Fout f = map.Maak()) return kern::Mis(f);
    auto slot = wachtOpSlot(map.Bestand(kNeerzetSlot));
    if (!slot) return kern::Mis(slot.error());
    if (gedaan()) return std::string();
    auto link = installeer::ZetInMenu(map);
    if (!link) return kern::Mis(link.error());
    if (*link == installeer::Link::Gezet) {
      io.uit << "De kavelo staat in " << plek->app << ", met " << plek->link << " en in het menu.\n";
    } else {
      io.uit << "De kavelo staat in " << plek->app << " en in het menu.\n";
      meldLink(io, *link, *plek);
    }
    io.uit.flush();
    return std::string();
  }

  // A second start at the same moment waits here until the first one has
  // put the app in place, and then starts that one: the two never copy,
  // swap or link at once.
  if (kern::Fout f = map.Maak()) return kern::Mis(f);
  auto slot = wachtOpSlot(map.Bestand(kNeerzetSlot));
  if (!slot) return kern::Mis(slot.error());

  const std::string daar = bijwerken::ProgrammaIn(plek->app);
  // Kept only when its version is known to be the same or newer: one that
  // cannot be compared (a build of someone's own) could never be updated
  // either, and gives way as an older one does.
  if (auto versie = bijwerken::VersieVan(ctx, daar, std::chrono::seconds(30));
      versie && bijwerken::IsVersie(*versie) && !bijwerken::Hoger(versie::kVersie, *versie)) {
    auto link = installeer::ZetInMenu(map);
    if (!link) return kern::Mis(link.error());
    io.uit << "In " << plek->app << " staat al versie " << *versie << " van de kavelo; die start nu.\n";
    meldLink(io, *link, *plek);
    io.uit.flush();
    return daar;
  }
  // None there, one that does not start, or an older one (or one of no
  // known version): this one in its place.
  auto lib = map.Libmap();
  if (!lib) return kern::Mis(lib.error());
  if (kern::Fout f = instelling::MaakMappen(*lib)) return kern::Mis(f);
  if (kern::Fout f = bijwerken::ZetNeer(ctx, app, plek->app, versie::kVersie)) {
    return kern::Mis(kern::Fout::Wikkel("de kavelo in " + plek->app + " neerzetten lukt niet", f));
  }
  auto link = installeer::ZetInMenu(map);
  if (!link) return kern::Mis(link.error());
  if (*link == installeer::Link::Gezet) {
    io.uit << "De kavelo staat nu in " << plek->app << ", met " << plek->link << " en in het menu; hij start nu.\n";
  } else {
    io.uit << "De kavelo staat nu in " << plek->app << " en in het menu; hij start nu.\n";
    meldLink(io, *link, *plek);
  }
  io.uit.flush();
  return daar;
}

}  // namespace kavelo::app
