// The window process: one native window per data folder that shows the
// page the background process serves on 127.0.0.1.
//
//   kern::Fout f = venster::Toon(map, "http://127.0.0.1:50123/t/<teken>/", log);
//   if (f.Is(venster::FoutAlOpen())) ...   // the open window came forward
//
// The window keeps itself on the local page: every other address goes to
// the user's browser. One window at a time: the process that shows one
// holds an exclusive lock on "venster.slot" in the data folder, with its
// process id in the file; a second Toon sends that process SIGUSR1, which
// brings the window to the front (restored when minimised), and returns
// "het venster is al open". Position and size are kept in the data folder.
//
// Without a display, or in a build without WebKitGTK, the page opens in the
// user's browser instead (xdg-open) and the log says why. The browser gets
// "venster.html" in the data folder, readable by this user only, which
// forwards to the address: the token is on no command line.
//
// Threads: Toon runs the window's event loop on the calling thread, which
// must be the process's main thread; it returns when the window is closed.
#pragma once

#include <string>

#include "instelling/map.h"
#include "kern/fout.h"
#include "kern/systeem.h"
#include "logboek/logboek.h"

namespace kavelo::venster {

// "het venster is al open": another window process of this data folder
// shows the window (and has been asked to come forward). Compare with Is().
const kern::Fout& FoutAlOpen();

// Shows the page at adres in the window of this data folder and returns
// when the window is closed. sys runs xdg-open for the browser fallback.
kern::Fout Toon(const instelling::Map& map, const std::string& adres, const logboek::Logger& log,
                kern::Systeem& sys = kern::EchtSysteem());

}  // namespace kavelo::venster
