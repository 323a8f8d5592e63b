// Package instelling: the data folder, the settings file and its
// crash-safe writer.
//
//   auto map = instelling::Standaard().value();
//   auto inst = map.Laad();        // empty record when there is no file
//   inst->Gepauzeerd = true;
//   map.Bewaar(*inst);
#pragma once

#include "instelling/instellingen.h"
#include "instelling/map.h"
#include "instelling/schrijfveilig.h"

namespace kavelo::instelling {

inline constexpr const char* kInstellingenBestand = "instellingen.json";

}  // namespace kavelo::instelling
