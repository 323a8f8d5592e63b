// Package kluis: where the key of each pairing with a shop is kept.
//
// The key never goes into the settings file. It lives in the user's
// keyring (the Secret Service, one item per pairing, attributes service
// "Morvan Kavelo" and account, label "Morvan Kavelo"), or, in test mode
// with --sleutel-in-bestand, in a file of mode 0600 in the test folder.
//
//   auto kluis = kluis::KluisVoor(map, winkel.Nummer);
//   if (kern::Fout f = kluis->Bewaar(sleutel)) log("bewaren mislukt", kluis->Plek(), f);
//   auto s = kluis->Lees();   // FoutGeenSleutel() when none is kept
//
// The key reaches the keyring tool on its standard input only, never in
// an argument list that other users of the computer can read. There are
// no locks: the background process is the only user of its items, and
// calls are made outside the service's lock. The tool runs without a time
// limit (the keyring may ask the user to unlock it).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "instelling/map.h"
#include "kern/fout.h"
#include "kern/systeem.h"

namespace kavelo::kluis {

// "er is geen sleutel bewaard": Lees of every form when no key is kept.
// Shared value, compare with Is().
const kern::Fout& FoutGeenSleutel();

// The key vault of one pairing.
class Kluis {
 public:
  virtual ~Kluis() = default;
  // Stores the key, replacing one that was there.
  virtual kern::Fout Bewaar(std::string_view sleutel) = 0;
  // The key, or FoutGeenSleutel().
  virtual kern::Uitkomst<std::string> Lees() = 0;
  // Where the key lives, for the log.
  virtual std::string Plek() const = 0;
  // Deletes the key; a key that is not there is no error.
  virtual kern::Fout Wis() = 0;
};

// The keyring: one item with service "Morvan Kavelo" and this account,
// through secret-tool (run through systeem, so tests can stand in).
class Sleutelhanger final : public Kluis {
 public:
  explicit Sleutelhanger(std::string account, kern::Systeem& systeem = kern::EchtSysteem())
      : account_(std::move(account)), systeem_(systeem) {}

  // Refuses, before anything runs, a key with a double quote, backslash,
  // line end or space, and an account with a double quote, backslash or
  // line end; then stores and reads the key back to be sure it is there.
  kern::Fout Bewaar(std::string_view sleutel) override;
  kern::Uitkomst<std::string> Lees() override;
  std::string Plek() const override { return "de sleutelhanger van de Mac"; }
  kern::Fout Wis() override;

  const std::string& Account() const { return account_; }

 private:
  const std::string account_;
  kern::Systeem& systeem_;
};

// A plain file, for automated tests only.
class BestandKluis final : public Kluis {
 public:
  explicit BestandKluis(std::string pad) : pad_(std::move(pad)) {}

  // The key and a line end, written whole with mode 0600.
  kern::Fout Bewaar(std::string_view sleutel) override;
  // The content without surrounding white space; none, or a missing
  // file, is FoutGeenSleutel().
  kern::Uitkomst<std::string> Lees() override;
  std::string Plek() const override { return "een bestand, alleen voor tests (" + pad_ + ")"; }
  kern::Fout Wis() override;

  const std::string& Pad() const { return pad_; }

 private:
  const std::string pad_;
};

// The vault of shop number n of this data folder:
// - test mode with keys in files: the file "sleutel-alleen-voor-tests"
//   in the data folder, "-<n>" appended for n above 1;
// - test mode: the keyring, account "proef <Pad>" (" <n>" for n above 1),
//   so every test folder has items of its own;
// - otherwise the keyring, account "sleutel" (" <n>" for n above 1).
std::unique_ptr<Kluis> KluisVoor(const instelling::Map& map, int nummer, kern::Systeem& systeem = kern::EchtSysteem());

}  // namespace kavelo::kluis
