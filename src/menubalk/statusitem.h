// The status item in the desktop's tray: an icon, a tooltip and a menu of
// items that can be retitled, disabled, hidden and clicked. This is all the
// menu bar needs of the tray library, so that Menubalk is tested with a
// recording stand-in and the library stays in one file.
//
// The platform is picked by the build: statusitem_indicator.cpp (Ayatana
// AppIndicator on GTK 3, built as a module that statusitem_laden.cpp loads
// only when there is a display) or maak_zonder.cpp (a build without them).
// Without a display, or when the module does not load, the process runs
// without an icon (ZonderIcoon) and Stop still ends Draai.
//
// Threads: Draai runs the library's loop on the calling thread (the main
// thread) and calls klaar on it once the loop runs. Voeg and Scheiding are
// for klaar only (the menu is built once); every other operation may be
// called from any thread while Draai runs and is carried out on the loop's
// thread in the order of the calls.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instelling/map.h"
#include "kern/sein.h"
#include "kern/slot.h"
#include "logboek/logboek.h"

namespace kavelo::menubalk {

// The images, 32 x 32 PNG with transparency, built into the program.
enum class Beeld {
  GewoonLicht,     // black mark: no printer needs attention, light panel
  GewoonDonker,    // white mark: the same on a dark panel
  AandachtLicht,   // black mark with an orange (#e0952a) accent
  AandachtDonker,  // white mark with the same accent
  RodeStip,        // #d03b3b dot: an attention line for a printer in "fout"
  OranjeStip,      // #e0952a dot: an attention line for a printer in "let_op"
};
inline constexpr int kBeelden = 6;

// The PNG bytes and the icon name ("kavelo-gewoon-licht"; the file is that
// name + ".png") of an image.
std::string_view Png(Beeld b);
std::string_view Naam(Beeld b);

// The tray icon as the panel draws it. A panel may be dark while the
// application theme is light (or the other way round), so no colour the
// program picks is right everywhere: the mark is a symbolic icon (the
// freedesktop icon theme's "-symbolic" SVG), which the panel recolours with
// its own foreground colour. The attention mark's dot has the class
// "warning" and takes the panel's warning colour, so it stays visible on
// either. Both are installed into the icon theme path the tray item names.
inline constexpr std::string_view kSymbolisch = "kavelo-symbolic";
inline constexpr std::string_view kAandachtSymbolisch = "kavelo-aandacht-symbolic";
// The symbolic icon that stands for a mark (the light and dark variants
// alike); empty for the dots.
constexpr std::string_view SymbolischeNaam(Beeld b) {
  switch (b) {
    case Beeld::GewoonLicht:
    case Beeld::GewoonDonker:
      return kSymbolisch;
    case Beeld::AandachtLicht:
    case Beeld::AandachtDonker:
      return kAandachtSymbolisch;
    default:
      return {};
  }
}
// The SVG of a symbolic icon by its name; empty for any other name.
std::string_view SymbolischSvg(std::string_view naam);

class Statusitem {
 public:
  using Id = int;
  virtual ~Statusitem() = default;

  // Runs the loop; klaar is called on this thread once it runs. Returns
  // after Stop.
  virtual void Draai(const std::function<void()>& klaar) = 0;
  // Ends the loop; only the first call has effect. Any thread, also before
  // Draai (which then returns right after klaar).
  virtual void Stop() = 0;

  virtual void ZetIcoon(Beeld b) = 0;
  virtual void ZetTooltip(const std::string& tekst) = 0;
  // A new menu item at the bottom, enabled and shown. REQUIRES: in klaar.
  virtual Id Voeg(const std::string& titel) = 0;
  // A separator at the bottom. REQUIRES: in klaar.
  virtual void Scheiding() = 0;
  virtual void ZetTitel(Id item, const std::string& titel) = 0;
  virtual void ZetAan(Id item, bool aan) = 0;
  virtual void ZetZichtbaar(Id item, bool zichtbaar) = 0;
  virtual void ZetItemIcoon(Id item, std::optional<Beeld> b) = 0;
  // The click signal of an item, and the signal that the menu is about to
  // open. The references stay valid while the object lives.
  virtual kern::Sein& Geklikt(Id item) = 0;
  virtual kern::Sein& MenuOpen() = 0;
  // Whether the desktop's theme is dark (GTK's settings).
  virtual bool Donker() = 0;
};

// The status item of this build for this data folder: the tray icon when
// the build has it, the process has a display and the module loads (its images are written
// once into the folder "iconen" of the data folder, because the tray takes
// icon files), else ZonderIcoon. The log says why there is no icon.
std::unique_ptr<Statusitem> MaakStatusitem(const instelling::Map& map, const logboek::Logger& log);

// No icon: Draai calls klaar and waits for Stop; the menu exists only as
// its signals (nothing can click it).
class ZonderIcoon final : public Statusitem {
 public:
  void Draai(const std::function<void()>& klaar) override KERN_SLUIT_UIT(mu_);
  void Stop() override KERN_SLUIT_UIT(mu_);
  void ZetIcoon(Beeld) override {}
  void ZetTooltip(const std::string&) override {}
  Id Voeg(const std::string& titel) override;
  void Scheiding() override {}
  void ZetTitel(Id, const std::string&) override {}
  void ZetAan(Id, bool) override {}
  void ZetZichtbaar(Id, bool) override {}
  void ZetItemIcoon(Id, std::optional<Beeld>) override {}
  kern::Sein& Geklikt(Id item) override { return klik_.at(static_cast<std::size_t>(item)); }
  kern::Sein& MenuOpen() override { return open_; }
  bool Donker() override { return false; }

 private:
  std::deque<kern::Sein> klik_;
  kern::Sein open_;
  kern::Slot mu_;
  kern::Wachtpunt wp_;
  bool gestopt_ KERN_BEWAAKT_DOOR(mu_) = false;
};

}  // namespace kavelo::menubalk
