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
// The window can start the background process again: when the page finds
// it gone, it offers "Opnieuw starten" (the page asks the window over
// WebKit's script message channel "kavelo", which only the window's own
// page can reach), and the window runs herstart beside its event loop.
//
// The window's web data (its cache and storage) lives in the folder
// "webkit" of the data folder, so a test folder keeps its own, and what
// the window process creates is this user's only (0600 files, 0700
// folders).
//
// Without a display, or in a build without WebKitGTK, the page opens in the
// user's browser instead (xdg-open) and the log says why. The browser gets
// "venster.html" in the data folder, readable by this user only, which
// forwards to the address: the token is on no command line.
//
// Threads: Toon runs the window's event loop on the calling thread, which
// must be the process's main thread; it returns when the window is closed.
#pragma once

#include <functional>
#include <string>

#include "instelling/map.h"
#include "kern/fout.h"
#include "kern/systeem.h"
#include "logboek/logboek.h"

namespace kavelo::venster {

// "het venster is al open": another window process of this data folder
// shows the window (and has been asked to come forward). Compare with Is().
const kern::Fout& FoutAlOpen();

// Makes the background process run again (when it does not) and gives the
// address of the page it then serves; an error when it does not start.
// Called on a task of the window process, never on its main thread.
using Herstart = std::function<kern::Uitkomst<std::string>()>;

// Shows the page at adres in the window of this data folder and returns
// when the window is closed. sys runs xdg-open for the browser fallback;
// herstart (may be empty: no such offer) is what "Opnieuw starten" runs.
kern::Fout Toon(const instelling::Map& map, const std::string& adres, const logboek::Logger& log,
                kern::Systeem& sys = kern::EchtSysteem(), Herstart herstart = nullptr);

}  // namespace kavelo::venster
