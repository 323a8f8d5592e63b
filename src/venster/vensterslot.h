// The single-window guard around a Raam: the lock on "venster.slot" and the
// SIGUSR1 that asks the window process holding it to come forward.
#pragma once

#include <string>

#include "instelling/map.h"
#include "kern/fout.h"
#include "venster/raam.h"

namespace kavelo::venster {

inline constexpr const char* kSlotBestand = "venster.slot";

// Opens or creates the lock file (0600) and tries the exclusive lock
// without waiting. Held elsewhere: haalNaarVoren, then FoutAlOpen(), the
// file unchanged. With the lock: the own process id and a line end become
// the file's content, SIGUSR1 calls raam.NaarVoren() for as long as
// raam.Toon(adres) runs, and the lock is released when that returns.
kern::Fout eenmaal(const instelling::Map& map, const std::string& adres, Raam& raam);

// Reads at most 32 bytes from the start of the open lock file, trims them,
// and sends SIGUSR1 to the process id they hold when it is a whole number
// greater than 1 and that process holds the lock on the file (so a stale
// number, now another program's, is never signalled). Every failure is
// ignored.
void haalNaarVoren(int fd);

}  // namespace kavelo::venster
