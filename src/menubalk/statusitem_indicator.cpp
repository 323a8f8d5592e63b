// The status item on Ayatana AppIndicator (StatusNotifierItem with its menu
// over D-Bus, or the older tray when the desktop has only that), on GTK 3.
// Built as the tray module (see menubalk/intern/statusitem_moduul.h).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "instelling/map.h"
#include "instelling/schrijfveilig.h"
#include "kern/bestand.h"
#include "kern/moduul.h"
#include "menubalk/intern/statusitem_moduul.h"
#include "menubalk/statusitem.h"

namespace kavelo::menubalk {
namespace {

constexpr const char* kId = "kavelo";

// The widgets, shared with the work queued for the loop's thread, so that
// work still queued when the item is gone finds them alive.
struct Binnen {
  ~Binnen() {
    for (GtkWidget* w : items) g_object_unref(w);
    for (GdkPixbuf* p : stippen) g_object_unref(p);
    if (menu) g_object_unref(menu);
    if (indicator) g_object_unref(indicator);
  }
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<GtkWidget*> items;  // by Id; separators are not among them
  GdkPixbuf* stippen[kBeelden] = {};
};

GdkPixbuf* pixbuf(Beeld b) {
  const std::string_view png = Png(b);
  GdkPixbufLoader* lader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!lader) return nullptr;
  GdkPixbuf* p = nullptr;
  if (gdk_pixbuf_loader_write(lader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(lader, nullptr)) {
    p = gdk_pixbuf_loader_get_pixbuf(lader);
    if (p) g_object_ref(p);
  }
  g_object_unref(lader);
  return p;
}

bool donkerThema() {
  if (const char* t = std::getenv("GTK_THEME")) {
    std::string s(t);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s.find("dark") != std::string::npos) return true;
  }
  GtkSettings* instelling = gtk_settings_get_default();
  if (!instelling) return false;
  gboolean voorkeur = FALSE;
  gchar* thema = nullptr;
  g_object_get(instelling, "gtk-application-prefer-dark-theme", &voorkeur, "gtk-theme-name", &thema, nullptr);
  std::string s = thema ? thema : "";
  g_free(thema);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return voorkeur || s.find("dark") != std::string::npos;
}

class Indicator final : public Statusitem {
 public:
  // Takes over the reference to bus.
  Indicator(std::string iconmap, GDBusConnection* bus)
      : iconmap_(std::move(iconmap)), bus_(bus), binnen_(std::make_shared<Binnen>()) {
    donker_ = donkerThema();
    if (GtkSettings* s = gtk_settings_get_default()) {
      auto opnieuw = +[](GObject*, GParamSpec*, gpointer z) { static_cast<Indicator*>(z)->donker_ = donkerThema(); };
      g_signal_connect(s, "notify::gtk-theme-name", G_CALLBACK(opnieuw), this);
      g_signal_connect(s, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(opnieuw), this);
    }
    for (Beeld b : {Beeld::RodeStip, Beeld::OranjeStip}) binnen_->stippen[static_cast<int>(b)] = pixbuf(b);
  }
  ~Indicator() override {
    if (GtkSettings* s = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(s, this);
    g_object_unref(bus_);
  }

  void Draai(const std::function<void()>& klaar) override {
    Binnen& b = *binnen_;
    b.indicator = app_indicator_new(kId, std::string(kSymbolisch).c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(b.indicator, iconmap_.c_str());
    b.menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    g_signal_connect(b.menu, "show", G_CALLBACK(+[](GtkWidget*, gpointer z) { static_cast<kern::Sein*>(z)->Stuur(); }),
                     &open_);
    klaar();
    app_indicator_set_menu(b.indicator, GTK_MENU(b.menu));
    app_indicator_set_status(b.indicator, APP_INDICATOR_STATUS_ACTIVE);
    gtk_main();
    app_indicator_set_status(b.indicator, APP_INDICATOR_STATUS_PASSIVE);
  }

  void Stop() override {
    if (gestopt_.exchange(true)) return;
    // Always queued, so that it runs inside the loop (also when the loop has
    // yet to start).
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  // The panel's own colours draw the mark: only attention or not counts.
  void ZetIcoon(Beeld beeld) override {
    const std::string naam(SymbolischeNaam(beeld));
    if (naam.empty()) return;
    naHoofd([naam](Binnen& b) {
      if (b.indicator) app_indicator_set_icon_full(b.indicator, naam.c_str(), "Morvan Kavelo");
    });
  }
  void ZetTooltip(const std::string& tekst) override {
    naHoofd([tekst](Binnen& b) {
      if (b.indicator) app_indicator_set_title(b.indicator, tekst.c_str());
    });
  }
  Id Voeg(const std::string& titel) override {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* w = gtk_image_menu_item_new_with_label(titel.c_str());
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(w), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    binnen_->items.push_back(GTK_WIDGET(g_object_ref(w)));
    klik_.emplace_back();
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer z) { static_cast<kern::Sein*>(z)->Stuur(); }),
                     &klik_.back());
    gtk_menu_shell_append(GTK_MENU_SHELL(binnen_->menu), w);
    gtk_widget_show(w);
    return static_cast<Id>(binnen_->items.size() - 1);
  }
  void Scheiding() override {
    GtkWidget* w = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(binnen_->menu), w);
    gtk_widget_show(w);
  }
  void ZetTitel(Id item, const std::string& titel) override {
    naHoofd([item, titel](Binnen& b) { gtk_menu_item_set_label(GTK_MENU_ITEM(b.items.at(item)), titel.c_str()); });
  }
  void ZetAan(Id item, bool aan) override {
    naHoofd([item, aan](Binnen& b) { gtk_widget_set_sensitive(b.items.at(item), aan); });
  }
  void ZetZichtbaar(Id item, bool zichtbaar) override {
    naHoofd([item, zichtbaar](Binnen& b) { gtk_widget_set_visible(b.items.at(item), zichtbaar); });
  }
  void ZetItemIcoon(Id item, std::optional<Beeld> beeld) override {
    naHoofd([item, beeld](Binnen& b) {
      GtkWidget* w = b.items.at(item);
      GdkPixbuf* p = beeld ? b.stippen[static_cast<int>(*beeld)] : nullptr;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkWidget* oud = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(w));
      // The same image again changes nothing (and sends nothing to the tray).
      if (p && oud && GTK_IS_IMAGE(oud) && gtk_image_get_pixbuf(GTK_IMAGE(oud)) == p) return;
      gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(w), p ? gtk_image_new_from_pixbuf(p) : nullptr);
      G_GNUC_END_IGNORE_DEPRECATIONS
    });
  }
  kern::Sein& Geklikt(Id item) override { return klik_.at(static_cast<std::size_t>(item)); }
  kern::Sein& MenuOpen() override { return open_; }
  bool Donker() override { return donker_; }

 private:
  // Queues werk for the loop's thread, after everything queued before.
  template <class F>
  void naHoofd(F werk) {
    struct Klus {
      std::shared_ptr<Binnen> binnen;
      F werk;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* k = static_cast<Klus*>(p);
          k->werk(*k->binnen);
          return G_SOURCE_REMOVE;
        },
        new Klus{binnen_, std::move(werk)}, [](gpointer p) { delete static_cast<Klus*>(p); });
  }

  const std::string iconmap_;
  GDBusConnection* const bus_;  // kept so the library finds it shared
  const std::shared_ptr<Binnen> binnen_;
  std::deque<kern::Sein> klik_;  // grown in klaar only
  kern::Sein open_;
  std::atomic<bool> donker_{false};
  std::atomic<bool> gestopt_{false};
};

// Writes a file once: one that is already there with the same bytes is
// left alone.
kern::Fout schrijfEenmaal(const std::string& pad, std::string_view bytes) {
  if (auto er = kern::LeesBestand(pad, 1 << 16); er && *er == bytes) return {};
  return instelling::SchrijfVeilig(pad, bytes, 0600);
}

// Writes the images into the folder that the tray item names as its icon
// theme path: the PNGs as they are, and the symbolic icons both as the
// theme's scalable status icons (hicolor/scalable/status, where a panel's
// icon theme looks first) and beside the PNGs (where a panel that takes the
// path as a plain folder of icons finds them).
kern::Fout schrijfIconen(const std::string& map) {
  if (auto f = instelling::MaakMappen(map)) return f;
  for (int i = 0; i < kBeelden; ++i) {
    const auto b = static_cast<Beeld>(i);
    if (auto f = schrijfEenmaal(map + "/" + std::string(Naam(b)) + ".png", Png(b))) return f;
  }
  const std::string thema = map + "/hicolor/scalable/status";
  if (auto f = instelling::MaakMappen(thema)) return f;
  for (std::string_view naam : {kSymbolisch, kAandachtSymbolisch}) {
    for (const std::string& m : {map, thema}) {
      if (auto f = schrijfEenmaal(m + "/" + std::string(naam) + ".svg", SymbolischSvg(naam))) return f;
    }
  }
  return {};
}

}  // namespace
}  // namespace kavelo::menubalk

KERN_MODUUL_UIT const int kavelo_moduul_versie = kavelo::menubalk::kStatusitemVersie;

KERN_MODUUL_UIT kavelo::menubalk::Statusitem* kavelo_maak_statusitem(const kavelo::instelling::Map& map,
                                                                     const kavelo::logboek::Logger& log) {
  if (!gtk_init_check(nullptr, nullptr)) {
    log.Info("geen icoon in de menubalk", {{"reden", "geen beeldscherm"}});
    return nullptr;
  }
  // The tray is reached over the session bus. Asking for it here gives a
  // clear reason in the log when there is none (the library would only
  // complain on standard error), and the library then shares this
  // connection.
  GError* busfout = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busfout);
  if (!bus) {
    log.Info("geen icoon in de menubalk", {{"reden", "geen sessiebus"}, {"fout", busfout ? busfout->message : "?"}});
    g_clear_error(&busfout);
    return nullptr;
  }
  const std::string iconmap = map.Bestand("iconen");
  if (auto f = kavelo::menubalk::schrijfIconen(iconmap)) {
    log.Fout("geen icoon in de menubalk", {{"reden", "de iconen schrijven lukt niet"}, {"fout", f}});
    g_object_unref(bus);
    return nullptr;
  }
  return new kavelo::menubalk::Indicator(iconmap, bus);
}
