// The program's log: structured text lines in a size-capped file.
//
//   auto [log, bestand] = logboek::Open(logmap, &stderrSchrijver).value();
//   log.Info("de kavelo draait", {{"versie", "1.6.0"}, {"proef", true}});
//   auto winkelLog = log.Met({{"winkel", adres}});   // "winkel" first on every line
//
// A line reads
//   time=2026-12-06T16:25:00.123+01:00 level=INFO msg="de kavelo draait" versie=1.6.0 proef=true
// Keys and values that are empty or hold a space, "=", a double quote or an
// unprintable character are quoted with escapes; others are written as is.
// The file "kavelo.log" is rotated once to "kavelo.log.1" when a line would
// take it past 5 MiB, so a line never straddles two files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kern/fout.h"
#include "kern/slot.h"
#include "kern/tijd.h"

namespace kavelo::logboek {

// A destination for whole lines; each line is handed over in one call.
class Schrijver {
 public:
  virtual ~Schrijver() = default;
  virtual kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) = 0;
};

// Writes to a file descriptor that this object does not own (stderr).
class FdSchrijver final : public Schrijver {
 public:
  explicit FdSchrijver(int fd) : fd_(fd) {}
  kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) override;

 private:
  int fd_;
};

inline constexpr std::int64_t kMaxGrootte = 5 * 1024 * 1024;

// The size-capped log file.
class Bestand final : public Schrijver {
 public:
  explicit Bestand(std::string pad) : pad_(std::move(pad)) {}
  ~Bestand() override;
  Bestand(const Bestand&) = delete;
  Bestand& operator=(const Bestand&) = delete;

  // Opens (creates, 0600) the file for appending and reads its size.
  kern::Fout open() KERN_SLUIT_UIT(mu_);
  kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) override KERN_SLUIT_UIT(mu_);
  kern::Fout Sluit() KERN_SLUIT_UIT(mu_);
  const std::string& Pad() const { return pad_; }

 private:
  kern::Fout openLocked() KERN_VEREIST(mu_);

  const std::string pad_;
  kern::Slot mu_;
  int f_ KERN_BEWAAKT_DOOR(mu_) = -1;
  std::int64_t n_ KERN_BEWAAKT_DOOR(mu_) = 0;
};

// One attribute value: text, number, boolean, error, time or list of texts.
class Waarde {
 public:
  Waarde(std::string_view s) : v_(std::string(s)) {}
  Waarde(const char* s) : v_(std::string(s)) {}
  Waarde(std::string s) : v_(std::move(s)) {}
  Waarde(bool b) : v_(b) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Waarde(T n) : v_(static_cast<std::int64_t>(n)) {}
  Waarde(double d) : v_(d) {}
  Waarde(const kern::Fout& f) : v_(f) {}
  Waarde(const kern::Tijd& t) : v_(t) {}
  Waarde(std::vector<std::string> l) : v_(std::move(l)) {}

  std::string Tekst() const;  // as written in a line, quoted where needed

 private:
  std::variant<std::string, std::int64_t, bool, double, kern::Fout, kern::Tijd, std::vector<std::string>> v_;
};

struct Veld {
  std::string sleutel;
  Waarde waarde;
};
using Velden = std::vector<Veld>;

enum class Niveau { Info, Waarschuwing, Fout };

// Writes records to its destinations. Copyable; the empty logger (made
// with no destinations) drops everything.
class Logger {
 public:
  Logger() = default;
  explicit Logger(std::vector<std::shared_ptr<Schrijver>> doelen) : doelen_(std::move(doelen)) {}

  void Info(std::string_view bericht, const Velden& velden = {}) const { Log(Niveau::Info, bericht, velden); }
  void Waarschuw(std::string_view bericht, const Velden& velden = {}) const {
    Log(Niveau::Waarschuwing, bericht, velden);
  }
  void Fout(std::string_view bericht, const Velden& velden = {}) const { Log(Niveau::Fout, bericht, velden); }
  void Log(Niveau niveau, std::string_view bericht, const Velden& velden) const;

  // A logger that puts these fields before the caller's on every line.
  Logger Met(const Velden& vast) const;

  // The line for a record at the given time (no line end).
  std::string Regel(const kern::Tijd& tijd, Niveau niveau, std::string_view bericht, const Velden& velden) const;

 private:
  std::vector<std::shared_ptr<Schrijver>> doelen_;
  std::string voorvoegsel_;  // the fixed fields, already written
};

// Creates the log folder (0700), opens "kavelo.log" in it and gives a
// logger that writes to it and, when given, to extra as well.
kern::Uitkomst<std::pair<Logger, std::shared_ptr<Bestand>>> Open(const std::string& logmap,
                                                                 std::shared_ptr<Schrijver> extra = nullptr);

// Quotes a key or value when the line format needs it.
std::string Citeer(std::string_view s);

}  // namespace kavelo::logboek
