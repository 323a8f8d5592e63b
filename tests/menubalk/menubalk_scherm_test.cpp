// The tray item over a real session bus. The test is the desktop's side:
// it owns org.kde.StatusNotifierWatcher (and says a host is there), takes
// the item's registration, reads its properties (org.kde.StatusNotifierItem)
// and its menu (com.canonical.dbusmenu), and clicks menu items by Event.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "kern/bestand.h"
#include "kern/context.h"
#include "kern/proces.h"
#include "kern/taken.h"
#include "menubalk/statusitem.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWachterXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The watcher: the item's bus name and object path once it registered.
struct Wachter {
  std::string naam, pad;
};

void oproep(GDBusConnection*, const gchar* afzender, const gchar*, const gchar*, const gchar* methode, GVariant* param,
            GDBusMethodInvocation* aanroep, gpointer z) {
  auto* w = static_cast<Wachter*>(z);
  if (std::string(methode) == "RegisterStatusNotifierItem") {
    const gchar* dienst = nullptr;
    g_variant_get(param, "(&s)", &dienst);
    w->naam = afzender;
    w->pad = (dienst && dienst[0] == '/') ? dienst : "/StatusNotifierItem";
  }
  g_dbus_method_invocation_return_value(aanroep, nullptr);
}

GVariant* eigenschap(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* naam, GError**,
                     gpointer) {
  const std::string n = naam;
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// One line of the exported menu.
struct Regel {
  int id = 0;
  std::string label, soort;
  bool zichtbaar = true, aan = true, icoon = false;
};

std::vector<Regel> leesMenu(GVariant* layout) {
  std::vector<Regel> uit;
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* kinderen = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &kinderen);
  GVariantIter it;
  g_variant_iter_init(&it, kinderen);
  GVariant* kind = nullptr;
  while ((kind = g_variant_iter_next_value(&it))) {
    GVariant* k = g_variant_get_variant(kind);
    Regel r;
    GVariant* kp = nullptr;
    GVariant* kk = nullptr;
    g_variant_get(k, "(i@a{sv}@av)", &r.id, &kp, &kk);
    const gchar* s = nullptr;
    if (g_variant_lookup(kp, "label", "&s", &s)) r.label = s;
    if (g_variant_lookup(kp, "type", "&s", &s)) r.soort = s;
    gboolean b = TRUE;
    if (g_variant_lookup(kp, "visible", "b", &b)) r.zichtbaar = b;
    if (g_variant_lookup(kp, "enabled", "b", &b)) r.aan = b;
    r.icoon = g_variant_lookup_value(kp, "icon-data", nullptr) != nullptr;
    uit.push_back(r);
    g_variant_unref(kp);
    g_variant_unref(kk);
    g_variant_unref(k);
    g_variant_unref(kind);
  }
  g_variant_unref(props);
  g_variant_unref(kinderen);
  return uit;
}

class MenubalkScherm : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = tijdelijk_.Pad();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr) << "no session bus";
    GError* fout = nullptr;
    info_ = g_dbus_node_info_new_for_xml(kWachterXml, &fout);
    ASSERT_NE(info_, nullptr);
    static const GDBusInterfaceVTable vt = {oproep, eigenschap, nullptr, {}};
    registratie_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vt,
                                                     &wachter_, nullptr, &fout);
    ASSERT_NE(registratie_, 0u) << (fout ? fout->message : "");
    GVariant* r =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fout);
    ASSERT_NE(r, nullptr) << (fout ? fout->message : "");
    g_variant_unref(r);
  }
  void TearDown() override {
    if (registratie_) g_dbus_connection_unregister_object(bus_, registratie_);
    if (info_) g_dbus_node_info_unref(info_);
    if (bus_) g_object_unref(bus_);
  }

  // Lets the bus deliver calls to the watcher until klaar() or the time is up.
  template <class F>
  bool pomp(F klaar, std::chrono::milliseconds max = 10s) {
    for (auto tot = std::chrono::steady_clock::now() + max; std::chrono::steady_clock::now() < tot;) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (klaar()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return klaar();
  }

  GVariant* roep(const std::string& pad, const char* iface, const char* methode, GVariant* param) {
    GError* fout = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, wachter_.naam.c_str(), pad.c_str(), iface, methode, param, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &fout);
    EXPECT_NE(r, nullptr) << methode << ": " << (fout ? fout->message : "");
    if (fout) g_error_free(fout);
    return r;
  }
  std::string tekstEigenschap(const char* naam) {
    GVariant* r = roep(wachter_.pad, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", naam));
    if (!r) return {};
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    std::string s =
        g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
            ? g_variant_get_string(v, nullptr)
            : "";
    g_variant_unref(v);
    g_variant_unref(r);
    return s;
  }
  std::vector<Regel> menu(const std::string& pad) {
    GVariant* r = roep(pad, "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!r) return {};
    guint32 versie = 0;
    GVariant* layout = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &versie, &layout);
    auto regels = leesMenu(layout);
    g_variant_unref(layout);
    g_variant_unref(r);
    return regels;
  }
  static std::vector<std::string> zichtbaar(const std::vector<Regel>& regels) {
    std::vector<std::string> uit;
    for (const auto& r : regels) {
      if (!r.zichtbaar) continue;
      if (r.soort == "separator")
        uit.push_back("-");
      else
        uit.push_back((r.aan ? r.label : "(" + r.label + ")") + (r.icoon ? " *" : ""));
    }
    return uit;
  }
  // Clicks an item. The reply is not awaited: after "Stoppen" the process
  // may be gone before it answers.
  void klik(const std::string& pad, int id) {
    g_dbus_connection_call(bus_, wachter_.naam.c_str(), pad.c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  proefhulp::TijdelijkeMap tijdelijk_{"menubalk"};
  std::string map_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint registratie_ = 0;
  Wachter wachter_;
};

// The tray process beside the test; killed when the test ends first.
struct Proces {
  explicit Proces(kern::Aanroep op) {
    auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
    einde = stop;
    taken.Start([this, op = std::move(op), ctx = ctx] {
      afloop = kern::Voer(ctx, op);
      klaar = true;
    });
  }
  ~Proces() {
    einde();
    taken.Wacht();
  }
  // Stops the process and gives what it wrote to standard error (for the
  // message of a failed check).
  std::string Uitleg() {
    einde();
    taken.Wacht();
    return "\nstatus " + std::to_string(afloop.status) + ", standaardfout:\n" + afloop.fout_tekst;
  }
  kern::Annuleer einde;
  kern::Taken taken;
  std::atomic<bool> klaar{false};
  kern::Afloop afloop;
};

// A panel's colours: its background, the foreground it draws symbolic
// icons with, and its warning colour.
struct Paneel {
  const char* naam;
  GdkRGBA achter, voor, waarschuwing;
};
const Paneel kDonker{"donker paneel", {0.11, 0.11, 0.11, 1}, {1, 1, 1, 1}, {0.96, 0.47, 0, 1}};
const Paneel kLicht{"licht paneel", {0.96, 0.96, 0.95, 1}, {0.18, 0.20, 0.21, 1}, {0.96, 0.47, 0, 1}};

// What a panel shows of the item's icon, measured on a 0..255 scale.
struct Meting {
  bool gevonden = false;
  bool symbolisch = false;  // the panel recoloured it
  double vlak = 0;          // mean of the whole 22 x 22 area, over the panel
  double paneel = 0;        // the panel's own value
  double icoon = 0;         // mean of the icon's own pixels (alpha above a half)
  int stip = 0;             // pixels in the warning colour
  std::string Tekst() const {
    return "symbolisch " + std::to_string(symbolisch) + ", vlak " + std::to_string(vlak) + ", paneel " +
           std::to_string(paneel) + ", icoon " + std::to_string(icoon) + ", stip " + std::to_string(stip);
  }
};

// Draws the icon as a panel does: looked up with GTK's icon theme in the
// item's icon theme path, at 22 px, loaded as a symbolic icon with the
// panel's foreground and warning colours (an icon that is not symbolic
// comes as it is), laid over the panel's background.
Meting alsPaneel(const std::string& themapad, const std::string& naam, const Paneel& p) {
  Meting m;
  GtkIconTheme* thema = gtk_icon_theme_new();
  gtk_icon_theme_prepend_search_path(thema, themapad.c_str());
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(thema, naam.c_str(), 22, GTK_ICON_LOOKUP_FORCE_SIZE);
  if (info) {
    GdkRGBA goed{0.2, 0.6, 0.2, 1}, fout{0.8, 0.1, 0.1, 1};
    gboolean symbolisch = FALSE;
    GdkPixbuf* beeld = gtk_icon_info_load_symbolic(info, &p.voor, &goed, &p.waarschuwing, &fout, &symbolisch, nullptr);
    if (beeld && gdk_pixbuf_get_n_channels(beeld) == 4) {
      m.gevonden = true;
      m.symbolisch = symbolisch;
      const int b = gdk_pixbuf_get_width(beeld), h = gdk_pixbuf_get_height(beeld),
                rij = gdk_pixbuf_get_rowstride(beeld);
      const guchar* px = gdk_pixbuf_get_pixels(beeld);
      auto waarde = [](double r, double g, double bl) { return 0.2126 * r + 0.7152 * g + 0.0722 * bl; };
      m.paneel = 255 * waarde(p.achter.red, p.achter.green, p.achter.blue);
      double som = 0, eigen = 0;
      int eigenTal = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < b; ++x) {
          const guchar* q = px + y * rij + x * 4;
          const double a = q[3] / 255.0;
          const double r = a * q[0] + (1 - a) * 255 * p.achter.red;
          const double g = a * q[1] + (1 - a) * 255 * p.achter.green;
          const double bl = a * q[2] + (1 - a) * 255 * p.achter.blue;
          som += waarde(r, g, bl);
          if (a > 0.5) {
            eigen += waarde(q[0], q[1], q[2]);
            ++eigenTal;
            if (q[0] > q[1] + 60 && q[1] > q[2] + 40) ++m.stip;  // orange
          }
        }
      }
      m.vlak = som / (b * h);
      m.icoon = eigenTal ? eigen / eigenTal : m.paneel;
    }
    if (beeld) g_object_unref(beeld);
    g_object_unref(info);
  }
  g_object_unref(thema);
  return m;
}

// The icon stands out on the panel: the area as a whole and its own pixels.
void VerwachtZichtbaar(const Meting& m, const Paneel& p, const std::string& naam, bool stip) {
  ASSERT_TRUE(m.gevonden) << naam << " op het " << p.naam;
  EXPECT_GE(std::abs(m.vlak - m.paneel), 10) << naam << " op het " << p.naam << ": " << m.Tekst();
  EXPECT_GE(std::abs(m.icoon - m.paneel), 100) << naam << " op het " << p.naam << ": " << m.Tekst();
  if (stip) {
    EXPECT_GE(m.stip, 8) << naam << " op het " << p.naam << ": the attention dot, " << m.Tekst();
  }
}

constexpr const char* kToestand = R"({"gekoppeld":true,"winkel":"Winkel A","verbinding":"verbonden",
"printers":[{"sleutel":"cups:a","naam":"Zebra","stand":"fout","stand_tekst":"Geen verbinding"},
            {"sleutel":"cups:b","naam":"Bon","naam_in_morvan":"Kassa","stand":"let_op","stand_tekst":"Papier bijna op"},
            {"sleutel":"cups:c","naam":"Laser","stand":"klaar","stand_tekst":"Klaar"}],
"opdrachten":[{"sleutel":"x#1","tijd":"14:05","document":"Pakbon 1042","stand":"geprint"}]})";

TEST_F(MenubalkScherm, ItemMenuIcoonEnStoppen) {
  const std::string toestand = map_ + "/toestand.json";
  std::ofstream(toestand) << kToestand;
  kern::Aanroep op{.argv = {KAVELO_MENUBALK_PROEF, map_ + "/data", toestand}};
  op.limiet = 60s;
  Proces p(op);

  ASSERT_TRUE(pomp([&] { return !wachter_.naam.empty() || p.klaar; }, 30s))
      << "the item never registered" << p.Uitleg();
  ASSERT_FALSE(p.klaar) << p.afloop.fout_tekst;

  EXPECT_EQ(tekstEigenschap("Id"), "kavelo");
  EXPECT_EQ(tekstEigenschap("Title"), "Morvan Kavelo");
  EXPECT_EQ(tekstEigenschap("Status"), "Active");
  // Printers need attention: the attention mark, symbolic, from files the
  // process wrote into its data folder, which it names as its theme path.
  std::string icoon;
  ASSERT_TRUE(pomp([&] { return (icoon = tekstEigenschap("IconName")) == "kavelo-aandacht-symbolic"; }, 5s)) << icoon;
  const std::string themamap = tekstEigenschap("IconThemePath");
  EXPECT_EQ(themamap, map_ + "/data/iconen");
  for (int i = 0; i < menubalk::kBeelden; ++i) {
    const auto b = static_cast<menubalk::Beeld>(i);
    const auto bestand = kern::LeesBestand(themamap + "/" + std::string(menubalk::Naam(b)) + ".png", 1 << 16);
    EXPECT_EQ(bestand.value_or(""), menubalk::Png(b)) << menubalk::Naam(b);
  }
  for (std::string_view naam : {menubalk::kSymbolisch, menubalk::kAandachtSymbolisch}) {
    for (const std::string& m : {themamap, themamap + "/hicolor/scalable/status"}) {
      const auto bestand = kern::LeesBestand(m + "/" + std::string(naam) + ".svg", 1 << 16);
      EXPECT_EQ(bestand.value_or(""), menubalk::SymbolischSvg(naam)) << m << " " << naam;
    }
  }

  const std::string menupad = tekstEigenschap("Menu");
  ASSERT_FALSE(menupad.empty());
  std::vector<Regel> regels;
  const std::vector<std::string> verwacht = {"(Morvan Kavelo)",
                                             "(Verbonden met Winkel A)",
                                             "(Zebra: Geen verbinding) *",
                                             "(Kassa: Papier bijna op) *",
                                             "(3 printers op deze computer)",
                                             "(Laatst: Pakbon 1042 om 14:05)",
                                             "-",
                                             "Kavelo openen",
                                             "Printers opnieuw zoeken",
                                             "Pauzeren",
                                             "-",
                                             "Stoppen"};
  ASSERT_TRUE(pomp([&] { return zichtbaar(regels = menu(menupad)) == verwacht; }, 5s))
      << ::testing::PrintToString(zichtbaar(regels));
  EXPECT_EQ(regels.size(), 19u) << "six attention lines and the failed-jobs line hidden";

  auto id = [&](const std::string& label) {
    for (const auto& r : regels)
      if (r.label == label) return r.id;
    return -1;
  };
  klik(menupad, id("Kavelo openen"));
  klik(menupad, id("Printers opnieuw zoeken"));
  klik(menupad, id("Pauzeren"));
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(p.klaar);
  klik(menupad, id("Stoppen"));
  ASSERT_TRUE(pomp([&] { return p.klaar.load(); }, 5s)) << "\"Stoppen\" did not end the process";
  EXPECT_EQ(p.afloop.status, 0) << p.afloop.fout_tekst;
  // Clicks that arrive together are taken in the order of the task's wait
  // list, so only the set of actions is fixed.
  std::vector<std::string> acties;
  for (std::size_t b = 0, e; (e = p.afloop.uit.find('\n', b)) != std::string::npos; b = e + 1)
    acties.push_back(p.afloop.uit.substr(b, e - b));
  ASSERT_FALSE(acties.empty());
  EXPECT_EQ(acties.back(), "gestopt");
  std::sort(acties.begin(), acties.end());
  EXPECT_EQ(acties, (std::vector<std::string>{"gestopt", "pauze aan", "venster", "zoek"}));
  EXPECT_NE(p.afloop.fout_tekst.find("msg=\"gestopt via de menubalk\""), std::string::npos) << p.afloop.fout_tekst;
}

// The issue of a dark panel with a light application theme: the icon the
// item names, drawn as a panel draws it, stands out on a dark and on a light
// panel, with a light and with a dark application theme; the attention dot
// too, once a printer needs attention (within the 5 s of the timer).
TEST_F(MenubalkScherm, ZichtbaarOpEenDonkerEnEenLichtPaneel) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  for (const char* thema : {"Adwaita", "Adwaita:dark"}) {
    SCOPED_TRACE(thema);
    wachter_ = {};
    const std::string toestand = map_ + "/toestand.json";
    std::ofstream(toestand) << R"({"gekoppeld":true,"winkel":"W","verbinding":"verbonden"})";
    kern::Aanroep op{
        .argv = {"env", std::string("GTK_THEME=") + thema, KAVELO_MENUBALK_PROEF, map_ + "/data", toestand}};
    op.limiet = 60s;
    Proces p(op);
    ASSERT_TRUE(pomp([&] { return !wachter_.naam.empty() || p.klaar; }, 30s))
        << "the item never registered" << p.Uitleg();
    ASSERT_FALSE(p.klaar) << p.afloop.fout_tekst;
    std::string icoon;
    ASSERT_TRUE(pomp([&] { return !(icoon = tekstEigenschap("IconName")).empty(); }, 5s));
    const std::string themamap = tekstEigenschap("IconThemePath");
    for (const Paneel* paneel : {&kDonker, &kLicht}) {
      const Meting m = alsPaneel(themamap, icoon, *paneel);
      VerwachtZichtbaar(m, *paneel, icoon, false);
      EXPECT_TRUE(m.symbolisch) << icoon << " is not recoloured by the panel";
      EXPECT_EQ(m.stip, 0) << "no attention dot without attention: " << m.Tekst();
    }

    // A printer that needs attention.
    std::ofstream(toestand) << R"({"gekoppeld":true,"winkel":"W","verbinding":"verbonden",
      "printers":[{"sleutel":"cups:a","naam":"Zebra","stand":"let_op","stand_tekst":"Deksel open"}]})";
    const std::string gewoon = icoon;
    ASSERT_TRUE(pomp([&] { return (icoon = tekstEigenschap("IconName")) != gewoon; }, 7s)) << icoon;
    for (const Paneel* paneel : {&kDonker, &kLicht}) {
      const Meting m = alsPaneel(themamap, icoon, *paneel);
      VerwachtZichtbaar(m, *paneel, icoon, true);
      EXPECT_TRUE(m.symbolisch) << icoon << " is not recoloured by the panel";
    }
    EXPECT_EQ(icoon, "kavelo-aandacht-symbolic");
    EXPECT_EQ(gewoon, "kavelo-symbolic");

    const std::string menupad = tekstEigenschap("Menu");
    int stoppen = -1;
    for (const auto& r : menu(menupad))
      if (r.label == "Stoppen") stoppen = r.id;
    klik(menupad, stoppen);
    ASSERT_TRUE(pomp([&] { return p.klaar.load(); }, 5s));
    EXPECT_EQ(p.afloop.status, 0);
  }
}

}  // namespace
}  // namespace kavelo
