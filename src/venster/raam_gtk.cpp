// The native window: GTK 3 with a WebKitGTK web view, a menu bar with
// Ctrl shortcuts, the navigation rule, and the remembered place. Built as
// the window module (see venster/intern/raam_moduul.h).
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <signal.h>
#include <sys/stat.h>

#include <string_view>
#include <system_error>
#include <vector>

#include "instelling/map.h"
#include "kern/moduul.h"
#include "kern/slot.h"
#include "kern/taken.h"
#include "venster/intern/raam_moduul.h"
#include "venster/navigatie.h"
#include "venster/plek.h"

namespace kavelo::venster {
namespace {

// The page gets this much room below the menu bar on first use.
constexpr int kBreedte = 920;
constexpr int kHoogte = 700;
constexpr const char* kTitel = "Morvan Kavelo";
// The name of the desktop entry and of its icon: the desktop matches the
// window to its entry by the program's name (WM_CLASS, the Wayland app id).
constexpr const char* kIcoon = "nl.morvan.kavelo";
// A moved or resized window is remembered once it has been still this long.
constexpr guint kBewaarNaMs = 500;
// The script message channel of the page to the window.
constexpr const char* kKanaal = "kavelo";
// What the page shows when the background process does not start.
constexpr const char* kStartNiet = "De kavelo op de achtergrond start niet. Meer staat in het logboek.";

class GtkRaam final : public Raam {
 public:
  // masker: the user's umask, which the programs this window starts get
  // back (this process keeps 077 for WebKit's files).
  GtkRaam(const instelling::Map& map, const logboek::Logger& log, Herstart herstart, mode_t masker)
      : map_(map), log_(log), herstart_(std::move(herstart)), masker_(masker) {}
  ~GtkRaam() override;
  GtkRaam(const GtkRaam&) = delete;
  GtkRaam& operator=(const GtkRaam&) = delete;

  kern::Fout Toon(const std::string& adres) override;
  void NaarVoren() override KERN_SLUIT_UIT(mu_);

 private:
  GtkWidget* maakMenubalk(GtkAccelGroup* sneltoetsen);
  void naarBrowser(const char* adres);
  void bewaar();
  void bewaarStraks();
  std::vector<Vlak> schermen() const;

  static gboolean beslis(WebKitWebView* web, WebKitPolicyDecision* besluit, WebKitPolicyDecisionType soort,
                         gpointer zelf);
  // A message of the page: "start" asks to start the background process
  // again; the reply is "" when it runs, else the sentence for the page.
  static gboolean bericht(WebKitUserContentManager* inhoud, JSCValue* waarde, WebKitScriptMessageReply* antwoord,
                          gpointer zelf);
  // The web view with its data in the data folder.
  WebKitWebView* maakWeb();

  const instelling::Map map_;
  const logboek::Logger log_;
  const Herstart herstart_;
  const mode_t masker_;

  // Touched by the main thread only (the thread of Toon).
  GtkWindow* raam_ = nullptr;
  WebKitWebView* web_ = nullptr;
  guint bewaarBron_ = 0;
  std::optional<Plek> bewaard_;
  bool herstartBezig_ = false;  // a start asked by the page runs

  // The start of the background process runs here, beside the event loop;
  // joined when the window goes.
  kern::Taken taken_;

  // The window for NaarVoren, which may come from any thread; holds a
  // reference while set.
  kern::Slot mu_;
  GtkWindow* voren_ KERN_BEWAAKT_DOOR(mu_) = nullptr;
};

GtkRaam::~GtkRaam() {
  taken_.Wacht();
  kern::OpSlot vast(mu_);
  if (voren_) g_object_unref(voren_);
  voren_ = nullptr;
}

// One menu item with a Ctrl shortcut (mods adds Shift for the capital).
template <class F>
GtkWidget* item(GtkWidget* menu, GtkAccelGroup* sneltoetsen, const char* titel, guint toets, GdkModifierType mods,
                F* actie, gpointer zelf) {
  GtkWidget* i = gtk_menu_item_new_with_label(titel);
  gtk_widget_add_accelerator(i, "activate", sneltoetsen, toets, mods, GTK_ACCEL_VISIBLE);
  g_signal_connect(i, "activate", G_CALLBACK(actie), zelf);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), i);
  return i;
}

GtkWidget* submenu(GtkWidget* balk, const char* titel) {
  GtkWidget* kop = gtk_menu_item_new_with_label(titel);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(kop), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(balk), kop);
  return menu;
}

void scheiding(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

GtkRaam* als(gpointer p) {
  return static_cast<GtkRaam*>(p);
}

GtkWidget* GtkRaam::maakMenubalk(GtkAccelGroup* sneltoetsen) {
  constexpr auto ctrl = GDK_CONTROL_MASK;
  const auto ctrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  using Actie = void(GtkMenuItem*, gpointer);
  struct Wijzig {
    static void doe(gpointer zelf, const char* opdracht) {
      webkit_web_view_execute_editing_command(static_cast<GtkRaam*>(zelf)->web_, opdracht);
    }
  };
  GtkWidget* balk = gtk_menu_bar_new();

  GtkWidget* kavelo = submenu(balk, "Morvan Kavelo");
  // Linux has no hiding of a whole program; minimising is the nearest.
  item<Actie>(
      kavelo, sneltoetsen, "Verberg Morvan Kavelo", GDK_KEY_h, ctrl,
      [](GtkMenuItem*, gpointer z) { gtk_window_iconify(als(z)->raam_); }, this);
  scheiding(kavelo);
  item<Actie>(
      kavelo, sneltoetsen, "Sluit venster", GDK_KEY_q, ctrl,
      [](GtkMenuItem*, gpointer z) {
        als(z)->bewaar();
        gtk_widget_destroy(GTK_WIDGET(als(z)->raam_));
      },
      this);

  GtkWidget* wijzig = submenu(balk, "Wijzig");
  item<Actie>(
      wijzig, sneltoetsen, "Herstel", GDK_KEY_z, ctrl,
      [](GtkMenuItem*, gpointer z) { Wijzig::doe(z, WEBKIT_EDITING_COMMAND_UNDO); }, this);
  item<Actie>(
      wijzig, sneltoetsen, "Opnieuw", GDK_KEY_z, ctrlShift,
      [](GtkMenuItem*, gpointer z) { Wijzig::doe(z, WEBKIT_EDITING_COMMAND_REDO); }, this);
  scheiding(wijzig);
  item<Actie>(
      wijzig, sneltoetsen, "Knip", GDK_KEY_x, ctrl,
      [](GtkMenuItem*, gpointer z) { Wijzig::doe(z, WEBKIT_EDITING_COMMAND_CUT); }, this);
  item<Actie>(
      wijzig, sneltoetsen, "Kopieer", GDK_KEY_c, ctrl,
      [](GtkMenuItem*, gpointer z) { Wijzig::doe(z, WEBKIT_EDITING_COMMAND_COPY); }, this);
  item<Actie>(
      wijzig, sneltoetsen, "Plak", GDK_KEY_v, ctrl,
      [](GtkMenuItem*, gpointer z) { Wijzig::doe(z, WEBKIT_EDITING_COMMAND_PASTE); }, this);
  item<Actie>(
      wijzig, sneltoetsen, "Selecteer alles", GDK_KEY_a, ctrl,
      [](GtkMenuItem*, gpointer z) { Wijzig::doe(z, WEBKIT_EDITING_COMMAND_SELECT_ALL); }, this);

  GtkWidget* venster = submenu(balk, "Venster");
  item<Actie>(
      venster, sneltoetsen, "Sluit", GDK_KEY_w, ctrl, [](GtkMenuItem*, gpointer z) { gtk_window_close(als(z)->raam_); },
      this);
  item<Actie>(
      venster, sneltoetsen, "Minimaliseer", GDK_KEY_m, ctrl,
      [](GtkMenuItem*, gpointer z) { gtk_window_iconify(als(z)->raam_); }, this);
  return balk;
}

void GtkRaam::naarBrowser(const char* adres) {
  if (!NaarBrowser(adres)) {
    log_.Waarschuw("dit adres gaat niet naar de browser", {{"schema", std::string(adres).substr(0, 16)}});
    return;
  }
  // Arguments as a list; without a reaping flag GLib detaches the child,
  // so it leaves no zombie behind. The address may hold the window token:
  // it stays out of the log.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(adres), nullptr};
  GError* fout = nullptr;
  // The browser lives on after this window, with the user's own umask.
  const GSpawnChildSetupFunc masker = [](gpointer m) { ::umask(*static_cast<const mode_t*>(m)); };
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, masker, const_cast<mode_t*>(&masker_), nullptr,
                     &fout)) {
    log_.Fout("de browser openen lukt niet", {{"fout", fout ? fout->message : "?"}});
    g_clear_error(&fout);
  }
}

gboolean GtkRaam::beslis(WebKitWebView* web, WebKitPolicyDecision* besluit, WebKitPolicyDecisionType soort,
                         gpointer zelf) {
  if (soort != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && soort != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses: WebKit's own choice
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(besluit);
  WebKitNavigationAction* actie = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* adres = webkit_uri_request_get_uri(webkit_navigation_action_get_request(actie));
  if (adres == nullptr) adres = "";
  if (BlijftInVenster(adres)) {
    if (soort == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // One window: a page of our own asked for in a new one opens here.
      const std::string kopie(adres);
      webkit_policy_decision_ignore(besluit);
      webkit_web_view_load_uri(web, kopie.c_str());
    } else {
      webkit_policy_decision_use(besluit);
    }
    return TRUE;
  }
  const std::string kopie(adres);
  webkit_policy_decision_ignore(besluit);
  als(zelf)->naarBrowser(kopie.c_str());
  return TRUE;
}

WebKitWebView* GtkRaam::maakWeb() {
  // Cache, storage and cookies in the data folder (the test folder under
  // --map), not in the user's general WebKit folders.
  const std::string basis = map_.Bestand("webkit");
  const std::string gegevens = basis + "/gegevens", cache = basis + "/cache";
  for (const std::string& m : {gegevens, cache}) {
    if (auto f = instelling::MaakMappen(m)) log_.Waarschuw("de map voor het venster maken lukt niet", {{"fout", f}});
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", gegevens.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  GtkWidget* web = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  if (herstart_) {
    WebKitUserContentManager* inhoud = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(web));
    webkit_user_content_manager_register_script_message_handler_with_reply(inhoud, kKanaal, nullptr);
    g_signal_connect(inhoud, "script-message-with-reply-received::kavelo", G_CALLBACK(bericht), this);
  }
  return WEBKIT_WEB_VIEW(web);
}

namespace {

void antwoord(WebKitScriptMessageReply* a, JSCContext* c, const char* tekst) {
  JSCValue* v = jsc_value_new_string(c, tekst);
  webkit_script_message_reply_return_value(a, v);
  g_object_unref(v);
}

// A start that has ended, on its way back to the main thread.
struct Gestart {
  GtkRaam* raam;
  WebKitScriptMessageReply* antwoord;
  JSCContext* context;
  kern::Uitkomst<std::string> adres;
};

}  // namespace

gboolean GtkRaam::bericht(WebKitUserContentManager*, JSCValue* waarde, WebKitScriptMessageReply* a, gpointer zelf) {
  GtkRaam* r = als(zelf);
  JSCContext* c = jsc_value_get_context(waarde);
  // Only the window's own page asks, and only this.
  const char* adres = r->web_ ? webkit_web_view_get_uri(r->web_) : nullptr;
  gchar* vraag = jsc_value_is_string(waarde) ? jsc_value_to_string(waarde) : nullptr;
  const bool start = adres && BlijftInVenster(adres) && vraag && std::string_view(vraag) == "start";
  g_free(vraag);
  if (!start) {
    antwoord(a, c, "Dat kan hier niet.");
    return TRUE;
  }
  if (r->herstartBezig_) {
    antwoord(a, c, "De kavelo op de achtergrond start al.");
    return TRUE;
  }
  r->herstartBezig_ = true;
  auto* g = new Gestart{r, webkit_script_message_reply_ref(a), JSC_CONTEXT(g_object_ref(c)), kern::Mis(kern::Fout())};
  bool gestart = false;
  try {
    gestart = r->taken_.Start([g] {
      g->adres = g->raam->herstart_();
      g_main_context_invoke(
          nullptr,
          [](gpointer p) -> gboolean {
            auto* k = static_cast<Gestart*>(p);
            GtkRaam* raam = k->raam;
            raam->herstartBezig_ = false;
            if (k->adres) {
              antwoord(k->antwoord, k->context, "");
              // Another port than before: the page of the one that runs now.
              const char* nu = raam->web_ ? webkit_web_view_get_uri(raam->web_) : nullptr;
              if (raam->web_ && (!nu || !std::string_view(nu).starts_with(*k->adres))) {
                webkit_web_view_load_uri(raam->web_, k->adres->c_str());
              }
            } else {
              raam->log_.Fout("de kavelo op de achtergrond starten lukt niet", {{"fout", k->adres.error()}});
              antwoord(k->antwoord, k->context, kStartNiet);
            }
            webkit_script_message_reply_unref(k->antwoord);
            g_object_unref(k->context);
            delete k;
            return G_SOURCE_REMOVE;
          },
          g);
    });
  } catch (const std::system_error&) {
    // No thread for it now: the page hears that it did not start.
  }
  if (!gestart) {
    r->herstartBezig_ = false;
    antwoord(a, c, kStartNiet);
    webkit_script_message_reply_unref(g->antwoord);
    g_object_unref(g->context);
    delete g;
  }
  return TRUE;
}

std::vector<Vlak> GtkRaam::schermen() const {
  std::vector<Vlak> uit;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return uit;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_workarea(gdk_display_get_monitor(d, i), &r);
    uit.push_back({r.x, r.y, r.width, r.height});
  }
  return uit;
}

void GtkRaam::bewaar() {
  if (!raam_ || !gtk_widget_get_realized(GTK_WIDGET(raam_))) return;
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(raam_));
  if (g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED)) return;
  Plek p;
  gtk_window_get_position(raam_, &p.X, &p.Y);
  gtk_window_get_size(raam_, &p.Breedte, &p.Hoogte);
  if (bewaard_ == p) return;
  kern::Json j = NaarJson(p);
  Plek gecontroleerd;
  if (VanJson(j, gecontroleerd)) return;  // outside the bounds: not worth keeping
  if (auto f = BewaarPlek(map_, p)) {
    log_.Waarschuw("de plek van het venster bewaren lukt niet", {{"fout", f}});
    return;
  }
  bewaard_ = p;
}

void GtkRaam::bewaarStraks() {
  if (bewaarBron_) g_source_remove(bewaarBron_);
  bewaarBron_ = g_timeout_add(
      kBewaarNaMs,
      [](gpointer z) -> gboolean {
        als(z)->bewaarBron_ = 0;
        als(z)->bewaar();
        return G_SOURCE_REMOVE;
      },
      this);
}

kern::Fout GtkRaam::Toon(const std::string& adres) {
  GtkWidget* raam = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  raam_ = GTK_WINDOW(raam);
  gtk_window_set_title(raam_, kTitel);
  // The icon of the app's desktop entry, from the user's or the system's
  // icon theme, where an install put it.
  gtk_window_set_icon_name(raam_, kIcoon);
  GtkAccelGroup* sneltoetsen = gtk_accel_group_new();
  gtk_window_add_accel_group(raam_, sneltoetsen);
  g_object_unref(sneltoetsen);

  GtkWidget* doos = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  web_ = maakWeb();
  GtkWidget* web = GTK_WIDGET(web_);
  GtkWidget* balk = maakMenubalk(sneltoetsen);
  gtk_widget_set_size_request(web, kMinBreedte, kMinHoogte);
  gtk_box_pack_start(GTK_BOX(doos), balk, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(doos), web, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(raam), doos);

  // The page's room is what counts; the menu bar comes on top of it.
  int menuMin = 0, menuHoogte = 0;
  gtk_widget_show_all(doos);
  gtk_widget_get_preferred_height(balk, &menuMin, &menuHoogte);
  const auto plek = LeesPlek(map_);
  const auto s = schermen();
  if (plek && OpEenScherm(*plek, s)) {
    gtk_window_set_default_size(raam_, plek->Breedte, plek->Hoogte);
    gtk_window_move(raam_, plek->X, plek->Y);
    bewaard_ = plek;
  } else {
    gtk_window_set_default_size(raam_, kBreedte, kHoogte + menuHoogte);
    gtk_window_set_position(raam_, GTK_WIN_POS_CENTER);
  }

  g_signal_connect(web, "decide-policy", G_CALLBACK(beslis), this);
  g_signal_connect(raam, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer z) -> gboolean {
                     als(z)->bewaarStraks();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(raam, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer z) -> gboolean {
                     als(z)->bewaar();
                     return FALSE;  // go on and destroy: closing ends the window process
                   }),
                   this);
  g_signal_connect(raam, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  webkit_web_view_load_uri(web_, adres.c_str());
  gtk_widget_show_all(raam);
  gtk_window_present(raam_);
  {
    kern::OpSlot vast(mu_);
    voren_ = GTK_WINDOW(g_object_ref(raam));
  }
  gtk_main();
  {
    kern::OpSlot vast(mu_);
    if (voren_) g_object_unref(voren_);
    voren_ = nullptr;
  }
  if (bewaarBron_) g_source_remove(bewaarBron_);
  bewaarBron_ = 0;
  raam_ = nullptr;
  web_ = nullptr;
  return {};
}

void GtkRaam::NaarVoren() {
  GtkWindow* w = nullptr;
  {
    kern::OpSlot vast(mu_);
    if (!voren_) return;
    w = GTK_WINDOW(g_object_ref(voren_));
  }
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* raam = GTK_WINDOW(p);
        GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(raam));
        if (!g || !gtk_widget_get_visible(GTK_WIDGET(raam))) return G_SOURCE_REMOVE;
        gtk_window_deiconify(raam);
        guint32 tijd = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
        // Window managers that guard focus want a real time stamp.
        if (GDK_IS_X11_WINDOW(g)) tijd = gdk_x11_get_server_time(g);
#endif
        gtk_window_present_with_time(raam, tijd);
        return G_SOURCE_REMOVE;
      },
      w, g_object_unref);
}

}  // namespace
}  // namespace kavelo::venster

KERN_MODUUL_UIT const int kavelo_moduul_versie = kavelo::venster::kRaamVersie;

// JavaScriptCore's own way to be told the signal of its garbage collector
// (API/JSBasePrivate.h, exported by libjavascriptcoregtk): true when it was
// taken, false once JavaScriptCore has started.
extern "C" bool JSConfigureSignalForGC(int signal);

KERN_MODUUL_UIT kavelo::venster::Raam* kavelo_maak_raam(const kavelo::instelling::Map& map,
                                                        const kavelo::logboek::Logger& log,
                                                        kavelo::venster::Herstart herstart) {
  // JavaScriptCore takes SIGUSR1 for its garbage collector unless told
  // otherwise, and SIGUSR1 is how a second window process raises this one.
  // Told through its API, before WebKit starts: the environment variable
  // JSC_SIGNAL_FOR_GC that WTF also reads makes JavaScriptCore's option
  // parser say "invalid option" in this process and each of WebKit's.
  if (!JSConfigureSignalForGC(SIGUSR2)) {
    log.Waarschuw("het venster kan SIGUSR1 niet houden", {{"reden", "JavaScriptCore draaide al"}});
  }
  // Whatever WebKit and its processes write (storage, caches) is this
  // user's only; the programs the window starts (the browser) get the
  // user's own umask back, and so does the fallback without a window.
  const mode_t masker = ::umask(077);
  g_set_prgname(kavelo::venster::kIcoon);
  if (!gtk_init_check(nullptr, nullptr)) {
    ::umask(masker);
    return nullptr;
  }
  return new kavelo::venster::GtkRaam(map, log, std::move(herstart), masker);
}
