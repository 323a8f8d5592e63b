// The platform part of the search: one function that asks the system's
// DNS-SD daemon and fills a Verzameling. On Linux it is Avahi's client
// library (zoek_avahi.cpp).
#pragma once

#include "bonjour/bonjour.h"
#include "bonjour/verzameling.h"

namespace kavelo::bonjour {

// Runs the three phases into v, on the calling thread; ends early when ctx
// ends (the caller then reports the context's cause). Errors:
// FoutNietHier() when no daemon answers, "de Bonjour-dienst van de
// computer antwoordt niet (<code>)" when both browses are refused or the
// daemon goes away during the browse.
kern::Fout zoekNatief(const kern::Context& ctx, const Tijden& tijden, Verzameling& v);

}  // namespace kavelo::bonjour
