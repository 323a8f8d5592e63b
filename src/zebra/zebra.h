// Asking a Zebra-compatible label printer over its raw TCP port what state
// it is in (host status, ~HS) and what it is (host identification, ~HI).
//
// Each question has a function that asks (connects, sends, reads, closes)
// and one that only parses an answer, so stored answers can be checked.
// Nothing is retried and nothing is kept: any number of calls may run at
// once, each on its own connection. Answers are untrusted bytes: every
// field position is checked before use.
//
//   auto stand = zebra::Vraag(ctx, "192.168.1.30:9100", 3s);
//   if (!stand && stand.error().Is(zebra::FoutGeenStatus())) ...  // state unknown
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kern/context.h"
#include "kern/fout.h"

namespace kavelo::zebra {

// The printer's answer to the host status query; each flag is true when
// the printer's field is "1".
struct ZebraStand {
  bool PapierOp = false;              // paper out
  bool Pauze = false;                 // paused
  bool BufferVol = false;             // receive buffer full
  bool TeKoud = false;                // head under temperature
  bool TeWarm = false;                // head over temperature
  bool KopOpen = false;               // head or cover open
  bool LintOp = false;                // ribbon out
  bool GeheugenStuk = false;          // corrupt RAM
  std::int64_t FormatenInBuffer = 0;  // formats in the receive buffer
  bool HalfFormaat = false;           // a format is coming in and has not ended yet
  bool LabelWacht = false;            // a label waits to be taken
  // Labels still to print of the batch in hand (string 2, field 9). Unknown
  // when the printer writes only 8 fields there, or no number: then the
  // formats in the buffer alone say whether it has anything left to print.
  std::optional<std::int64_t> LabelsOver;

  friend bool operator==(const ZebraStand&, const ZebraStand&) = default;
};

// What the printer says it is.
struct Identiteit {
  std::string Model;     // model text, e.g. "ZD421-203dpi"
  std::int64_t DPI = 0;  // 152, 203, 300 or 600
};

// "de printer gaf geen status terug": the printer took the connection but
// sent no complete status. Shared value; compare with Is().
const kern::Fout& FoutGeenStatus();
// "de printer zei niet wie hij is". Shared value; compare with Is().
const kern::Fout& FoutNietWie();

// Asks the host status at adres ("host:port") within tijd. A connection or
// write failure gives "niet bereikbaar: <cause>".
kern::Uitkomst<ZebraStand> Vraag(const kern::Context& ctx, std::string_view adres, kern::Duur tijd);

// Parses a host status answer: its first two STX…ETX strings.
kern::Uitkomst<ZebraStand> Lees(std::string_view antwoord);

// Asks the host identification at adres within tijd.
kern::Uitkomst<Identiteit> VraagID(const kern::Context& ctx, std::string_view adres, kern::Duur tijd);

// Parses a host identification answer.
kern::Uitkomst<Identiteit> LeesID(std::string_view antwoord);

}  // namespace kavelo::zebra
