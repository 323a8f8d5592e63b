// Inside the journal: a record as the journal keeps it in memory.
//
// A Klus is the record as everybody else sees it: a dozen texts of its own
// and a Verzonden with texts of its own, some 1.5 KB with what they
// allocate. The journal keeps a warehouse's 100 000 of them, and almost all
// of those texts repeat from record to record: the link's pairing identity,
// the printer key, the step, the state, the message, the paper, the way it
// was handed over. A Bewaard keeps each such text as a number in a Pool
// (intern/pool.h) and the job's own title as its only text; the link and
// the job number are the record's key (Sleutel). Bewaar makes one from a
// Klus, Vul gives the Klus back, field for field the same.
//
// Every Bewaard and every Sleutel holds its numbers in the pools: Bewaar
// and a key made with Neem take them, Laat gives them back. The journal
// does all of this under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kern/tijd.h"
#include "wachtrij/intern/pool.h"
#include "wachtrij/klus.h"

namespace kavelo::wachtrij::detail {

struct TekstHash {
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Over the fields that tell the usual values apart; equality (==) takes all
// of them, so a field added to Verzonden is kept without a change here.
struct VerzondenHash {
  std::size_t operator()(const Verzonden& v) const;
};

using Tekstpool = Pool<std::string, TekstHash>;
// Verzonden values without their job number, which is the job's own.
using Verzondenpool = Pool<Verzonden, VerzondenHash>;
using Id = Tekstpool::Id;

// The pools of one journal.
struct Gedeeld {
  Tekstpool teksten;
  Verzondenpool verzonden;
};

// A record's key: its link (a number in the text pool) and its job number.
struct Sleutel {
  Id koppeling = Tekstpool::kLeeg;
  std::int64_t id = 0;
};

// Orders keys as their texts (Koppeling + "#" + ID) order byte by byte, as
// the journal file lists its records.
struct SleutelVolgorde {
  const Tekstpool* teksten = nullptr;
  bool operator()(const Sleutel& a, const Sleutel& b) const;
};

// Compares koppelingA + "#" + idA with koppelingB + "#" + idB byte by byte
// (as std::string compares), without making the texts: <0, 0 or >0.
int VergelijkSleutel(std::string_view koppelingA, std::int64_t idA, std::string_view koppelingB, std::int64_t idB);

// Splits a key text into its link and job number; false when it is not a
// key that Klus::Sleutel can make (no "#", or a number not written as
// std::to_chars writes it).
bool LeesSleutel(std::string_view tekst, std::string_view& koppeling, std::int64_t& id);

// The fields of a Klus but its key, texts as numbers.
struct Bewaard {
  kern::Tijd GemaaktOp;
  kern::Tijd Ontvangen;
  kern::Tijd GemeldOp;
  kern::Tijd Bijgewerkt;
  std::int64_t Grootte = 0;
  std::int64_t Aantal = 0;
  std::int64_t Job = 0;  // Verzonden's job number
  std::string Document;  // the one text that is the job's own
  Id Printer = Tekstpool::kLeeg;
  Id Soort = Tekstpool::kLeeg;
  Id Formaat = Tekstpool::kLeeg;
  Id Papier = Tekstpool::kLeeg;
  Id Door = Tekstpool::kLeeg;
  Id Stap = Tekstpool::kLeeg;
  Id Stand = Tekstpool::kLeeg;
  Id Melding = Tekstpool::kLeeg;
  Id Gemeld = Tekstpool::kLeeg;
  Id Verzonden = Verzondenpool::kLeeg;  // Verzonden with Job 0
  bool Gesloten = false;
};

// The records of a journal by key.
using Klussen = std::map<Sleutel, Bewaard, SleutelVolgorde>;

// Where a record's line stands in the file it was read from (without its
// line feed, and a carriage return before it).
struct Regelplaats {
  std::uint64_t begin = 0;
  std::size_t lengte = 0;
};

// The numbers the fields of the record before had, for a run of records
// that share them (opening a journal); see Pool::NeemNaast.
struct Vorige {
  Id Printer = 0, Soort = 0, Formaat = 0, Papier = 0, Door = 0, Stap = 0, Stand = 0, Melding = 0, Gemeld = 0,
     Verzonden = 0;
};

// The hashes of the values of a record that Bewaar shares, made by whoever
// read the record (opening reads on several threads and shares on one).
struct Hashes {
  std::size_t Koppeling = 0, Printer = 0, Soort = 0, Formaat = 0, Papier = 0, Door = 0, Stap = 0, Stand = 0,
              Melding = 0, Gemeld = 0, Verzonden = 0;
};
Hashes HashesVan(const Klus& k);

// The record of k but its key, holding its numbers in g; with h, k's
// hashes (HashesVan) are not made again. k is as it was on return (its
// job number is taken out of its Verzonden for the look-up, then put back).
Bewaard Bewaar(Klus& k, Gedeeld& g, Vorige* vorige = nullptr, const Hashes* h = nullptr);
// Gives back the numbers b holds.
void Laat(const Bewaard& b, Gedeeld& g);
// The Klus of this key and record into uit (its texts keep their memory).
void Vul(const Sleutel& s, const Bewaard& b, const Gedeeld& g, Klus& uit);

}  // namespace kavelo::wachtrij::detail
