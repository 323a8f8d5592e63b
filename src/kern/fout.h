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
// Uitkomst<T> (a std::expected<T, Fout>); one that returns only an error
// returns Fout.
//
// Both are [[nodiscard]]: a result is always looked at. Where dropping an
// error is truly what the code means, it says so with Negeer(fout, "reason")
// (below), the one form of an intentional drop.
#pragma once

#include <cstddef>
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

class [[nodiscard]] Fout {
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

// A std::expected<T, Fout> that must not be dropped. It is a class and not
// an alias because an alias cannot carry [[nodiscard]]; it adds nothing
// else, every member is std::expected's.
template <class T>
class [[nodiscard]] Uitkomst : public std::expected<T, Fout> {
  using Basis = std::expected<T, Fout>;

 public:
  using Basis::Basis;
  using Basis::operator=;
  Uitkomst() = default;
  Uitkomst(const Basis& b) : Basis(b) {}
  Uitkomst(Basis&& b) : Basis(std::move(b)) {}
};

// Turns an error into the unexpected side of an Uitkomst: `return Mis(f);`.
inline std::unexpected<Fout> Mis(Fout f) {
  return std::unexpected<Fout>(std::move(f));
}

// Drops an error on purpose. The reason is a non-empty literal that says
// why nothing can or need be done about it; it exists for the reader and
// for `grep -rn Negeer`:
//
//   kern::Negeer(bestand.Sluit(), "the copy is already complete on disk");
template <std::size_t N>
void Negeer(const Fout&, const char (&reden)[N]) {
  static_assert(N > 1, "say why the error is dropped");
  static_cast<void>(reden);
}
template <class T, std::size_t N>
void Negeer(const Uitkomst<T>&, const char (&reden)[N]) {
  static_assert(N > 1, "say why the error is dropped");
  static_cast<void>(reden);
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
