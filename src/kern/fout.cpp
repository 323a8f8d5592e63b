/*
 * Keeps each error as an immutable, shared node with its text, its cause and, for a typed error,
 * the FoutSoort value. The factories build the text once, so Tekst() only hands out a reference.
 * Is() here and Als() in the header follow the cause links from the outermost error inward.
 */
#include "kern/fout.h"

#include <netdb.h>

#include <cctype>
#include <cstring>
#include <ostream>

namespace kavelo::kern {

struct Fout::Kern {
  std::string tekst;
  Fout oorzaak;
  std::shared_ptr<const FoutSoort> soort;
};

Fout Fout::Nieuw(std::string tekst) {
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), {}, nullptr}));
}

Fout Fout::Wikkel(std::string_view voorvoegsel, const Fout& oorzaak) {
  std::string tekst(voorvoegsel);
  if (oorzaak) tekst += ": " + oorzaak.Tekst();
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), oorzaak, nullptr}));
}

Fout Fout::Omhul(std::string tekst, const Fout& oorzaak) {
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), oorzaak, nullptr}));
}

Fout Fout::maakSoort(std::shared_ptr<const FoutSoort> s, const Fout& oorzaak) {
  // Taken before s is moved into the node; the cause's words are not added.
  std::string tekst = s->Tekst();
  return Fout(std::make_shared<const Kern>(Kern{std::move(tekst), oorzaak, std::move(s)}));
}

const std::string& Fout::Tekst() const {
  // Static, so that the reference returned for an empty Fout stays valid.
  static const std::string leeg;
  return kern_ ? kern_->tekst : leeg;
}

Fout Fout::Oorzaak() const {
  return kern_ ? kern_->oorzaak : Fout();
}

bool Fout::Is(const Fout& doel) const {
  // Without this an empty Fout would not match an empty doel, as the loop visits no node.
  if (!doel) return !*this;
  for (const Kern* k = kern_.get(); k; k = k->oorzaak.kern_.get()) {
    if (k == doel.kern_.get()) return true;
  }
  return false;
}

const FoutSoort* Fout::soort() const {
  return kern_ ? kern_->soort.get() : nullptr;
}

namespace {

// Lowers the first letter of a word, not of an abbreviation ("RPC ...").
std::string kleinBegin(std::string s) {
  const auto klein = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  // Looking at the second letter turns "Is a directory" into "is a directory" but leaves "RPC"
  // alone.
  if (!s.empty() && std::isupper(static_cast<unsigned char>(s[0])) && (s.size() == 1 || klein(s[1]))) {
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  }
  return s;
}

}  // namespace

std::string OpzoekReden(int code) {
  return kleinBegin(::gai_strerror(code));
}

std::string SysteemReden(int errnum) {
  char buf[256];
  // The GNU strerror_r: thread-safe, returns the text (maybe not in buf).
  return kleinBegin(::strerror_r(errnum, buf, sizeof buf));
}

std::ostream& operator<<(std::ostream& uit, const Fout& f) {
  return uit << f.Tekst();
}

}  // namespace kavelo::kern
