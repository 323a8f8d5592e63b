#include "kern/moduul.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kavelo::kern {
namespace {

// The text of the last dl* error on this thread.
std::string dlReden() {
  const char* r = ::dlerror();
  return r ? r : "onbekende fout";
}

// An open descriptor, closed on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Nummer() const { return fd_; }
  void Vervang(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string padVan(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The dynamic loader knows a module by its path. A module loaded earlier
// keeps its "/proc/self/fd/N" after its descriptor is closed, so a new
// memory file that got the same number would be taken for it: the
// descriptor moves to a higher number until the path is free.
Fout vrijPad(Fd& fd) {
  for (int poging = 0; poging < 64; ++poging) {
    void* al = ::dlopen(padVan(fd.Nummer()).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (al == nullptr) return {};
    ::dlclose(al);
    const int hoger = ::fcntl(fd.Nummer(), F_DUPFD_CLOEXEC, fd.Nummer() + 1);
    if (hoger < 0) return Fout::Nieuw(SysteemReden(errno));
    fd.Vervang(hoger);
  }
  return Fout::Nieuw("geen vrij pad voor het moduul");
}

// The dynamic loader maps a module's segments without asking whether the
// file holds them; a module cut short would fault on the first read of a
// page past its end. So every segment must lie inside the bytes. What is
// not a 64-bit ELF file is left to the loader, which names the fault.
Fout binnenDeBytes(std::string_view inhoud) {
  Elf64_Ehdr kop;
  if (inhoud.size() < sizeof kop) return {};
  std::memcpy(&kop, inhoud.data(), sizeof kop);
  if (std::memcmp(kop.e_ident, ELFMAG, SELFMAG) != 0 || kop.e_ident[EI_CLASS] != ELFCLASS64) return {};
  const auto binnen = [&](std::uint64_t van, std::uint64_t lengte) {
    return van <= inhoud.size() && lengte <= inhoud.size() - van;
  };
  if (kop.e_phentsize != sizeof(Elf64_Phdr) || !binnen(kop.e_phoff, std::uint64_t{kop.e_phnum} * sizeof(Elf64_Phdr)))
    return Fout::Nieuw("de kop van het moduul klopt niet");
  for (std::size_t i = 0; i < kop.e_phnum; ++i) {
    Elf64_Phdr stuk;
    std::memcpy(&stuk, inhoud.data() + kop.e_phoff + i * sizeof stuk, sizeof stuk);
    if (!binnen(stuk.p_offset, stuk.p_filesz)) return Fout::Nieuw("het moduul is afgekapt");
  }
  return {};
}

}  // namespace

Uitkomst<Moduul> Moduul::Laad(std::string_view naam, std::string_view inhoud, int versie) {
  const std::string wat = "het moduul " + std::string(naam) + " laden lukt niet";
  if (auto f = binnenDeBytes(inhoud)) return std::unexpected(Fout::Wikkel(wat, f));
  Fd fd(::memfd_create(std::string(naam).c_str(), MFD_CLOEXEC));
  if (fd.Nummer() < 0) return std::unexpected(Fout::Wikkel(wat, Fout::Nieuw(SysteemReden(errno))));
  for (std::size_t gedaan = 0; gedaan < inhoud.size();) {
    const ssize_t n = ::write(fd.Nummer(), inhoud.data() + gedaan, inhoud.size() - gedaan);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Fout::Wikkel(wat, Fout::Nieuw(SysteemReden(errno))));
    gedaan += static_cast<std::size_t>(n);
  }
  if (auto f = vrijPad(fd)) return std::unexpected(Fout::Wikkel(wat, f));
  // RTLD_NODELETE: see the class comment. The mapping keeps the memory
  // file alive; the descriptor is closed on the way out.
  void* h = ::dlopen(padVan(fd.Nummer()).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (h == nullptr) return std::unexpected(Fout::Wikkel(wat, Fout::Nieuw(dlReden())));
  Moduul m(std::string(naam), h);
  auto v = m.zoek("kavelo_moduul_versie");
  if (!v) return std::unexpected(Fout::Wikkel(wat, v.error()));
  if (const int heeft = *static_cast<const int*>(*v); heeft != versie)
    return std::unexpected(
        Fout::Wikkel(wat, Foutf("het moduul heeft versie {}, het programma verwacht {}", heeft, versie)));
  return m;
}

Moduul::Moduul(Moduul&& ander) noexcept : naam_(std::move(ander.naam_)), handvat_(ander.handvat_) {
  ander.handvat_ = nullptr;
}

Moduul& Moduul::operator=(Moduul&& ander) noexcept {
  if (this != &ander) {
    if (handvat_) ::dlclose(handvat_);
    naam_ = std::move(ander.naam_);
    handvat_ = ander.handvat_;
    ander.handvat_ = nullptr;
  }
  return *this;
}

Moduul::~Moduul() {
  if (handvat_) ::dlclose(handvat_);
}

Uitkomst<void*> Moduul::zoek(const char* symbool) const {
  ::dlerror();  // clear an earlier error: a symbol may be null
  void* p = ::dlsym(handvat_, symbool);
  if (p == nullptr) return std::unexpected(Fout::Nieuw(dlReden()));
  return p;
}

}  // namespace kavelo::kern
