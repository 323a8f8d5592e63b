// Dropping the connection of a request that is being handled, as a network
// or a crashed shop would: the client gets no answer at all.
#pragma once

#include <httplib.h>

namespace kavelo::proefwinkel {

// Shuts down both directions of the request's connection; the server's own
// answer then goes nowhere. False when the connection was not found.
bool VerbreekVerbinding(const httplib::Request& q);

}  // namespace kavelo::proefwinkel
