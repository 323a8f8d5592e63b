// What the program and the tray module (statusitem_indicator.cpp, loaded
// by statusitem_laden.cpp) share; see kern/moduul.h.
#pragma once

#include <memory>
#include <string_view>

#include "instelling/map.h"
#include "logboek/logboek.h"
#include "menubalk/statusitem.h"

namespace kavelo::menubalk {

// Raised whenever Statusitem or the factory below changes.
inline constexpr int kStatusitemVersie = 1;

// The module's factory, exported as kavelo_maak_statusitem: the tray icon,
// or nullptr when there is none (the module has logged why). The caller
// owns the item.
using MaakIndicator = Statusitem*(const instelling::Map& map, const logboek::Logger& log);

// The module's bytes (a generated source of the build).
std::string_view StatusitemModuul();

// MaakStatusitem with the module of these bytes: the tray icon, or
// ZonderIcoon with the reason in the log (no display, the module does not
// load, or what the module said).
std::unique_ptr<Statusitem> MaakStatusitemUit(std::string_view moduul, const instelling::Map& map,
                                              const logboek::Logger& log);

}  // namespace kavelo::menubalk
