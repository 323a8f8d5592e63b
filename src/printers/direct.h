// Direct printers: network printers the program talks to itself, by raw TCP
// ("socket://") or by IPP ("ipp://", "ipps://"), with their live state asked
// of the printer; and the repair of a queue that sends raw data to port 631.
//
// Every question is bounded: 3 s for a socket printer's state and for a
// reachability test, 5 s for an IPP question. In test mode only this
// computer is asked anything (grens). Nothing here keeps state; calls may
// run at the same time.
#pragma once

#include <string>
#include <string_view>

#include "instelling/instellingen.h"
#include "ipp/ipp.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "printers/printer.h"
#include "printers/stand.h"

namespace kavelo::printers {

// A direct-printer setting as a Printer with its state. A malformed address
// gives an unusable printer with an explanation rather than none.
Printer rechtstreeks(const kern::Context& ctx, bool alleenProef, const instelling::Rechtstreeks& r);

// The state of a raw TCP printer at host and port: a Zebra ("zpl") by its
// host status; any other language by whether it takes a connection.
Staat socketStand(const kern::Context& ctx, std::string_view hostEnPoort, std::string_view taal);

// Fills state, model and paper of a Brother QL from its status answer.
void brotherStand(const kern::Context& ctx, Printer& p, std::string_view hostEnPoort);

// Fills state, formats and model of a direct IPP printer (p.IPP).
void ippStand(const kern::Context& ctx, Printer& p);

// Whether the printer at host and port takes data: a Zebra that answers or
// takes the question, or any port that takes a connection.
bool bereikbaar(const kern::Context& ctx, std::string_view hostEnPoort, std::string_view taal);

// The printer attributes of Get-Printer-Attributes at an IPP address: state,
// formats, make and model.
kern::Uitkomst<ipp::Attributen> printerVragen(const kern::Context& ctx, std::string_view adres);

// The queue can be repaired: it is unusable, has a queue name and a socket
// address, and test mode allows that address.
bool KanHerstellen(bool alleenProef, const Printer& p);

// A direct-printer setting that takes the place of a queue that sends raw
// data to port 631: raw printing on port 9100 when the printer's language is
// known and the port takes data, else IPP on the queue's port when the
// printer reads PDF. Nothing is printed and the queue is left as it is.
kern::Uitkomst<instelling::Rechtstreeks> Herstel(const kern::Context& ctx, bool alleenProef, const Printer& p);

}  // namespace kavelo::printers
