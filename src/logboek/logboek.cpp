/*
 * Turns log events into single key=value text lines and writes them to one or more destinations,
 * one of them a file that rotates by size. Open makes the folder, opens the file and hands back a
 * Logger that shares it; Log builds the line once and passes it to every destination. The file's
 * descriptor and byte count change together under one mutex, so threads may write at the same
 * time.
 */
#include "logboek/logboek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "kern/aanhalen.h"
#include "kern/bestand.h"

namespace kavelo::logboek {
namespace {

// geschreven is kept current on failure too, so the caller can account for bytes that reached the
// file before the error.
kern::Fout schrijfAlles(int fd, std::string_view bytes, std::size_t& geschreven) {
  geschreven = 0;
  while (geschreven < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + geschreven, bytes.size() - geschreven);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kern::Fout::Nieuw("write: " + kern::SysteemReden(errno));
    }
    // write may take fewer bytes than asked; the next round continues after them.
    geschreven += static_cast<std::size_t>(n);
  }
  return {};
}

const char* niveauTekst(Niveau n) {
  switch (n) {
    case Niveau::Info: return "INFO";
    case Niveau::Waarschuwing: return "WARN";
    case Niveau::Fout: return "ERROR";
  }
  return "INFO";
}

}  // namespace

std::string Citeer(std::string_view s) {
  // An empty text is quoted as well, so a key is never followed by nothing.
  const bool kaal = !s.empty() && s.find_first_of(" =\"") == std::string_view::npos && kern::Drukbaar(s);
  return kaal ? std::string(s) : kern::Aanhalen(s);
}

kern::Uitkomst<std::size_t> FdSchrijver::Schrijf(std::string_view bytes) {
  std::size_t n = 0;
  if (kern::Fout f = schrijfAlles(fd_, bytes, n)) return kern::Mis(f);
  return n;
}

Bestand::~Bestand() {
  kern::Negeer(Sluit(), "a file closed before needs no closing; a destructor has no one to tell");
}

kern::Fout Bestand::open() {
  kern::OpSlot vast(mu_);
  return openLocked();
}

// The caller holds mu_. Schrijf reopens through this one because it already has the lock.
kern::Fout Bestand::openLocked() {
  const int fd = ::open(pad_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return kern::SysteemFout("open", pad_, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason is kept first.
    const int e = errno;
    ::close(fd);
    return kern::SysteemFout("stat", pad_, e);
  }
  f_ = fd;
  // Appending continues an existing file, so the count starts at its present size, not at zero.
  n_ = st.st_size;
  return {};
}

kern::Uitkomst<std::size_t> Bestand::Schrijf(std::string_view bytes) {
  kern::OpSlot vast(mu_);
  // The size is checked before the write, so a line is not split over two files; one longer than
  // the limit still goes out whole. A closed file is opened again here, also after Sluit.
  if (f_ < 0 || n_ + static_cast<std::int64_t>(bytes.size()) > kMaxGrootte) {
    // Rotate: the current file becomes ".1" and this line starts a new one.
    // A failed reopen writes nothing; the next line tries again.
    if (f_ >= 0) {
      ::close(f_);
      f_ = -1;
      ::rename(pad_.c_str(), (pad_ + ".1").c_str());
    }
    if (kern::Fout f = openLocked()) return kern::Mis(f);
  }
  std::size_t n = 0;
  kern::Fout f = schrijfAlles(f_, bytes, n);
  // Counted before the error is looked at: a partial write also made the file grow.
  n_ += static_cast<std::int64_t>(n);
  if (f) return kern::Mis(f);
  return n;
}

kern::Fout Bestand::Sluit() {
  kern::OpSlot vast(mu_);
  if (f_ < 0) return kern::Fout::Nieuw("invalid argument");
  ::close(f_);
  f_ = -1;
  return {};
}

std::string Waarde::Tekst() const {
  struct Bezoeker {
    std::string operator()(const std::string& s) const { return Citeer(s); }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(double d) const {
      char buf[64];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
      return ec == std::errc() ? std::string(buf, p) : "NaN";
    }
    std::string operator()(const kern::Fout& f) const { return Citeer(f ? f.Tekst() : "<nil>"); }
    std::string operator()(const kern::Tijd& t) const { return t.RFC3339Milli(); }
    // The list is quoted as a whole: a and b become [a b], quoted for its space, while a alone
    // stays a bare [a].
    std::string operator()(const std::vector<std::string>& l) const {
      std::string s = "[";
      for (std::size_t i = 0; i < l.size(); ++i) s += (i ? " " : "") + l[i];
      return Citeer(s + "]");
    }
  };
  return std::visit(Bezoeker{}, v_);
}

std::string Logger::Regel(const kern::Tijd& tijd, Niveau niveau, std::string_view bericht,
                          const Velden& velden) const {
  std::string r = "time=" + tijd.RFC3339Milli() + " level=" + niveauTekst(niveau) + " msg=" + Citeer(bericht);
  // Each fixed field brought its own leading space in Met, so no separator is needed here.
  r += voorvoegsel_;
  for (const auto& v : velden) r += " " + Citeer(v.sleutel) + "=" + v.waarde.Tekst();
  return r;
}

void Logger::Log(Niveau niveau, std::string_view bericht, const Velden& velden) const {
  if (doelen_.empty()) return;
  const std::string regel = Regel(kern::Tijd::Nu(), niveau, bericht, velden) + "\n";
  // A log that cannot be written must not stop the work it describes.
  for (const auto& d : doelen_) kern::Negeer(d->Schrijf(regel), "a log that cannot be written has nowhere to say so");
}

Logger Logger::Met(const Velden& vast) const {
  Logger l = *this;
  for (const auto& v : vast) l.voorvoegsel_ += " " + Citeer(v.sleutel) + "=" + v.waarde.Tekst();
  return l;
}

kern::Uitkomst<std::pair<Logger, std::shared_ptr<Bestand>>> Open(const std::string& logmap,
                                                                 std::shared_ptr<Schrijver> extra) {
  // Create the folder and its parents.
  for (std::size_t i = 1; i <= logmap.size(); ++i) {
    // For "/a/b" this makes "/a" at i=2 and "/a/b" at i=4. Starting at 1 skips the empty name
    // before a leading slash.
    if (i == logmap.size() || logmap[i] == '/') {
      const std::string deel = logmap.substr(0, i);
      if (::mkdir(deel.c_str(), 0700) != 0 && errno != EEXIST) return kern::Mis(kern::SysteemFout("mkdir", deel, errno));
    }
  }
  auto bestand = std::make_shared<Bestand>(logmap + "/kavelo.log");
  if (kern::Fout f = bestand->open()) return kern::Mis(f);
  std::vector<std::shared_ptr<Schrijver>> doelen{bestand};
  if (extra) doelen.push_back(std::move(extra));
  return std::pair{Logger(std::move(doelen)), bestand};
}

}  // namespace kavelo::logboek
