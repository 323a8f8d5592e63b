// What the program and the window module (raam_gtk.cpp, loaded by
// raam_laden.cpp) share; see kern/moduul.h.
#pragma once

#include <memory>
#include <string_view>

#include "instelling/map.h"
#include "kern/systeem.h"
#include "logboek/logboek.h"
#include "venster/raam.h"

namespace kavelo::venster {

// Raised whenever Raam or the factory below changes.
inline constexpr int kRaamVersie = 2;

// The module's factory, exported as kavelo_maak_raam: the GTK window, or
// nullptr when the process has no display. The caller owns the window.
using MaakGtkRaam = Raam*(const instelling::Map& map, const logboek::Logger& log, Herstart herstart);

// The module's bytes (a generated source of the build).
std::string_view RaamModuul();

// MaakRaam with the module of these bytes: the window, or the browser with
// the reason (no display, the module does not load) as BrowserRaam logs it.
std::unique_ptr<Raam> MaakRaamUit(std::string_view moduul, const instelling::Map& map, const logboek::Logger& log,
                                  kern::Systeem& sys, Herstart herstart = nullptr);

}  // namespace kavelo::venster
