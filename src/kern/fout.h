// Errors as values.
//
// A Fout is a cheap, copyable handle to an immutable error; the empty Fout
// means "no error". An error has a text, and may wrap a cause (the chain):
//
//   Fout::Nieuw("de map is weg")                  -> "de map is weg"
//   Fout::Wikkel("laden", oorzaak)                -> "laden: <oorzaak>"
//   Fout::Omhul(fmt::format("x: {}", ...), oorz)  -> text as given, chain kept
//
// Identity: a shared error value ("sentinel") is a Fout made once and handed
// out by a function; Is() finds it anywhere in a chain by identity, never by
// text, so two errors with the same words are still told apart.
//
// Typed errors: an error kind that carries data (a shop error with its code,
// a refusal of the output layer) is a class derived from FoutSoort. Make one
// with Fout::Van(waarde) and find it again in a chain with Als<T>(), which
// returns a pointer to the value or nullptr.
//
// Results: an operation that returns a value or an error returns
// Uitkomst<T> (std::expected<T, Fout>); one that returns only an error
// returns Fout.
#pragma once

#include <expected>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kavelo::kern {

// Base of every typed error. Tekst() is the error's own text without the
// cause; the chain adds ": cause" only when the kind asks for it.
class FoutSoort {
 public:
  virtual ~FoutSoort() = default;
  virtual std::string Tekst() const = 0;
};

class Fout {
 public:
  Fout() = default;  // no error

  static Fout Nieuw(std::string tekst);
  // Text "voorvoegsel: <oorzaak>"; an empty oorzaak gives just the prefix.
  static Fout Wikkel(std::string_view voorvoegsel, const Fout& oorzaak);
  // Text exactly as given (it already contains the cause's words where
  // they belong); the cause stays in the chain for Is() and Als().
  static Fout Omhul(std::string tekst, const Fout& oorzaak);
  // A typed error; its text is waarde.Tekst().
  template <class T>
  static Fout Van(T waarde, const Fout& oorzaak = {});

  explicit operator bool() const { return static_cast<bool>(kern_); }

  // The full text, "" for no error.
  const std::string& Tekst() const;
  // The wrapped cause, empty when there is none.
  Fout Oorzaak() const;
  // True when doel (a non-empty error) is this error or any cause of it.
  bool Is(const Fout& doel) const;
  // The first typed error of kind T in the chain, or nullptr.
  template <class T>
  const T* Als() const;

  // Same error object (identity).
  friend bool operator==(const Fout& a, const Fout& b) { return a.kern_ == b.kern_; }

 private:
  struct Kern;
  explicit Fout(std::shared_ptr<const Kern> k) : kern_(std::move(k)) {}
  const FoutSoort* soort() const;
  static Fout maakSoort(std::shared_ptr<const FoutSoort> s, const Fout& oorzaak);

  std::shared_ptr<const Kern> kern_;
};

// Writes the text (for test messages and streams).
std::ostream& operator<<(std::ostream& uit, const Fout& f);

// Shorthand for Fout::Nieuw(fmt::format(...)).
template <class... A>
Fout Foutf(fmt::format_string<A...> vorm, A&&... args) {
  return Fout::Nieuw(fmt::format(vorm, std::forward<A>(args)...));
}

// The system's reason for an errno value as every error text of the
// program reads it: in lower case ("is a directory", "no such file or
// directory"). Every text of a system error goes through here.
std::string SysteemReden(int errnum);
// The same for a getaddrinfo result code ("name or service not known").
std::string OpzoekReden(int code);

template <class T>
using Uitkomst = std::expected<T, Fout>;

// Turns an error into the unexpected side of an Uitkomst: `return Mis(f);`.
inline std::unexpected<Fout> Mis(Fout f) {
  return std::unexpected<Fout>(std::move(f));
}

// ---- implementation of the templates ----

template <class T>
Fout Fout::Van(T waarde, const Fout& oorzaak) {
  static_assert(std::is_base_of_v<FoutSoort, T>, "typed errors derive from FoutSoort");
  return maakSoort(std::make_shared<const T>(std::move(waarde)), oorzaak);
}

template <class T>
const T* Fout::Als() const {
  for (Fout f = *this; f; f = f.Oorzaak()) {
    if (auto* t = dynamic_cast<const T*>(f.soort())) return t;
  }
  return nullptr;
}

}  // namespace kavelo::kern

template <>
struct fmt::formatter<kavelo::kern::Fout> : fmt::formatter<std::string_view> {
  auto format(const kavelo::kern::Fout& f, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(f.Tekst(), ctx);
  }
};
