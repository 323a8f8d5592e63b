// Package ipp: the program's small layer over IPP/1.1 and 2.0.
//
// It builds a request with the standard operation attributes, posts it to a
// printer or to this computer's print system, decodes the answer, and turns
// HTTP and IPP failures into errors with readable texts. Messages are plain
// values (Bericht: groups of attributes with typed values); the bytes on the
// wire are made and read by libcups' IPP codec (ippWriteIO, ippReadIO), and
// nothing else of libcups is used. The HTTP is our own, on libcurl.
//
//   ipp::Bericht v = ipp::Verzoek(ipp::kGetPrinterAttributes);
//   v.Voeg(ipp::Tag::Operatie, ipp::Uri("printer-uri", adres));
//   v.Voeg(ipp::Tag::Operatie, ipp::Trefwoorden("requested-attributes", {"printer-state"}));
//   auto [ctx, stop] = kern::MetLimiet(ouder, 5s);
//   auto antwoord = ipp::Vraag(ctx, adres, v);
//   if (!antwoord) ...   // HTTPFout, Fout (an IPP error status), or the transport's error
//   std::string staat = ipp::Tekst(antwoord->Eerste(ipp::Tag::Printer), "printer-state");
//
// Connections: requests go through one shared client (Klant::Gedeeld) that
// keeps at most 2 idle connections per host and closes an idle connection
// after 30 s. A request to port 631 of this computer goes over the print
// system's local socket when one exists (kies); an address whose host is a
// percent-encoded absolute path ("ipp://%2Frun%2Fcups%2Fcups.sock/") names
// such a socket itself. TLS to "ipps" printers is used without checking the
// certificate: printers carry self-signed ones. There is no time-out of its
// own; callers bound every request with their context.
//
// Answers are untrusted: at most 8 MiB are read, and a truncated, oversized
// or malformed answer is an error, never a crash.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"
#include "kern/taken.h"

namespace kavelo::ipp {

// ---- operation codes ----

inline constexpr std::uint16_t kPrintJob = 0x0002;
inline constexpr std::uint16_t kGetJobAttributes = 0x0009;
inline constexpr std::uint16_t kGetPrinterAttributes = 0x000B;
inline constexpr std::uint16_t kCupsGetPrinters = 0x4002;

// Status codes the program looks at; below 0x0100 is success.
inline constexpr std::uint16_t kOK = 0x0000;
inline constexpr std::uint16_t kNietGevonden = 0x0406;  // client-error-not-found

// ---- tags ----

// Group tags (the delimiters of RFC 8010) and value tags.
enum class Tag : std::uint8_t {
  // groups
  Operatie = 0x01,
  Job = 0x02,
  Printer = 0x04,
  NietOndersteund = 0x05,  // unsupported-attributes
  Abonnement = 0x06,
  Gebeurtenis = 0x07,
  Document = 0x09,
  // values without a value
  GeenSteun = 0x10,   // unsupported
  Onbekend = 0x12,    // unknown
  GeenWaarde = 0x13,  // no-value
  // values
  Geheel = 0x21,        // integer
  Waarheid = 0x22,      // boolean
  Opsomming = 0x23,     // enum
  Octetten = 0x30,      // octetString
  Datum = 0x31,         // dateTime (its 11 bytes)
  Resolutie = 0x32,     // resolution
  Bereik = 0x33,        // rangeOfInteger
  Verzameling = 0x34,   // collection
  TekstMetTaal = 0x35,  // textWithLanguage
  NaamMetTaal = 0x36,   // nameWithLanguage
  Tekst = 0x41,         // textWithoutLanguage
  Naam = 0x42,          // nameWithoutLanguage
  Trefwoord = 0x44,     // keyword
  Adres = 0x45,         // uri
  Schema = 0x46,        // uriScheme
  Tekenset = 0x47,      // charset
  Taal = 0x48,          // naturalLanguage
  Mime = 0x49,          // mimeMediaType
  Lid = 0x4A,           // memberAttrName (inside collections only)
};

struct Attribuut;

// One value of an attribute. Which fields count depends on Soort:
//   Geheel, Opsomming      Getal
//   Waarheid               Getal (0 or 1)
//   Bereik                 Getal .. Getal2
//   Resolutie              Getal (cross-feed) × Getal2 (feed), Eenheid (3 per inch, 4 per cm)
//   texts, names, keywords, uri, mime, charset, language, octetString
//                          Tekst (and Taal for the with-language kinds)
//   Datum                  Tekst: the 11 bytes of RFC 2579
//   Verzameling            Leden
struct Waarde {
  Tag Soort = Tag::GeenWaarde;
  std::int32_t Getal = 0;
  std::int32_t Getal2 = 0;
  std::int8_t Eenheid = 0;
  std::string Tekst;
  std::string Taal;
  std::vector<Attribuut> Leden;

  // The value as text: integers in decimal, booleans "true"/"false", ranges
  // "1-10", resolutions "300x300dpi" ("dpcm"), collections "{a=1 b=x}",
  // dates RFC 3339, texts as they are.
  std::string AlsTekst() const;
};

struct Attribuut {
  std::string Naam;
  std::vector<Waarde> Waarden;
};

using Attributen = std::vector<Attribuut>;

// One attribute group: its tag (Operatie, Job, Printer, ...) and attributes.
struct Groep {
  ipp::Tag Tag = Tag::Operatie;
  ipp::Attributen Attributen;
};

// One IPP message, request or answer.
struct Bericht {
  std::uint8_t Versie = 2;  // major version
  std::uint8_t Onderversie = 0;
  std::uint16_t Code = 0;      // the operation of a request, the status of an answer
  std::int32_t ID = 1;         // request id
  std::vector<Groep> Groepen;  // in order; a tag may occur more than once (one printer group per queue)

  // Appends a to the last group when that has this tag, else to a new one.
  void Voeg(Tag groep, Attribuut a);
  // The attributes of the first group with this tag; empty when there is none.
  const ipp::Attributen& Eerste(Tag groep) const;
  // Every group with this tag, in order.
  std::vector<const ipp::Attributen*> Alle(Tag groep) const;
};

// ---- attributes ----

// Attributes for requests, named for their value tag.
Attribuut Uri(std::string naam, std::string waarde);
Attribuut Naam(std::string naam, std::string waarde);
Attribuut Trefwoord(std::string naam, std::string waarde);
Attribuut Trefwoorden(std::string naam, std::vector<std::string> waarden);
Attribuut Mime(std::string naam, std::string waarde);
Attribuut Geheel(std::string naam, std::int32_t waarde);

// The first attribute with this name; nullptr when there is none.
const Attribuut* Zoek(const Attributen& attributen, std::string_view naam);
// The first value of the first attribute with this name as text, trimmed;
// empty when there is none.
std::string Tekst(const Attributen& attributen, std::string_view naam);
// All values of the first attribute with this name as texts; empty when
// there is none.
std::vector<std::string> Teksten(const Attributen& attributen, std::string_view naam);
// The first value when it is an integer or enum; nullopt otherwise.
std::optional<std::int32_t> Getal(const Attributen& attributen, std::string_view naam);

// A request: IPP 2.0, this operation, request id 1, and the operation
// group's "attributes-charset" "utf-8" and "attributes-natural-language"
// "nl", in that order. Callers append their own attributes after these.
Bericht Verzoek(std::uint16_t operatie);

// ---- the codec (libcups) ----

// The message as bytes on the wire.
kern::Uitkomst<std::string> Codeer(const Bericht& bericht);
// Reads one message from the start of bytes (what follows it, such as a
// document, is left alone). Truncated or malformed input is an error.
kern::Uitkomst<Bericht> Decodeer(std::string_view bytes);

// ---- errors ----

// The server did not answer with HTTP 200. Text: Adres + " antwoordt " + Status.
struct HTTPFout : kern::FoutSoort {
  std::string Adres;   // the address asked, as given
  std::string Status;  // the HTTP status: code and reason phrase, "404 Not Found"
  HTTPFout(std::string adres, std::string status) : Adres(std::move(adres)), Status(std::move(status)) {}
  std::string Tekst() const override { return Adres + " antwoordt " + Status; }
};

// The IPP answer carried an error status. Text: the status's registered
// name ("client-error-not-found", or "0x%04x" for a code without a name),
// then ": " and Bericht when that is not empty.
struct Fout : kern::FoutSoort {
  std::uint16_t Status = 0;
  std::string Bericht;  // the answer's "status-message", trimmed
  Fout(std::uint16_t status, std::string bericht) : Status(status), Bericht(std::move(bericht)) {}
  std::string Tekst() const override;
};

// The request never reached the server: not one byte of the IPP message
// was handed to the connection, because connecting failed (name look-up,
// connect, the local socket, TLS) or the transfer ended (its time, the
// context) before. The server cannot have acted on it, so sending it again
// is safe. Its text is the whole transport error; callers tell
// "unreachable" apart from other failures by finding this kind in the
// chain (the context's cause stays in the chain too).
struct NietVerbonden : kern::FoutSoort {
  std::string Melding;
  explicit NietVerbonden(std::string m) : Melding(std::move(m)) {}
  std::string Tekst() const override { return Melding; }
};

// The request went out, wholly or in part, and no answer came: the
// connection broke, the server closed it, or the time or the context ended
// while the answer was awaited. Whether the server acted on it is not
// known, so a request that must not be repeated (Print-Job) is never sent
// again after this. Heel: every byte of the request was handed to the
// connection. Its text is the transport error ("Post \"http://…\": …"); the
// context's cause, when it ended the transfer, stays in the chain.
struct Onbeantwoord : kern::FoutSoort {
  std::string Melding;
  bool Heel = false;
  Onbeantwoord(std::string m, bool heel) : Melding(std::move(m)), Heel(heel) {}
  std::string Tekst() const override { return Melding; }
};

// The server answered HTTP 200 with something this client does not read:
// no IPP message, or one larger than 8 MiB. The request went out whole and
// was answered, so the server may well have acted on it. Its text is
// "het antwoord van %s klopt niet: %w" (the address as given, the cause).
struct Onleesbaar : kern::FoutSoort {
  std::string Melding;
  explicit Onleesbaar(std::string m) : Melding(std::move(m)) {}
  std::string Tekst() const override { return Melding; }
};

// The registered name of an IPP status code, "0x%04x" when it has none.
std::string StatusNaam(std::uint16_t status);

// ---- addresses ----

// The HTTP address of an IPP address: "ipp" and "http" become "http",
// "ipps" and "https" become "https", ":631" is added when the host has no
// port; path and query are kept. Anything else, an unparsable address or
// one without a host gives "%q is geen ipp-adres".
kern::Uitkomst<std::string> httpAdres(std::string_view adres);

// The host of an IPP address, without square brackets; "%q is geen
// ipp-adres" when it has none.
kern::Uitkomst<std::string> HostVan(std::string_view adres);

// The print system's local sockets, tried in this order.
std::span<const std::string> LokaleSockets();

// How a connection to host:port (as in a URL's authority) is made: the
// first of the local sockets that exists when it is port 631 on
// "localhost", "127.0.0.1" or "::1"; nullopt for an ordinary TCP connection.
std::optional<std::string> kies(std::string_view host, std::string_view poort, std::span<const std::string> sockets);

// The address of the computer's print system: optie (the service's setting)
// when set; else CUPS_SERVER of the environment when set, a socket path
// becoming "ipp://%2F…/" and host[:port] "ipp://host[:port]/"; else
// "ipp://localhost:631/".
std::string PrintsysteemAdres(std::string_view optie);
// What CUPS_SERVER must be for lp and lpstat to reach the print system at
// this address: the socket path, or host:port. Empty when the address is
// not an IPP address.
std::string CupsServerVoor(std::string_view adres);

// ---- requests ----

// The shared HTTP client of all IPP traffic.
//
// Thread safety: every method may be called from any thread. mu_ guards the
// idle handles and is held only to take or return one, never during a
// transfer. An idle connection is closed by a task of the client when it
// has been idle for 30 s; that task runs only while idle connections exist
// and is joined by the destructor.
class Klant {
 public:
  struct Opties {
    std::vector<std::string> Sockets;               // local sockets for kies; empty: LokaleSockets()
    std::size_t MaxVrijPerHost = 2;                 // idle connections kept per host
    kern::Duur MaxVrij = std::chrono::seconds(30);  // an idle connection is closed after this
  };
  explicit Klant(Opties opties);
  Klant() : Klant(Opties{}) {}
  ~Klant();
  Klant(const Klant&) = delete;
  Klant& operator=(const Klant&) = delete;

  // The client every Vraag without one of its own uses.
  static Klant& Gedeeld();

  // Posts the message (followed by document, when given) to adres and
  // decodes the answer:
  //   - httpAdres's error;
  //   - a transport failure: NietVerbonden when nothing of the message went
  //     out, else Onbeantwoord (the context's cause in the chain when it
  //     ended the transfer);
  //   - HTTPFout for a status other than 200;
  //   - Onleesbaar, "het antwoord van %s klopt niet: %w", for an answer
  //     that does not decode or is larger than 8 MiB;
  //   - Fout for an IPP status of 0x0100 or more.
  // No request is ever sent twice by the transport; a Print-Job also goes
  // on a connection of its own, so that a kept connection the printer has
  // just closed cannot swallow it.
  kern::Uitkomst<Bericht> Vraag(const kern::Context& ctx, std::string_view adres, const Bericht& bericht,
                                std::optional<std::string_view> document = std::nullopt) const KERN_SLUIT_UIT(mu_);

  // Idle connections now kept (for tests).
  std::size_t Vrij() const KERN_SLUIT_UIT(mu_);

 private:
  struct Handvat;
  struct Deling;
  std::unique_ptr<Handvat> neem(const std::string& doel) const KERN_SLUIT_UIT(mu_);
  void geefTerug(std::unique_ptr<Handvat> h) const KERN_SLUIT_UIT(mu_);
  // The task that closes idle connections; ends when none are left.
  void ruimOp() const KERN_SLUIT_UIT(mu_);

  // Constant after construction.
  const Opties opties_;
  std::unique_ptr<Deling> deling_;  // DNS answers shared by the handles; outlives them

  mutable kern::Slot mu_;
  mutable kern::Wachtpunt wek_;                                                // wakes the clean-up task
  mutable std::vector<std::unique_ptr<Handvat>> vrij_ KERN_BEWAAKT_DOOR(mu_);  // idle, oldest first
  mutable bool opruimer_ KERN_BEWAAKT_DOOR(mu_) = false;                       // the clean-up task runs
  mutable bool stop_ KERN_BEWAAKT_DOOR(mu_) = false;                           // the destructor runs
  mutable kern::Taken taken_;  // the clean-up task; last member, joined first
};

// Vraag of the shared client.
kern::Uitkomst<Bericht> Vraag(const kern::Context& ctx, std::string_view adres, const Bericht& bericht,
                              std::optional<std::string_view> document = std::nullopt);

}  // namespace kavelo::ipp
