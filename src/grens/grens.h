// Package grens: the limits of test mode.
//
// In test mode the program must never print on a real printer or contact
// a real device. Grens answers, before every hand-over and every question
// to a printer, whether the queue or the address may be used. Outside test
// mode everything is allowed.
#pragma once

#include <string_view>

#include "kern/fout.h"

namespace kavelo::grens {

// The only print queue that test mode uses.
inline constexpr std::string_view kProefWachtrij = "Morvan-Proef";

struct Grens {
  bool AlleenProef = false;  // test mode

  // No error when the queue may be used.
  kern::Fout Wachtrij(std::string_view naam) const;
  // No error when the address ("host:port", "[v6]:port" or a bare host) is
  // this computer or test mode is off.
  kern::Fout Adres(std::string_view adres) const;
};

// The host of "host:port" / "[host]:port", or the whole text when it does
// not split, with square brackets taken off.
std::string_view hostVan(std::string_view adres);

// "localhost" or a loopback IP address (127.0.0.0/8, ::1, ::ffff:127.x).
bool dezeComputer(std::string_view host);

}  // namespace kavelo::grens
