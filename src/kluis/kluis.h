// Package kluis: where the key of each pairing with a shop is kept.
//
// The key never goes into the settings file. It lives in the user's
// keyring (the Secret Service, one item per pairing, attributes service
// "Morvan Kavelo" and account, label "Morvan Kavelo"), or, in test mode
// with --sleutel-in-bestand, in a file of mode 0600 in the test folder.
//
//   auto kluis = kluis::KluisVoor(map, winkel.Nummer, {.Ctx = ctx});
//   if (kern::Fout f = kluis->Bewaar(sleutel)) log("bewaren mislukt", kluis->Plek(), f);
//   auto s = kluis->Lees();   // FoutGeenSleutel() when none is kept,
//                             // FoutOpSlot() when the keyring stays locked
//
// The keyring form talks to the Secret Service over D-Bus in this process
// (libsecret); no program is started, so the key never stands in an
// argument list that other users of the computer can read. A locked
// keyring is never taken for a missing key: each call may ask the user to
// unlock it (the keyring's own prompt, only when there is a display), and
// when it stays locked the call fails with FoutOpSlot() and changes
// nothing; a prompt not answered in time stays open for the user. Every
// call is bounded by the context and the time limits of
// SleutelhangerOpties.
//
// There are no locks: the background process is the only user of its
// items, and calls are made outside the service's lock. Calls block the
// calling thread; any thread may make them, several at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instelling/map.h"
#include "kern/context.h"
#include "kern/fout.h"
namespace kavelo::kluis {

// "er is geen sleutel bewaard": Lees of every form when no key is kept.
// Shared value, compare with Is().
const kern::Fout& FoutGeenSleutel();

// "de sleutelhanger is op slot": the keyring holds the key, or may hold
// it, but is locked and was not unlocked. Never a missing key: the caller
// keeps the pairing and tries again later. Shared value, compare with
// Is(); it may be wrapped ("de sleutel kan niet uit de sleutelhanger: de
// sleutelhanger is op slot").
const kern::Fout& FoutOpSlot();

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
  // Deletes the key; a key that is not there is no error. A key that is
  // still there afterwards is an error.
  virtual kern::Fout Wis() = 0;
};

// How calls to the keyring are bounded and whether they may ask the user.
struct SleutelhangerOpties {
  // Ends every call when it ends (the service stopping); an unlock prompt
  // that is open then stays open for the user.
  kern::Context Ctx = kern::Context::Achtergrond();
  // Whether a locked keyring may ask the user to unlock it. Unset: only
  // when there is a display to show the prompt on ($DISPLAY or
  // $WAYLAND_DISPLAY set and not empty).
  std::optional<bool> Vragen;
  // How long a call waits for the user at an unlock prompt. The prompt is
  // not closed when this passes: the user may still unlock there, and the
  // next call sees it.
  kern::Duur Vraagtijd = std::chrono::seconds(60);
  // How long each other call to the Secret Service may take.
  kern::Duur Limiet = std::chrono::seconds(15);
};

// The keyring: one item with service "Morvan Kavelo" and this account, in
// the default collection of the Secret Service (sleutelhanger_secret.cpp).
class Sleutelhanger final : public Kluis {
 public:
  explicit Sleutelhanger(std::string account, SleutelhangerOpties opties = {})
      : account_(std::move(account)), opties_(std::move(opties)) {}

  // Refuses, before the keyring is asked, a key with a double quote,
  // backslash, line end or space, and an account with a double quote,
  // backslash or line end; then stores and reads the key back to be sure
  // it is there. A locked collection: FoutOpSlot(), wrapped.
  kern::Fout Bewaar(std::string_view sleutel) override;
  // The key; FoutGeenSleutel() when no item matches (or its secret is
  // empty), FoutOpSlot() when the items are locked and stay so.
  kern::Uitkomst<std::string> Lees() override;
  std::string Plek() const override { return "de sleutelhanger van de Mac"; }
  // Deletes every matching item. A locked item that stays locked:
  // FoutOpSlot(), wrapped, and the item stays.
  kern::Fout Wis() override;

  const std::string& Account() const { return account_; }
  const SleutelhangerOpties& Opties() const { return opties_; }

 private:
  const std::string account_;
  const SleutelhangerOpties opties_;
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
// The keyring forms get these options.
std::unique_ptr<Kluis> KluisVoor(const instelling::Map& map, int nummer, SleutelhangerOpties opties = {});

}  // namespace kavelo::kluis
