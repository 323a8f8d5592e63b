// One TCP connection for one question to a printer: opened within the
// context, every wait bounded by the context's deadline and cut short when
// the context ends. Used for the short questions to label printers.
#pragma once

#include <netdb.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::kern {

// The addresses of a host for a TCP port, as TcpVerbinding::Open looks
// them up: the wait ends with ctx ("dial tcp: lookup <host>: i/o timeout"
// or "operation was canceled"), the look-up itself is left to end in the
// background. For other senders that open their own sockets.
using TcpAdressen = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;
kern::Uitkomst<TcpAdressen> ZoekTcpAdressen(const kern::Context& ctx, const std::string& host,
                                            const std::string& poort);

class TcpVerbinding {
 public:
  // Connects to adres ("host:port", an IPv6 host in brackets). Errors read
  // like "dial tcp 127.0.0.1:9100: connect: connection refused". The name
  // look-up obeys ctx too: when ctx ends first the call returns with "dial
  // tcp: lookup <host>: i/o timeout" (or "operation was canceled"), and the
  // look-up is left to end in the background.
  static kern::Uitkomst<TcpVerbinding> Open(const kern::Context& ctx, std::string_view adres);

  TcpVerbinding(TcpVerbinding&& ander) noexcept;
  TcpVerbinding& operator=(TcpVerbinding&&) = delete;
  TcpVerbinding(const TcpVerbinding&) = delete;
  TcpVerbinding& operator=(const TcpVerbinding&) = delete;
  ~TcpVerbinding();  // closes the connection

  // Writes all of data.
  kern::Fout Schrijf(std::string_view data);
  // Reads at most max bytes into buf (at least one); the end of the stream
  // is the error "EOF".
  kern::Uitkomst<std::size_t> Lees(char* buf, std::size_t max);

 private:
  TcpVerbinding(const kern::Context& ctx, int fd, int wekker, std::string naam);
  // Waits until fd is ready for events; the error when the context ends
  // or its deadline passes first.
  kern::Fout wacht(short events, std::string_view op);

  kern::Context ctx_;
  int fd_ = -1;
  int wekker_ = -1;  // eventfd that the context's end hook writes to
  kern::Haak haak_;
  std::string naam_;  // "127.0.0.1:9100->127.0.0.1:4711" style, for errors
};

}  // namespace kavelo::kern
