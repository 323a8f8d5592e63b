// Errors of the shop's API.
//
// Every failed call of the shop client arrives as a kern::Fout that holds a
// motor::Fout: the HTTP status, the shop's own error fields and, when no
// answer came, the transport cause. The queue and the service decide what
// to do only through the predicates here (stop the link, back off, close a
// job, tell the user), never by looking at texts.
//
//   kern::Fout f = client.MeldStand(ctx, 12, "geprint", "");
//   if (const motor::Fout* m = motor::AlsFout(f); m && m->AlKlaar()) ...
//   if (motor::Opnieuw(f)) ...   // worth trying again later
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "kern/fout.h"

namespace kavelo::motor {

// A failed API call. Fields in the order of the shop's error body.
struct Fout : kern::FoutSoort {
  int Status = 0;                             // HTTP status; 0 when no answer came
  std::string Code;                           // "code": machine code, such as "al_klaar"
  std::string Bericht;                        // "bericht": Dutch message for the user
  std::string Doe;                            // "doe": what the user should do (carried, not used)
  bool Tijdelijk = false;                     // "tijdelijk": trying again later may help
  std::map<std::string, std::string> Velden;  // "velden": per input field (carried)
  std::chrono::seconds Na{0};                 // wait asked for in "Retry-After"; 0 when none
  kern::Fout err;                             // the cause when there was no usable answer

  // "geen verbinding met de winkel: <cause>", else Bericht, else
  // "de winkel antwoordt <status> <code or reason phrase>". For the log: it
  // holds the transport's and the server's own words.
  std::string Tekst() const override;
  // The same for the user, Dutch sentences without those words:
  //   no answer                 "De winkel is niet bereikbaar. Kijk of deze computer internet heeft."
  //   an answer with a message  the shop's own message (Bericht)
  //   429 and 5xx               "De winkel heeft het even te druk, of een storing."
  //   any other answer          "De winkel gaf een antwoord dat de kavelo niet verwacht."
  std::string Zin() const;

  bool KoppelingWeg() const;  // 401: the shop no longer knows this computer
  bool ModuleUit() const;     // 404 "module_uit": printing is off in the shop
  bool Onbekend() const;      // 404 "opdracht_onbekend": unknown job
  bool AlKlaar() const;       // 409 "al_klaar": the job is finished in the shop
  bool PrinterWeg() const;    // 409 "printer_weg": the printer is no longer registered
  bool Opnieuw() const;       // 0, 429, 502, 503, 504, or Tijdelijk

  // This shop error as an error value; its cause (err) stays in the chain.
  kern::Fout Waarde() const;
};

// The motor::Fout inside an error chain, or nullptr when there is none.
const Fout* AlsFout(const kern::Fout& f);

// Zin of the shop error in the chain; without one (an error of this
// program before or after the call) "Met de winkel ging iets mis.".
std::string Zin(const kern::Fout& f);

// Whether a failed call is worth trying again: a shop error as its
// predicate says; any other error (local or transport) always; no error never.
bool Opnieuw(const kern::Fout& f);

}  // namespace kavelo::motor
