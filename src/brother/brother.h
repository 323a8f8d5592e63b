// Asking a Brother QL label printer over its raw TCP port what state it is
// in: the status request (ESC i S) and its 32-byte answer.
//
// VraagStand asks (connects, sends, reads, closes); Lees only parses, so
// stored answers can be checked. Nothing is retried and nothing is kept:
// any number of calls may run at once, each on its own connection.
//
//   auto stand = brother::VraagStand(ctx, "192.168.1.40:9100", 3s);
//   if (stand) melding = stand->Probleem();   // "" when all is well
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::brother {

// The printer's status answer, field by field.
struct Stand {
  std::uint8_t Serie = 0;      // series code (byte 3); '4' for the QL-800 family
  std::uint8_t Model = 0;      // model code (byte 4)
  std::uint8_t Fout1 = 0;      // error information 1 (byte 8)
  std::uint8_t Fout2 = 0;      // error information 2 (byte 9)
  std::int64_t BreedteMM = 0;  // media width in mm (byte 10)
  std::int64_t LengteMM = 0;   // label length in mm (byte 17), 0 for continuous tape
  std::uint8_t Soort = 0;      // media type (byte 11); 0 = no media
  // What this status is (byte 18): 0x00 the answer to a request, 0x01
  // printing completed, 0x02 error occurred, 0x06 phase change, ...
  std::uint8_t StatusSoort = 0;
  std::uint8_t Fase = 0;  // byte 19: 0x00 waiting to receive, 0x01 printing

  // What is wrong, as a sentence for the user; "" when nothing is.
  std::string Probleem() const;
  // The model's name ("QL-820NWB"), "" for models not known here.
  std::string ModelNaam() const;
  // The loaded media ("Etiketten 62 × 29 mm", "Doorlopende rol 62 mm"), ""
  // when the width is not known.
  std::string Rol() const;
  // True for the printers with the wide (1296-pin) head.
  bool Breed() const;
  // Whether the printer takes compressed raster lines.
  bool Compressie() const;
  // True when the error bits say only that it is busy (receiving,
  // printing), which is no fault.
  bool AlleenBezig() const;

  friend bool operator==(const Stand&, const Stand&) = default;
};

// "de printer gaf geen status terug": the printer took the connection but
// sent no complete answer. Shared value; compare with Is().
const kern::Fout& FoutGeenStatus();

// Asks the status at adres ("host:port") within tijd. A connection or write
// failure gives "niet bereikbaar: <cause>".
kern::Uitkomst<Stand> VraagStand(const kern::Context& ctx, std::string_view adres, kern::Duur tijd);

// The status type and phase values that following a job reads.
inline constexpr std::uint8_t kPrintenKlaar = 0x01;  // StatusSoort: printing completed
inline constexpr std::uint8_t kFoutGemeld = 0x02;    // StatusSoort: error occurred
inline constexpr std::uint8_t kFaseWissel = 0x06;    // StatusSoort: phase change
inline constexpr std::uint8_t kFaseWacht = 0x00;     // Fase: waiting to receive
inline constexpr std::uint8_t kFasePrint = 0x01;     // Fase: printing

// Parses a 32-byte status answer.
kern::Uitkomst<Stand> Lees(std::string_view antwoord);

}  // namespace kavelo::brother
