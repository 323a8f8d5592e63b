// Which addresses the window shows itself; every other one goes to the
// user's browser.
#pragma once

#include <string_view>

namespace kavelo::venster {

// True for "about:" addresses and for http addresses on the host
// "127.0.0.1" whose path begins with "/t/" (any port). "localhost" is not
// that host: it goes to the browser like every other site.
bool BlijftInVenster(std::string_view adres);

// True for the addresses the window may hand to the browser: http, https
// and mailto. Others (file:, custom schemes of desktop programs) are not
// handed to the system's opener, which could run a local program for them.
bool NaarBrowser(std::string_view adres);

}  // namespace kavelo::venster
