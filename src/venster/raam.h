// The window itself, behind a small interface so the single-window guard
// does not care whether there is a real window or only a browser tab.
//
// The platform is picked by the build: with GTK 3 and WebKitGTK the window
// is raam_gtk.cpp, built as a module that raam_laden.cpp loads only here
// (so the program's other modes map none of those libraries); without them
// raam_zonder.cpp. Both provide MaakRaam.
#pragma once

#include <memory>
#include <string>

#include "instelling/map.h"
#include "kern/fout.h"
#include "kern/systeem.h"
#include "logboek/logboek.h"
#include "venster/venster.h"

namespace kavelo::venster {

class Raam {
 public:
  virtual ~Raam() = default;
  // Shows the page and returns when the window is closed.
  // REQUIRES: the process's main thread.
  virtual kern::Fout Toon(const std::string& adres) = 0;
  // Brings the window to the front, restoring it when minimised. Safe from
  // any thread and at any time while the object lives (before or after the
  // window exists it does nothing).
  virtual void NaarVoren() = 0;
};

// The window of this build: a native one when the build has WebKitGTK, the
// process has a display and the window module loads, else the browser
// fallback below (its log line gives the reason). herstart: see Toon.
std::unique_ptr<Raam> MaakRaam(const instelling::Map& map, const logboek::Logger& log, kern::Systeem& sys,
                               Herstart herstart = nullptr);

// The fallback: opens the address in the user's browser and logs the
// reason; Toon returns once xdg-open has handed it over. The address (with
// its token) never goes on a command line: xdg-open gets "venster.html" in
// the data folder (0600, written whole), a page that forwards to it.
class BrowserRaam final : public Raam {
 public:
  BrowserRaam(const instelling::Map& map, const logboek::Logger& log, kern::Systeem& sys, std::string reden)
      : map_(map), log_(log), sys_(sys), reden_(std::move(reden)) {}
  kern::Fout Toon(const std::string& adres) override;
  void NaarVoren() override {}

 private:
  instelling::Map map_;
  logboek::Logger log_;
  kern::Systeem& sys_;
  std::string reden_;
};

}  // namespace kavelo::venster
