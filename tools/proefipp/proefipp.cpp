/*
 * Plays an IPP printer on a loopback port for tests, with behaviour that can be set per operation.
 * One task accepts connections and starts a further task for each of them, which reads HTTP
 * requests, counts the IPP operation and then answers, misbehaves or closes as the rule says.
 * Rules, formats and counters are shared with the test's thread under mu_, and veranderd_ wakes
 * whoever waits for a count. The eventfd stop_ is written once and not read, so it stays readable
 * and ends every poll; the destructor then joins the tasks before closing the descriptors they
 * use.
 */
#include "proefipp/proefipp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "ipp/ipp.h"

namespace kavelo::proefipp {
namespace {

// Bounds on what a client may send: a header this large or a body larger
// than this ends the connection.
constexpr std::size_t kMaxKop = 64u << 10;
constexpr std::size_t kMaxLichaam = 256u << 20;

// Reads errno, so call it directly after the failing call, before a close can change the value.
kern::Fout sysFout(std::string_view wat) {
  return kern::Foutf("{}: {}", wat, kern::SysteemReden(errno));
}

bool schrijfAlles(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
    // the client into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The Content-Length of a request header; nullopt when it has none or it
// does not read as a number within the bound.
std::optional<std::size_t> lengte(std::string_view kop) {
  for (std::size_t begin = 0; begin < kop.size();) {
    std::size_t eind = kop.find("\r\n", begin);
    // The caller cuts the header off before its blank line, so the last line has no line ending of
    // its own.
    if (eind == std::string_view::npos) eind = kop.size();
    std::string_view regel = kop.substr(begin, eind - begin);
    begin = eind + 2;
    const std::size_t dp = regel.find(':');
    if (dp == std::string_view::npos) continue;
    std::string naam(regel.substr(0, dp));
    // Header names are case-insensitive in HTTP, so "Content-length" has to match as well.
    for (char& c : naam) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (naam != "content-length") continue;
    std::string_view waarde = regel.substr(dp + 1);
    while (!waarde.empty() && waarde.front() == ' ') waarde.remove_prefix(1);
    while (!waarde.empty() && waarde.back() == ' ') waarde.remove_suffix(1);
    std::size_t n = 0;
    const auto [p, ec] = std::from_chars(waarde.data(), waarde.data() + waarde.size(), n);
    // The number must fill the whole value: "12a", "-1" and an empty value are all refused, as is
    // one above the bound.
    if (ec != std::errc() || p != waarde.data() + waarde.size() || n > kMaxLichaam) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

}  // namespace

kern::Uitkomst<std::unique_ptr<Proefipp>> Proefipp::Start() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kern::Mis(sysFout("socket"));
  // The port stays 0, which lets the system choose a free one; getsockname then writes the chosen
  // port back into this structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    kern::Fout f = sysFout("listen tcp 127.0.0.1:0");
    ::close(fd);
    return kern::Mis(f);
  }
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    kern::Fout f = sysFout("eventfd");
    ::close(fd);
    return kern::Mis(f);
  }
  std::unique_ptr<Proefipp> p(new Proefipp(fd, ntohs(a.sin_port), stop));
  // The task holds a bare pointer to the object. That works because the object stays at its place
  // on the heap and its destructor waits for the tasks.
  p->taken_.Start([q = p.get()] { q->neemAan(); });
  return p;
}

Proefipp::~Proefipp() {
  // An eventfd accepts writes of eight bytes, hence the 64-bit type.
  const std::uint64_t een = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_, &een, sizeof een);
  taken_.Wacht();
  ::close(luister_);
  ::close(stop_);
}

std::string Proefipp::Adres() const {
  return fmt::format("ipp://127.0.0.1:{}/ipp/print", poort_);
}

// Replaces an earlier rule for the operation. It takes effect for requests whose rule has not been
// looked up yet; status matters only with Gedrag::Fout.
void Proefipp::Zet(std::uint16_t operatie, Gedrag gedrag, std::uint16_t status) {
  kern::OpSlot vast(mu_);
  regels_[operatie] = Regel{gedrag, status};
}

void Proefipp::ZetFormaten(std::vector<std::string> formaten) {
  kern::OpSlot vast(mu_);
  formaten_ = std::move(formaten);
}

std::size_t Proefipp::Aantal(std::uint16_t operatie) const {
  kern::OpSlot vast(mu_);
  // Uses find, because operator[] would insert an entry and cannot be used in a const method.
  const auto it = aantallen_.find(operatie);
  return it == aantallen_.end() ? 0 : it->second;
}

std::size_t Proefipp::Verbindingen() const {
  kern::OpSlot vast(mu_);
  return verbindingen_;
}

// Waits until the operation has been counted n times in total, earlier requests included, or until
// the context ends. False means that it ended with the count still below n.
bool Proefipp::WachtOp(const kern::Context& ctx, std::uint16_t operatie, std::size_t n) {
  // The hook only sets a flag and wakes the waiter: the context is never
  // asked while mu_ is held, since ending it runs hooks that take mu_.
  std::atomic<bool> einde{false};
  const kern::Haak haak = ctx.BijEinde([&] {
    // Taking and releasing the lock after setting the flag prevents a lost wake-up: a waiter that
    // has just seen einde as false still holds mu_, so the signal cannot fall between its check
    // and its sleep.
    einde = true;
    { kern::OpSlot vast(mu_); }
    veranderd_.SeinAlle();
  });
  kern::OpSlot vast(mu_);
  veranderd_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return aantallen_[operatie] >= n || einde; });
  // The count decides, not the flag, so a last request that arrives together with the end still
  // gives true.
  return aantallen_[operatie] >= n;
}

void Proefipp::neemAan() {
  for (;;) {
    pollfd p[2] = {{stop_, POLLIN, 0}, {luister_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Stopping goes before a connection that is waiting at the same moment.
    if (n < 0 || (p[0].revents & POLLIN)) return;
    if (!(p[1].revents & POLLIN)) continue;
    const int fd = ::accept4(luister_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      kern::OpSlot vast(mu_);
      ++verbindingen_;
    }
    taken_.Start([this, fd] { bedien(fd); });
  }
}

// Appends one chunk to buf, whatever its size, so callers loop until they have enough. False means
// the client closed, an error occurred or the printer is stopping; closing fd is left to the
// caller.
bool Proefipp::lees(int fd, std::string& buf) const {
  char stuk[64 * 1024];
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p[1].revents & POLLIN)) return false;
    const ssize_t r = ::recv(fd, stuk, sizeof stuk, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf.append(stuk, static_cast<std::size_t>(r));
    return true;
  }
}

std::string Proefipp::antwoord(std::uint16_t operatie, std::uint16_t status, std::int32_t id) {
  ipp::Bericht b = ipp::Verzoek(0);
  b.Code = status;
  b.ID = id;
  // IPP statuses below 0x0100 mean success, and only those answers carry attributes.
  if (status < 0x0100) {
    kern::OpSlot vast(mu_);
    if (operatie == ipp::kGetPrinterAttributes) {
      b.Voeg(ipp::Tag::Printer,
             ipp::Attribuut{"printer-state", {ipp::Waarde{.Soort = ipp::Tag::Opsomming, .Getal = 3}}});
      b.Voeg(ipp::Tag::Printer, ipp::Trefwoord("printer-state-reasons", "none"));
      b.Voeg(ipp::Tag::Printer,
             ipp::Attribuut{"printer-is-accepting-jobs", {ipp::Waarde{.Soort = ipp::Tag::Waarheid, .Getal = 1}}});
      ipp::Attribuut formaten{"document-format-supported", {}};
      for (const std::string& f : formaten_)
        formaten.Waarden.push_back(ipp::Waarde{.Soort = ipp::Tag::Mime, .Tekst = f});
      // An IPP attribute needs at least one value, so with an empty list it is left out
      // altogether.
      if (!formaten.Waarden.empty()) b.Voeg(ipp::Tag::Printer, std::move(formaten));
      b.Voeg(ipp::Tag::Printer,
             ipp::Attribuut{"printer-make-and-model", {ipp::Waarde{.Soort = ipp::Tag::Tekst, .Tekst = "Proef IPP"}}});
    } else if (operatie == ipp::kPrintJob) {
      // bedien raised the count before asking for this answer, so a first Print-Job handled on its
      // own gets job-id 1.
      b.Voeg(ipp::Tag::Job, ipp::Geheel("job-id", static_cast<std::int32_t>(aantallen_[ipp::kPrintJob])));
      b.Voeg(ipp::Tag::Job, ipp::Attribuut{"job-state", {ipp::Waarde{.Soort = ipp::Tag::Opsomming, .Getal = 3}}});
    } else if (operatie == ipp::kGetJobAttributes) {
      // In IPP a job-state of 9 means completed, so a client that asks after its job sees it
      // finished at the first question.
      b.Voeg(ipp::Tag::Job, ipp::Attribuut{"job-state", {ipp::Waarde{.Soort = ipp::Tag::Opsomming, .Getal = 9}}});
    }
  }
  auto bytes = ipp::Codeer(b);
  return bytes ? *bytes : std::string();
}

void Proefipp::bedien(int fd) {
  // Lives as long as the connection: bytes read past the end of one request are the start of the
  // next.
  std::string buf;
  for (;;) {
    // The header, up to its blank line.
    std::size_t eind;
    while ((eind = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > kMaxKop || !lees(fd, buf)) {
        ::close(fd);
        return;
      }
    }
    const std::optional<std::size_t> n = lengte(std::string_view(buf).substr(0, eind));
    // Without a usable length the end of the body is unknown, so the connection closes without an
    // answer.
    if (!n) break;
    buf.erase(0, eind + 4);

    // The body: the IPP message (counted once its operation is known) and
    // the document after it. Only its first bytes are kept.
    std::string begin;
    std::size_t binnen = 0;
    bool geteld = false;
    // Stays 0 when the body has fewer than four bytes; nothing is counted then, and a rule set for
    // operation 0 would apply.
    std::uint16_t operatie = 0;
    std::int32_t id = 0;
    for (;;) {
      // Takes no more than this body still needs. With a length of 100000 and 65536 bytes in buf,
      // the first round takes 65536 and a later one at most 34464; the rest stays for the next
      // request.
      const std::size_t neem = std::min(buf.size(), *n - binnen);
      if (begin.size() < 8) begin.append(buf, 0, std::min(neem, 8 - begin.size()));
      binnen += neem;
      buf.erase(0, neem);
      // Counted as soon as the operation is known, so WachtOp can return while the document is
      // still coming in. The bytes 00 0B give operation 0x000B.
      if (!geteld && begin.size() >= 4) {
        operatie = static_cast<std::uint16_t>((static_cast<unsigned char>(begin[2]) << 8) |
                                              static_cast<unsigned char>(begin[3]));
        kern::OpSlot vast(mu_);
        ++aantallen_[operatie];
        geteld = true;
        veranderd_.SeinAlle();
      }
      // Checked before reading on, since a body that is already complete, or empty, would
      // otherwise block on a client that is waiting for its answer.
      if (binnen == *n) break;
      if (!lees(fd, buf)) {
        ::close(fd);
        return;
      }
    }
    if (begin.size() >= 8) {
      // The request id is big-endian in bytes 4 to 7: 00 00 01 02 is 258. The shifts are done
      // unsigned, so a high first byte does not overflow.
      id = static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(begin[4])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(begin[5])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(begin[6])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(begin[7])));
    }

    // Copied under the lock, so that the slow part, sending or staying silent, runs without it.
    Regel regel;
    {
      kern::OpSlot vast(mu_);
      if (const auto it = regels_.find(operatie); it != regels_.end()) regel = it->second;
    }
    if (regel.gedrag == Gedrag::Sluit) break;
    if (regel.gedrag == Gedrag::Zwijg) {
      // Silent until the client gives up or the printer stops.
      std::string weg;
      while (lees(fd, weg)) weg.clear();
      break;
    }
    // Rommel sends HTML under the IPP content type. In the other case that gets here without
    // Gedrag::Fout, status 0 is used, which is success.
    const std::string lichaam = regel.gedrag == Gedrag::Rommel
                                    ? std::string("<html><body>Bedankt!</body></html>")
                                    : antwoord(operatie, regel.gedrag == Gedrag::Fout ? regel.status : 0, id);
    const std::string kop =
        fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: {}\r\n\r\n", lichaam.size());
    // After a full write the loop goes back for the next request on the same connection.
    if (!schrijfAlles(fd, kop + lichaam)) break;
  }
  ::close(fd);
}

}  // namespace kavelo::proefipp
