// Package bijwerken: the program updates itself.
//
// The maker publishes a download folder with "versie.json" (the offered
// version and, per platform, the archive's name, size and SHA-256) and
// "versie.json.sig" (an Ed25519 signature over the exact bytes of
// versie.json, in base64). The public key is fixed when the program is
// built (the CMake setting KAVELO_BIJWERK_SLEUTEL); a build without it
// never updates itself.
//
//   auto aanbod = bijwerken::Kijk(ctx, basis, versie::kVersie, lokaal);
//   if (aanbod && *aanbod) {
//     auto zip = bijwerken::Haal(ctx, **aanbod, map.Bestand("bijwerken"), lokaal);
//     if (!zip) return zip.error();
//     if (kern::Fout f = bijwerken::Vervang(ctx, *zip, programma, **aanbod)) return f;
//   }
//
// Every step is a barrier and none is skipped: only https (plain http only
// to this computer in test mode, also for each redirect), at most four
// redirects, bounded sizes, the signature checked before versie.json is
// read, plain file names only, and the archive bound to the signed file by
// its size and SHA-256 before it is given its name and again before
// anything in it runs. A failed download leaves no partial file; a failed
// replacement leaves the installed program as it was.
//
// Nothing here retries or keeps state; the service decides when to try
// again. The functions are safe to call from any thread; one call is not
// shared between threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bijwerken/app.h"
#include "kern/context.h"
#include "kern/fout.h"
#include "kern/json.h"
#include "kern/tijd.h"

namespace kavelo::bijwerken {

// ---- versie.json ----

// One archive in versie.json.
struct Bestand {
  std::string Naam;          // "bestand": file name, relative to the download folder
  std::string SHA256;        // "sha256": 64 hexadecimal digits
  std::int64_t Grootte = 0;  // "grootte": size in bytes
  friend bool operator==(const Bestand&, const Bestand&) = default;
};

// The offered version and the archives per platform.
struct Versiebestand {
  std::string Versie;              // "versie"
  kern::Tijd Uitgebracht;          // "uitgebracht"; not used for decisions
  std::optional<Bestand> Mac;      // "mac"
  std::optional<Bestand> Windows;  // "windows"
  std::optional<Bestand> Linux;    // "linux": the archive this build installs
  friend bool operator==(const Versiebestand&, const Versiebestand&) = default;
};

// The JSON key of this build's platform ("linux" here; "darwin" builds
// read "mac", "windows" builds "windows").
std::string_view PlatformSleutel();
// The archive entry of this build's platform, or nullptr.
const Bestand* VoorDitPlatform(const Versiebestand& v);

// Reads versie.json: keys it does not know are ignored, a value of the
// wrong type is an error. The checks of the names, digest and size are
// Kijk's, not this parser's.
kern::Fout VanJson(const kern::Json& j, Versiebestand& v);
kern::Uitkomst<Versiebestand> LeesVersiebestand(std::string_view tekst);

// ---- the checked offer ----

struct Aanbod {
  std::string Versie;
  std::string Adres;    // download address of the archive
  std::string Bestand;  // its plain file name
  std::string SHA256;   // lower-case hexadecimal
  std::int64_t Grootte = 0;
  friend bool operator==(const Aanbod&, const Aanbod&) = default;
};

// ---- rules ----

// The built-in public key, or FoutZonderSleutel().
kern::Uitkomst<std::array<std::uint8_t, 32>> Sleutel();
// The same rule over any text: base64 of exactly 32 bytes, after trimming.
kern::Uitkomst<std::array<std::uint8_t, 32>> SleutelUit(std::string_view tekst);

// "deze kavelo is gebouwd zonder de sleutel van Morvan, dus hij werkt
// zichzelf niet bij". Shared value, compare with Is().
const kern::Fout& FoutZonderSleutel();
// "de handtekening van de nieuwe versie klopt niet, dus de kavelo zet hem
// niet neer". Shared value, compare with Is().
const kern::Fout& FoutHandtekening();

// True when version a is higher than b; false when either is not three
// dot-separated decimal numbers in shortest form.
bool Hoger(std::string_view a, std::string_view b);

// True when v is a version that Hoger compares: three dot-separated
// decimal numbers in shortest form.
bool IsVersie(std::string_view v);

// Whether downloads may come from this address: https, or with lokaal
// (test mode) http to localhost or a loopback address.
kern::Fout Mag(std::string_view adres, bool lokaal);

// A plain file name: not empty, no path, not hidden, no "\\", "/" or ":".
bool GewoneNaam(std::string_view naam);

// Largest archive that versie.json may name.
inline constexpr std::int64_t kMaxGrootte = 512LL << 20;

// ---- checking and downloading ----

struct Opties {
  // Base64 of the public key; the built-in one unless a test gives its own.
  std::string sleutel = std::string(kIngebouwdeSleutel());
  // PEM file of the authorities to trust instead of the system's (tests).
  std::string caBestand;
  kern::Duur kijkLimiet = std::chrono::seconds(30);   // per request of Kijk, redirects and body included
  kern::Duur haalLimiet = std::chrono::seconds(900);  // for the archive

  static std::string_view kIngebouwdeSleutel();
};

// Looks for a newer version under the base address. No offer (and no
// error) when the offered version is not higher than versie or has no
// archive for this platform.
kern::Uitkomst<std::optional<Aanbod>> Kijk(const kern::Context& ctx, std::string_view basis, std::string_view versie,
                                           bool lokaal, const Opties& opties = {});

// Downloads the offer's archive into map (made 0700 when missing) as
// "<Bestand>.deel" while computing its digest, and renames it to Bestand
// only when size and digest match. Returns the archive's path. On failure
// no ".deel" file is left.
kern::Uitkomst<std::string> Haal(const kern::Context& ctx, const Aanbod& aanbod, const std::string& map, bool lokaal,
                                 const Opties& opties = {});

// ---- replacing the program ----

struct VervangOpties {
  kern::Duur proefLimiet = std::chrono::seconds(120);  // the trial start of the new program
  // Largest total of the sizes the archive's entries claim.
  std::uint64_t maxUitgepakt = 2ULL << 30;
  // Called at each step with its name (tests stop the process there).
  std::function<void(std::string_view stap)> bijStap;
};

// Puts the app of the archive (which Haal verified against aanbod) in the
// place of the app that holds programma. The archive is checked against
// aanbod's size and SHA-256 again, as it is copied into a private folder,
// before anything in it is unpacked or run. The installed app is swapped
// with the new one in one step: at every moment one of the two stands at
// the installed path.
kern::Fout Vervang(const kern::Context& ctx, const std::string& archief, const std::string& programma,
                   const Aanbod& aanbod, const VervangOpties& opties = {});

// Puts a copy of the app folder van (left as it is) at app, a path named
// "kavelo", for an install by one user: the copy is made in a work folder
// beside app, checked as an unpacked archive is (folders, files and links
// that stay inside), tried once (its program must name versie), flushed,
// and then swapped with the app that stands at app in one step, or renamed
// to app when none stands there. The old app goes with the work folder.
kern::Fout ZetNeer(const kern::Context& ctx, const std::string& van, const std::string& app, std::string_view versie,
                   const VervangOpties& opties = {});

// The version that a program names ("Morvan Kavelo 1.6.0 (…)": "1.6.0"),
// running it once with "versie" as the trial start does.
kern::Uitkomst<std::string> VersieVan(const kern::Context& ctx, const std::string& programma,
                                      kern::Duur limiet = std::chrono::seconds(120));

// What RuimOp did: the folders it removed, and the error of the first one
// it could not remove (it goes on with the others).
struct Opgeruimd {
  std::vector<std::string> weg;
  kern::Fout fout;
};

// Removes the work folders (".kavelo-nieuw-" and six letters or digits)
// that a replacement killed halfway left beside the app of programma. A
// replacement holds an exclusive flock on "bezig.slot" in its folder while
// it works; a folder whose lock another process holds is left alone, so is
// anything of that name that is not a folder of this user. Nothing to do
// when programma is not in an app. For the start of the background
// process; safe beside a replacement that runs in another process.
Opgeruimd RuimOp(const std::string& programma);

}  // namespace kavelo::bijwerken
