// Downloading the archive: streamed into "<name>.deel" with its digest
// computed on the way, given its name only once size and digest match.
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "bijwerken/bijwerken.h"
#include "bijwerken/haler.h"
#include "bijwerken/intern.h"
#include "instelling/map.h"
#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"

namespace kavelo::bijwerken {
namespace {

// The ".deel" file: removed when it goes out of scope unless kept.
class Deel {
 public:
  explicit Deel(std::string pad) : pad_(std::move(pad)) {}
  // Closes before it unlinks, and covers each early return of Haal after the object is made: until
  // Bewaar is called, leaving the scope removes the file.
  ~Deel() {
    sluit();
    if (!bewaard_) ::unlink(pad_.c_str());
  }
  Deel(const Deel&) = delete;
  Deel& operator=(const Deel&) = delete;

  // O_TRUNC makes a leftover of a killed download start again from empty. The mode 0600 applies
  // only when the file is created here.
  kern::Fout Open() {
    // O_NOFOLLOW: a link planted under this name is not written through.
    fd_ = ::open(pad_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return kern::SysteemFout("open", pad_, errno);
    return {};
  }
  // write may take only part of stuk, so the rest is offered again until nothing is left; an
  // interrupted call is repeated.
  kern::Fout Schrijf(std::string_view stuk) {
    while (!stuk.empty()) {
      const ssize_t n = ::write(fd_, stuk.data(), stuk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return kern::SysteemFout("write", pad_, errno);
      }
      stuk.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  // Flushes before closing, so the later rename does not give the final name to data that was
  // never synced. fd_ becomes -1 before close, so the destructor does not close the same number
  // twice, even when close fails.
  kern::Fout Sluit() {
    if (::fsync(fd_) != 0) return kern::SysteemFout("sync", pad_, errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return kern::SysteemFout("close", pad_, errno);
    return {};
  }
  void Bewaar() { bewaard_ = true; }
  const std::string& Pad() const { return pad_; }

 private:
  void sluit() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string pad_;
  int fd_ = -1;
  bool bewaard_ = false;
};

}  // namespace

kern::Uitkomst<std::string> Haal(const kern::Context& ctx, const Aanbod& aanbod, const std::string& map, bool lokaal,
                                 const Opties& opties) {
  if (kern::Fout f = Mag(aanbod.Adres, lokaal)) return kern::Mis(f);
  // The offer names the file that is written here: it is checked again,
  // whoever made it.
  if (kern::Fout f = ControleerBestand(Bestand{aanbod.Bestand, aanbod.SHA256, aanbod.Grootte})) return kern::Mis(f);
  // Lower case, because the computed digest is written that way and compared as text. The
  // dereference relies on the check just above having accepted the digest.
  const std::string verwacht = *KleineHex(aanbod.SHA256);
  if (kern::Fout f = instelling::MaakMappen(map)) return kern::Mis(f);

  const std::string doel = map + "/" + aanbod.Bestand;
  Deel deel(doel + ".deel");
  if (kern::Fout f = deel.Open()) return kern::Mis(f);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    return kern::Mis(kern::Fout::Nieuw("sha256 is er niet"));
  }
  // One byte more than promised is enough to prove a body too long: for 100 bytes at most 101 are
  // written, however much is sent.
  const auto max = static_cast<std::uint64_t>(aanbod.Grootte) + 1;
  std::uint64_t ontvangen = 0;
  kern::Fout schrijfFout;
  detail::Haler haler(lokaal, opties.caBestand, opties.haalLimiet);
  auto status = haler.Get(ctx, aanbod.Adres, [&](std::string_view stuk) {
    // ontvangen never passes max, so the subtraction cannot wrap.
    if (stuk.size() > max - ontvangen) stuk = stuk.substr(0, max - ontvangen);
    if ((schrijfFout = deel.Schrijf(stuk))) return false;
    EVP_DigestUpdate(md.get(), stuk.data(), stuk.size());
    ontvangen += stuk.size();
    return ontvangen < max;
  });
  if (!status) return kern::Mis(status.error());
  // Looked at before the size, so a 404 page is reported by its status and not as a file of the
  // wrong length.
  if (status->code != 200) return kern::Mis(kern::Fout::Nieuw(aanbod.Bestand + " gaf " + status->regel));
  if (schrijfFout) return kern::Mis(schrijfFout);
  if (kern::Fout f = deel.Sluit()) return kern::Mis(f);
  if (ontvangen != static_cast<std::uint64_t>(aanbod.Grootte)) {
    return kern::Mis(
        kern::Foutf("{} is {} bytes, niet {} zoals versie.json zegt", aanbod.Bestand, ontvangen, aanbod.Grootte));
  }
  unsigned char som[EVP_MAX_MD_SIZE];
  unsigned int lengte = 0;
  EVP_DigestFinal_ex(md.get(), som, &lengte);
  std::string hex;
  // Two digits per byte keep a leading zero: 0x0a gives "0a", and the 32 bytes give 64 digits.
  for (unsigned int i = 0; i < lengte; ++i) hex += fmt::format("{:02x}", som[i]);
  if (hex != verwacht)
    return kern::Mis(kern::Fout::Nieuw("de sha256 van " + aanbod.Bestand + " klopt niet met versie.json"));

  // Both names lie in the same folder, so the rename is one step and replaces an older file of
  // that name.
  if (::rename(deel.Pad().c_str(), doel.c_str()) != 0) {
    return kern::Mis(kern::SysteemFout("rename", deel.Pad() + " " + doel, errno));
  }
  deel.Bewaar();
  kern::Negeer(instelling::SyncMap(map), "the rename is done; a folder not opened for its sync is only left unsynced");
  return doel;
}

}  // namespace kavelo::bijwerken
