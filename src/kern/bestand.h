// Reading whole files with a bound on their size, and opening files that the
// program finds (in its data folder, named by another program) so that what
// stands in their place cannot hold it up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kern/fout.h"

namespace kavelo::kern {

// The error of a file that does not exist; compare with Is().
const Fout& FoutBestaatNiet();
// The error of a path that names something other than a regular file (a
// FIFO, a device, a socket, a folder); compare with Is().
const Fout& FoutGeenGewoonBestand();

// Reads the whole file; a file larger than max is an error, so a hostile
// or broken file cannot take the memory. The error of a missing file wraps
// FoutBestaatNiet(); others carry the system's reason. It opens whatever
// the path names and waits as long as that takes: for files the user hands
// over (a pipe is fine there); a file the program finds by itself goes
// through GewoonBestand.
Uitkomst<std::string> LeesBestand(const std::string& pad, std::size_t max);

// A regular file open for reading; the descriptor is closed when this goes.
// Movable, not copyable.
//
// Opening never waits on what the path names: a FIFO in a file's place
// would hold the open until a writer comes, and a device (a link to
// /dev/zero) would feed every read for ever. The path is opened without
// blocking, and anything but a regular file is refused before a byte is
// read. Links are followed: a link to a regular file is harmless, and what
// a link leads to is what the check looks at. Reads of a regular file end
// at its end, so a caller that bounds what it reads also bounds the time.
class GewoonBestand {
 public:
  // A missing file wraps FoutBestaatNiet() ("open <pad>: no such file or
  // directory"); anything but a regular file wraps FoutGeenGewoonBestand()
  // ("open <pad>: geen gewoon bestand", for a folder "read <pad>: is a
  // directory", as reading it would say); other errors carry the reason.
  static Uitkomst<GewoonBestand> Open(const std::string& pad);

  GewoonBestand(GewoonBestand&& ander) noexcept;
  GewoonBestand& operator=(GewoonBestand&& ander) noexcept;
  GewoonBestand(const GewoonBestand&) = delete;
  GewoonBestand& operator=(const GewoonBestand&) = delete;
  ~GewoonBestand();

  // The descriptor, open for reading; owned by this object.
  int Fd() const { return fd_; }
  // The file's size when it was opened.
  std::uint64_t Grootte() const { return grootte_; }
  // The file's permission bits when it was opened.
  unsigned Modus() const { return modus_; }

  // Reads the rest of the file; more than max bytes in all is an error
  // ("read <pad>: bestand groter dan <max> bytes"), also for a file that
  // grows while it is read.
  Uitkomst<std::string> LeesAlles(std::size_t max);

 private:
  GewoonBestand(std::string pad, int fd, std::uint64_t grootte, unsigned modus)
      : pad_(std::move(pad)), fd_(fd), grootte_(grootte), modus_(modus) {}

  std::string pad_;
  int fd_ = -1;
  std::uint64_t grootte_ = 0;
  unsigned modus_ = 0;
};

// Reads the whole of a regular file, at most max bytes, never waiting on
// what the path names: GewoonBestand::Open, then LeesAlles. A file whose
// size is above max is refused before it is read.
Uitkomst<std::string> LeesGewoonBestand(const std::string& pad, std::size_t max);

// The error of a file above the bound: "read <pad>: bestand groter dan <max> bytes".
Fout TeGrootFout(const std::string& pad, std::uint64_t max);

// "open <pad>: <reason>" style text of an errno value.
Fout SysteemFout(std::string_view wat, const std::string& pad, int errnum);

}  // namespace kavelo::kern
