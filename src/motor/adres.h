// The shop's address as the user types it, made into a base address.
#pragma once

#include <string>
#include <string_view>

#include "kern/fout.h"

namespace kavelo::motor {

// Turns what the user typed into "scheme://host[:port]": spaces trimmed,
// "https://" put in front when no scheme is given, host in lower case, an
// IPv6 host in brackets, path, query and fragment dropped. Plain "http" is
// accepted only for this computer's own addresses (lokaal). Errors:
// "vul het adres van de winkel in", "dit is geen adres van een winkel",
// "het adres moet met https beginnen".
kern::Uitkomst<std::string> SchoonAdres(std::string_view tekst);

// True for "localhost" and for loopback IP addresses (127.0.0.0/8, ::1,
// also an IPv4 loopback address written as IPv6). host is without brackets.
bool lokaal(std::string_view host);

}  // namespace kavelo::motor
