// Looking for an offer: versie.json and its signature.
#include <openssl/evp.h>

#include <memory>

#include "bijwerken/bijwerken.h"
#include "bijwerken/haler.h"
#include "bijwerken/intern.h"
#include "kern/aanhalen.h"

namespace kavelo::bijwerken {
namespace {

constexpr std::size_t kMaxVersiebestand = 65536;
constexpr std::size_t kMaxHandtekening = 1024;

// GET adres, at most limiet bytes of body.
kern::Uitkomst<std::string> haalKlein(const kern::Context& ctx, detail::Haler& haler, const std::string& adres,
                                      std::size_t limiet) {
  std::string lichaam;
  // Needed because a stop by the lambda is no error to Get, which still returns a status with code
  // 200.
  bool teGroot = false;
  auto status = haler.Get(ctx, adres, [&](std::string_view stuk) {
    // Checked before appending, so lichaam never grows past limiet; a body of exactly limiet bytes
    // is accepted.
    if (lichaam.size() + stuk.size() > limiet) {
      teGroot = true;
      return false;
    }
    lichaam.append(stuk);
    return true;
  });
  if (!status) return kern::Mis(status.error());
  if (status->code != 200) return kern::Mis(kern::Fout::Nieuw(adres + " gaf " + status->regel));
  if (teGroot) return kern::Mis(kern::Fout::Nieuw(adres + " is groter dan verwacht"));
  return lichaam;
}

// Plain Ed25519 (no pre-hash, no context) over the exact bytes.
bool klopt(const std::array<std::uint8_t, 32>& sleutel, std::string_view bericht, std::string_view handtekening) {
  // An Ed25519 signature is 64 bytes; any other length is refused before OpenSSL is called.
  if (handtekening.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pk(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, sleutel.data(), sleutel.size()), &EVP_PKEY_free);
  if (!pk) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
  // separate digest for it.
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pk.get()) != 1) return false;
  // Compared with 1 because failures can be 0 or negative, and a negative number would count as
  // true.
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(handtekening.data()), handtekening.size(),
                          reinterpret_cast<const unsigned char*>(bericht.data()), bericht.size()) == 1;
}

}  // namespace

std::optional<std::string> KleineHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  std::string uit;
  for (char c : hex) {
    if (c >= '0' && c <= '9') {
      uit += c;
    } else if (c >= 'a' && c <= 'f') {
      uit += c;
    } else if (c >= 'A' && c <= 'F') {
      // 'B' - 'A' + 'a' gives 'b', so digests can be compared as text whatever case the manifest
      // uses.
      uit += static_cast<char>(c - 'A' + 'a');
    } else {
      return std::nullopt;
    }
  }
  return uit;
}

kern::Fout ControleerBestand(const Bestand& b) {
  // The name comes first: the later messages print it without quoting.
  if (!GewoneNaam(b.Naam))
    return kern::Fout::Nieuw("versie.json noemt een bestand " + kern::Aanhalen(b.Naam) + " dat niet kan");
  if (!KleineHex(b.SHA256)) return kern::Fout::Nieuw("versie.json heeft geen goede sha256 voor " + b.Naam);
  if (b.Grootte < 1 || b.Grootte > kMaxGrootte) {
    return kern::Fout::Nieuw("versie.json noemt een grootte voor " + b.Naam + " die niet kan");
  }
  return {};
}

kern::Uitkomst<std::optional<Aanbod>> Kijk(const kern::Context& ctx, std::string_view basisTekst,
                                           std::string_view versie, bool lokaal, const Opties& opties) {
  // The key is read before anything else, so without a usable one no request goes out.
  auto sleutel = SleutelUit(opties.sleutel);
  if (!sleutel) return kern::Mis(sleutel.error());

  std::string basis(Trim(basisTekst));
  while (!basis.empty() && basis.back() == '/') basis.pop_back();
  if (kern::Fout f = Mag(basis, lokaal)) return kern::Mis(f);

  // One Haler serves both requests, so the second can reuse the connection. The limit starts anew
  // at each Get, so the two together may take up to twice kijkLimiet.
  detail::Haler haler(lokaal, opties.caBestand, opties.kijkLimiet);
  auto tekst = haalKlein(ctx, haler, basis + "/versie.json", kMaxVersiebestand);
  if (!tekst) return kern::Mis(tekst.error());
  auto sig = haalKlein(ctx, haler, basis + "/versie.json.sig", kMaxHandtekening);
  if (!sig) return kern::Mis(sig.error());

  // Nothing of versie.json is read before its signature holds.
  auto handtekening = Basis64(Trim(*sig));
  if (!handtekening || !klopt(*sleutel, *tekst, *handtekening)) return kern::Mis(FoutHandtekening());

  auto v = LeesVersiebestand(*tekst);
  if (!v) return kern::Mis(kern::Fout::Wikkel("versie.json klopt niet", v.error()));
  const Bestand* b = VoorDitPlatform(*v);
  // Comes before ControleerBestand, so a faulty archive entry in a version that is not newer gives
  // no offer rather than an error. A version that Hoger cannot compare, such as "1.6", also ends
  // here.
  if (!Hoger(v->Versie, versie) || b == nullptr) return std::optional<Aanbod>();
  if (kern::Fout f = ControleerBestand(*b)) return kern::Mis(f);

  // The digest can be dereferenced because ControleerBestand has just accepted it. Adres holds the
  // escaped name and Bestand the plain one: "Kavelo 1.7.0+linux.zip" becomes
  // "Kavelo%201.7.0+linux.zip" in the address only.
  return std::optional<Aanbod>(Aanbod{
      .Versie = v->Versie,
      .Adres = basis + "/" + PadSegment(b->Naam),
      .Bestand = b->Naam,
      .SHA256 = *KleineHex(b->SHA256),
      .Grootte = b->Grootte,
  });
}

}  // namespace kavelo::bijwerken
