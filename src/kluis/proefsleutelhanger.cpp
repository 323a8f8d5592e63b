// The keyring of the tests: gnome-keyring-daemon under dbus-run-session,
// locked and unlocked over the session bus.
#include "kluis/proefsleutelhanger.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "kern/context.h"
#include "kern/sein.h"
#include "kern/slot.h"

namespace kavelo::kluis::proef {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBinnen = "KAVELO_SLEUTELSESSIE";
constexpr const char* kDienst = "org.freedesktop.secrets";
constexpr const char* kPad = "/org/freedesktop/secrets";
// The collection that gnome-keyring-daemon opens, or creates, with the password it gets through
// --unlock. Locking, unlocking and the check of the state all act on this one.
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";
// Applies to each method call separately, and stays far below the 120 s that the whole inner
// session may take.
constexpr int kLimietMs = 10'000;

// The shell's "command -v" fails when the program is not on PATH. The name goes into the command
// text unquoted, so it must be a plain word, as the fixed names below are.
bool opPad(const std::string& naam) {
  return !kern::Voer(kern::Context::Achtergrond(), {.argv = {"sh", "-c", "command -v " + naam}}).fout;
}

// readlink writes no closing null, so the length it returns sets the end of the string. A failure
// gives an empty string.
std::string zelf() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// unique_ptr does not call its deleter for a null pointer, so neither of these two has to check
// for one.
struct ObjectWeg {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct VariantWeg {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantWeg>;

// Takes ownership of f: the message is copied into the result first, then f is freed. A null f
// gives "?" as the reason.
kern::Fout glibFout(std::string_view wat, GError* f) {
  kern::Fout uit = kern::Fout::Nieuw(std::string(wat) + ": " + (f && f->message ? f->message : "?"));
  if (f) g_error_free(f);
  return uit;
}

// One method call on the session bus; the reply, or why there is none.
kern::Uitkomst<Variant> roep(GDBusConnection* bus, const char* pad, const char* interface, const char* methode,
                             GVariant* argumenten) {
  // A floating argumenten, as g_variant_new returns it, is taken over by the call, so callers do
  // not release it. No reply type is given, so a caller that unpacks the reply must know its
  // shape.
  GError* f = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, kDienst, pad, interface, methode, argumenten, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kLimietMs, nullptr, &f);
  if (!r) return kern::Mis(glibFout(methode, f));
  return Variant(r);
}

kern::Uitkomst<std::unique_ptr<GDBusConnection, ObjectWeg>> bus() {
  GError* f = nullptr;
  // This connection is shared by the whole process, so users only give back their reference and do
  // not close it.
  GDBusConnection* b = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &f);
  if (!b) return kern::Mis(glibFout("sessiebus", f));
  return std::unique_ptr<GDBusConnection, ObjectWeg>(b);
}

// A connection of its own to the session bus: what it takes (a name, the
// monitor's role) goes when it closes.
kern::Uitkomst<std::unique_ptr<GDBusConnection, ObjectWeg>> eigenBus() {
  GError* f = nullptr;
  gchar* adres = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &f);
  if (!adres) return kern::Mis(glibFout("adres van de sessiebus", f));
  // The message bus flag makes GLib register with the bus as part of connecting; without that the
  // bus accepts no other calls from it.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      adres,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &f);
  // Freed before the result is checked, so success and failure both release it.
  g_free(adres);
  if (!c) return kern::Mis(glibFout("sessiebus", f));
  return std::unique_ptr<GDBusConnection, ObjectWeg>(c);
}

}  // namespace

// Only the presence of the variable counts, not its value. InEigenSessie sets it for its child,
// which keeps the inner tests from running against the user's own session.
bool BinnenSessie() {
  return std::getenv(kBinnen) != nullptr;
}

// Runs this same test program again, limited to filter, under a session bus and keyring of its
// own. A missing program fills overslaan and nothing is run; otherwise afloop holds the result of
// the run.
Sessie InEigenSessie(const std::string& filter, const std::string& map, const std::vector<std::string>& omgeving) {
  Sessie s;
  for (const char* nodig : {"gnome-keyring-daemon", "dbus-run-session", "env"}) {
    if (!opPad(nodig)) {
      s.overslaan = std::string(nodig) + " ontbreekt: de test met een echte gnome-keyring draait niet";
      return s;
    }
  }
  namespace fs = std::filesystem;
  fs::create_directories(map + "/home");
  fs::create_directories(map + "/run");
  // XDG_RUNTIME_DIR has to be accessible to its owner alone.
  fs::permissions(map + "/run", fs::perms::owner_all);
  // The program path and the filter reach the shell as $0 and $1, so they are not parsed as shell
  // text. The password goes to the daemon on standard input through printf %s, which adds no line
  // end that would become part of it. The && keeps the tests from starting when the daemon fails,
  // and exec makes the exit status that of the test program. Without the display variables the
  // keyring form does not ask for an unlock by default.
  kern::Aanroep a{
      .argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "dbus-run-session", "--", "sh", "-c",
               "printf %s \"$KAVELO_PROEF_WACHTWOORD\" | gnome-keyring-daemon --unlock --components=secrets "
               ">/dev/null && exec \"$0\" --gtest_filter=\"$1\"",
               zelf(), filter},
      .omgeving = {std::string(kBinnen) + "=1", "HOME=" + map + "/home", "XDG_RUNTIME_DIR=" + map + "/run",
                   "KAVELO_PROEF_WACHTWOORD=" + std::string(kWachtwoord)},
      .samen = true,
      .limiet = 120s,
  };
  a.omgeving.insert(a.omgeving.end(), omgeving.begin(), omgeving.end());
  s.afloop = kern::Voer(kern::Context::Achtergrond(), a);
  return s;
}

kern::Fout SluitAf() {
  auto b = bus();
  if (!b) return b.error();
  const char* paden[] = {kLogin};
  // The reply is not looked into: success means that the call was answered, and OpSlot() tells
  // whether the collection is really locked.
  auto r = roep(b->get(), kPad, "org.freedesktop.Secret.Service", "Lock",
                g_variant_new("(@ao)", g_variant_new_objv(paden, 1)));
  if (!r) return r.error();
  return {};
}

kern::Fout Ontgrendel() {
  auto b = bus();
  if (!b) return b.error();
  // The password travels in a "plain" session of this connection.
  auto sessie = roep(b->get(), kPad, "org.freedesktop.Secret.Service", "OpenSession",
                     g_variant_new("(sv)", "plain", g_variant_new_string("")));
  if (!sessie) return sessie.error();
  const char* sessiePad = nullptr;
  GVariant* uitvoer = nullptr;
  // "&o" borrows the path from the reply, so sessie must outlive sessiePad. "v" gives a new
  // reference, which weg releases.
  g_variant_get(sessie->get(), "(v&o)", &uitvoer, &sessiePad);
  Variant weg(uitvoer);
  const std::string_view w = kWachtwoord;
  // Uses gnome-keyring's own interface, because the standard Unlock could open a prompt that
  // nobody answers. The secret consists of the session path, the parameters (empty for a plain
  // session), the password bytes without a closing null, and the content type.
  auto r =
      roep(b->get(), kPad, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
           g_variant_new("(o(o@ay@ays))", kLogin, sessiePad, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, w.data(), w.size(), 1), "text/plain"));
  if (!r) return r.error();
  return {};
}

// Asks the bus, not the keyring, which process owns the service name. A test that compares the
// number before and after can so notice that the keyring ended or was replaced.
kern::Uitkomst<int> SleutelhangerPid() {
  auto b = bus();
  if (!b) return kern::Mis(b.error());
  GError* f = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      b->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", kDienst), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kLimietMs, nullptr, &f);
  if (!r) return kern::Mis(glibFout("GetConnectionUnixProcessID", f));
  guint32 pid = 0;
  g_variant_get(r, "(u)", &pid);
  g_variant_unref(r);
  return static_cast<int>(pid);
}

kern::Uitkomst<bool> OpSlot() {
  auto b = bus();
  if (!b) return kern::Mis(b.error());
  auto r = roep(b->get(), kLogin, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
  if (!r) return kern::Mis(r.error());
  GVariant* waarde = nullptr;
  // Properties.Get wraps the value in a variant. Its type is checked after unpacking, because
  // g_variant_get_boolean may only be used on a boolean.
  g_variant_get(r->get(), "(v)", &waarde);
  Variant weg(waarde);
  if (!g_variant_is_of_type(waarde, G_VARIANT_TYPE_BOOLEAN))
    return kern::Mis(kern::Fout::Nieuw("Locked is geen boolean"));
  return g_variant_get_boolean(waarde) != FALSE;
}

struct StillePrompter::Binnen {
  std::unique_ptr<GDBusConnection, ObjectWeg> bus;
  guint filter = 0;
  // Shared with the filter, which may still run on GDBus's worker thread
  // after it is removed: GLib lets its copy go when it is done with it.
  std::shared_ptr<kern::Sein> gevraagd = std::make_shared<kern::Sein>();

  // Every method call that reaches this connection is dropped, so its
  // caller waits for an answer; each new prompt is signalled.
  static GDBusMessage* zeg(GDBusConnection*, GDBusMessage* m, gboolean binnen, gpointer sein) {
    // Replies and signals pass through. Start itself waits for the reply to RequestName on this
    // connection, and would time out if that were dropped too.
    if (binnen && g_dbus_message_get_message_type(m) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      const char* lid = g_dbus_message_get_member(m);
      if (lid && std::string_view(lid) == "BeginPrompting") (*static_cast<std::shared_ptr<kern::Sein>*>(sein))->Stuur();
      // A filter owns the message it gets, so one that is not returned must be released here.
      g_object_unref(m);
      return nullptr;
    }
    return m;
  }
  static void laat(gpointer sein) { delete static_cast<std::shared_ptr<kern::Sein>*>(sein); }
};

kern::Uitkomst<std::unique_ptr<StillePrompter>> StillePrompter::Start() {
  auto b = std::make_unique<Binnen>();
  GError* f = nullptr;
  auto eigen = eigenBus();
  if (!eigen) return kern::Mis(eigen.error());
  b->bus = std::move(*eigen);
  GDBusConnection* c = b->bus.get();
  // Added before the name is requested, so no prompt can arrive while nothing is there to catch
  // it. The filter gets a shared_ptr of its own on the heap, which laat deletes.
  b->filter =
      g_dbus_connection_add_filter(c, &Binnen::zeg, new std::shared_ptr<kern::Sein>(b->gevraagd), &Binnen::laat);
  // Flag 4 asks not to be queued: a name that is already taken gives an answer at once instead of
  // a place in line.
  GVariant* r =
      g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 4u),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kLimietMs, nullptr, &f);
  if (!r) return kern::Mis(glibFout("RequestName", f));
  guint32 antwoord = 0;
  g_variant_get(r, "(u)", &antwoord);
  g_variant_unref(r);
  // 1 means that this connection now owns the name. With another answer the prompts would go to
  // someone else.
  if (antwoord != 1) return kern::Mis(kern::Fout::Nieuw("de naam van de prompter is al bezet"));
  return std::unique_ptr<StillePrompter>(new StillePrompter(std::move(b)));
}

StillePrompter::StillePrompter(std::unique_ptr<Binnen> b) : b_(std::move(b)) {}

// The connection belongs to this object alone, so it may be closed, and the bus then releases the
// prompter's name.
StillePrompter::~StillePrompter() {
  g_dbus_connection_remove_filter(b_->bus.get(), b_->filter);
  g_dbus_connection_close_sync(b_->bus.get(), nullptr, nullptr);
}

bool StillePrompter::WachtOpVraag(kern::Duur max) {
  return b_->gevraagd->Wacht(kern::Context::Achtergrond(), max);
}

struct Toeschouwer::Binnen {
  // Shared with the filter, which runs on GDBus's worker thread and may
  // still run after it is removed: GLib lets its copy go when done.
  struct Telling {
    // Mutable, so that the const methods Aantal and WachtOp can lock and wait.
    mutable kern::Slot mu;
    mutable kern::Wachtpunt veranderd;
    // Counts per method name, such as "Prompt" or "Dismiss". std::less<> allows a lookup by
    // string_view without building a string.
    std::map<std::string, int, std::less<>> aantal KERN_BEWAAKT_DOOR(mu);
  };
  std::unique_ptr<GDBusConnection, ObjectWeg> bus;
  guint filter = 0;
  std::shared_ptr<Telling> telling = std::make_shared<Telling>();

  // A monitor only listens: every method call that reaches it is a copy,
  // counted and dropped, so that nothing here ever answers one.
  static GDBusMessage* zie(GDBusConnection*, GDBusMessage* m, gboolean binnen, gpointer t) {
    // Outgoing messages and replies pass, among them the reply to BecomeMonitor that Start waits
    // for.
    if (!binnen || g_dbus_message_get_message_type(m) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return m;
    const char* lid = g_dbus_message_get_member(m);
    const char* interface = g_dbus_message_get_interface(m);
    if (lid && interface && std::string_view(interface) == "org.freedesktop.Secret.Prompt") {
      Telling& telling = **static_cast<std::shared_ptr<Telling>*>(t);
      kern::OpSlot vast(telling.mu);
      // A first call creates the entry at 0 and makes it 1. All waiters are woken, since each may
      // wait for another method or number.
      ++telling.aantal[lid];
      telling.veranderd.SeinAlle();
    }
    // Comes last because lid and interface point into the message.
    g_object_unref(m);
    return nullptr;
  }
  static void laat(gpointer t) { delete static_cast<std::shared_ptr<Telling>*>(t); }
};

kern::Uitkomst<std::unique_ptr<Toeschouwer>> Toeschouwer::Start() {
  auto b = std::make_unique<Binnen>();
  auto eigen = eigenBus();
  if (!eigen) return kern::Mis(eigen.error());
  b->bus = std::move(*eigen);
  // In place before the connection becomes a monitor: GDBus would otherwise answer a copied call
  // with an error, and the bus disconnects a monitor that sends anything.
  b->filter = g_dbus_connection_add_filter(b->bus.get(), &Binnen::zie, new std::shared_ptr<Binnen::Telling>(b->telling),
                                           &Binnen::laat);
  const char* regels[] = {"type='method_call',interface='org.freedesktop.Secret.Prompt'"};
  GError* f = nullptr;
  GVariant* r = g_dbus_connection_call_sync(b->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                            g_variant_new("(@asu)", g_variant_new_strv(regels, 1), 0u), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kLimietMs, nullptr, &f);
  if (!r) return kern::Mis(glibFout("BecomeMonitor", f));
  g_variant_unref(r);
  return std::unique_ptr<Toeschouwer>(new Toeschouwer(std::move(b)));
}

Toeschouwer::Toeschouwer(std::unique_ptr<Binnen> b) : b_(std::move(b)) {}

Toeschouwer::~Toeschouwer() {
  g_dbus_connection_remove_filter(b_->bus.get(), b_->filter);
  g_dbus_connection_close_sync(b_->bus.get(), nullptr, nullptr);
}

int Toeschouwer::Aantal(std::string_view methode) const {
  const Binnen::Telling& t = *b_->telling;
  kern::OpSlot vast(t.mu);
  auto it = t.aantal.find(methode);
  // A method that was not seen has no entry, which counts as 0.
  return it == t.aantal.end() ? 0 : it->second;
}

bool Toeschouwer::WachtOp(std::string_view methode, int n, kern::Duur max) const {
  const Binnen::Telling& t = *b_->telling;
  kern::OpSlot vast(t.mu);
  // The deadline is fixed once, so wake-ups for other calls do not extend it. With "Prompt" and n
  // = 2, the first prompt wakes the waiter, which finds 1 and waits on; the second ends the wait.
  // A count already past n also satisfies it.
  return t.veranderd.WachtTot(vast, kern::Klok::now() + max, [&]() KERN_VEREIST(t.mu) {
    auto it = t.aantal.find(methode);
    return it != t.aantal.end() && it->second >= n;
  });
}

}  // namespace kavelo::kluis::proef
