// The keyring form on Linux: the Secret Service over D-Bus, through
// libsecret, in this process.
//
// Why not the secret-tool program: it answers "no such item" and "the
// collection is locked and the prompt was dismissed" alike (status 1,
// nothing on standard error), and so a locked keyring read as a missing
// key and cost the pairing. Here every item is searched without
// unlocking, its locked flag is read, and a locked item is either
// unlocked (the keyring's own prompt, when allowed and within
// Vraagtijd) or reported as FoutOpSlot(), never as FoutGeenSleutel().
//
// GLib stays inside this file. Each public call runs on a main context of
// its own, pushed as the thread's default for the call and drained and
// dropped at its end, so nothing of libsecret's D-Bus traffic is left
// queued on a context that nobody runs, and calls on several threads never
// meet. The proxies are made per call (no shared SecretService), so their
// signal subscriptions end with the call. Every blocking call gets a
// GCancellable that the context of the options, or the call's time limit,
// cancels; the unlock prompt is driven here (Ontgrendel), so that its
// limit holds whatever the keyring does. A prompt that nobody answered in
// time is left open for the user, never dismissed (see Ontgrendel).
//
// Items carry the attributes service and account and no schema name, as
// secret-tool wrote them, so keys stored by earlier builds are found.
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kluis/kluis.h"

namespace kavelo::kluis {
namespace {

constexpr const char* kDienst = "Morvan Kavelo";

std::string trim(std::string_view s) {
  const char* wit = " \t\n\r\v\f";
  const auto begin = s.find_first_not_of(wit);
  if (begin == std::string_view::npos) return {};
  return std::string(s.substr(begin, s.find_last_not_of(wit) - begin + 1));
}

bool gezet(const char* naam) {
  const char* w = std::getenv(naam);
  return w && *w;
}

// ---- owners of GLib objects ----

struct ObjectWeg {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectWeg>;

struct LijstWeg {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using Lijst = std::unique_ptr<GList, LijstWeg>;

struct WaardeWeg {
  void operator()(SecretValue* w) const { secret_value_unref(w); }
};
using Waarde = std::unique_ptr<SecretValue, WaardeWeg>;

// A GError that frees itself; Tekst() is its message.
class GFout {
 public:
  GFout() = default;
  GFout(const GFout&) = delete;
  GFout& operator=(const GFout&) = delete;
  ~GFout() {
    if (f_) g_error_free(f_);
  }
  GError** operator&() { return &f_; }
  explicit operator bool() const { return f_ != nullptr; }
  bool Is(GQuark domein, int code) const { return g_error_matches(f_, domein, code); }
  std::string Tekst() const { return f_ && f_->message ? trim(f_->message) : std::string("onbekende fout"); }

 private:
  GError* f_ = nullptr;
};

// A main context of the call's own, the thread's default while it lives.
class EigenLus {
 public:
  EigenLus() : lus_(g_main_context_new()) { g_main_context_push_thread_default(lus_); }
  EigenLus(const EigenLus&) = delete;
  EigenLus& operator=(const EigenLus&) = delete;
  GMainContext* get() const { return lus_; }
  ~EigenLus() {
    // What the call's proxies left queued (signals that came in while it
    // ran) is run here, with nothing left to receive it, and freed; what
    // is still queued after that goes with the context.
    for (int i = 0; i < 1000 && g_main_context_iteration(lus_, FALSE); ++i) {
    }
    g_main_context_pop_thread_default(lus_);
    g_main_context_unref(lus_);
  }

 private:
  GMainContext* lus_;
};

// A GCancellable that is cancelled when ctx ends or after d.
class Afbreker {
 public:
  Afbreker(const kern::Context& ctx, kern::Duur d) : annuleer_(g_cancellable_new()) {
    auto [begrensd, stop] = kern::MetLimiet(ctx, d);
    ctx_ = begrensd;
    stop_ = stop;
    haak_ = ctx_.BijEinde([c = annuleer_] { g_cancellable_cancel(c); });
  }
  Afbreker(const Afbreker&) = delete;
  Afbreker& operator=(const Afbreker&) = delete;
  ~Afbreker() {
    haak_ = kern::Haak();  // the hook is gone before the cancellable
    stop_();
    g_object_unref(annuleer_);
  }
  GCancellable* get() const { return annuleer_; }
  // Why the call was cut short, for its error: the time limit or the end
  // of the context.
  std::string Reden(kern::Duur d) const {
    if (ctx_.Oorzaak().Is(kern::FoutVerlopen())) {
      return "geen antwoord binnen " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) +
             " s";
    }
    return ctx_.Oorzaak() ? ctx_.Oorzaak().Tekst() : "afgebroken";
  }

 private:
  GCancellable* annuleer_;
  kern::Context ctx_ = kern::Context::Achtergrond();
  kern::Annuleer stop_;
  kern::Haak haak_;
};

// One call to the Secret Service: its own main context, its own proxy.
class Gesprek {
 public:
  Gesprek(const std::string& account, const SleutelhangerOpties& o)
      : account_(account),
        opties_(o),
        vragen_(o.Vragen.value_or(gezet("DISPLAY") || gezet("WAYLAND_DISPLAY"))),
        kenmerken_(g_hash_table_new(g_str_hash, g_str_equal)) {
    // The table borrows the texts; they outlive every call of this object.
    g_hash_table_insert(kenmerken_, const_cast<char*>("service"), const_cast<char*>(kDienst));
    g_hash_table_insert(kenmerken_, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
  }
  Gesprek(const Gesprek&) = delete;
  Gesprek& operator=(const Gesprek&) = delete;
  ~Gesprek() {
    dienst_.reset();
    g_hash_table_unref(kenmerken_);
  }

  // Connects to the Secret Service on the session bus.
  kern::Fout Open() {
    Afbreker a(opties_.Ctx, opties_.Limiet);
    GFout f;
    // The session bus of a process that is not a desktop program: when it
    // closes (the user logs out), GLib would end the whole process; here
    // a call simply fails and the service tries again later.
    Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, a.get(), &f));
    if (!bus) return fout("de sessiebus is niet bereikbaar", f, a, opties_.Limiet);
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    dienst_.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, a.get(), &f));
    if (!dienst_) return fout("de sleutelhanger is niet bereikbaar", f, a, opties_.Limiet);
    return {};
  }

  // The matching items, locked or not, without unlocking any.
  kern::Uitkomst<Lijst> Zoek() {
    Afbreker a(opties_.Ctx, opties_.Limiet);
    GFout f;
    Lijst items(secret_service_search_sync(dienst_.get(), nullptr, kenmerken_, SECRET_SEARCH_ALL, a.get(), &f));
    if (f) return kern::Mis(fout("zoeken lukt niet", f, a, opties_.Limiet));
    return items;
  }

  // Unlocks these objects (item or collection paths): the keyring's
  // prompt, when allowed, waited for at most Vraagtijd. Any way it stays
  // locked is FoutOpSlot().
  //
  // This speaks the Secret Service's Unlock and Prompt itself instead of
  // secret_service_unlock_sync: on cancel that one dismisses the prompt and
  // then waits for the service to say it is closed, which a keyring whose
  // prompter hangs never says. Here the wait ends at the limit, whatever
  // the service does, and the prompt stays open: the user may still unlock
  // there (the next read sees it), and Dismiss on an open prompt ended
  // gnome-keyring 42 in about half the cases (an assertion in its unlock
  // code), taking every other program's secrets with it. Asked again while
  // such a prompt is open, gnome-keyring 42 shows no second one.
  kern::Fout Ontgrendel(const std::vector<std::string>& paden) {
    if (!vragen_ || paden.empty()) return FoutOpSlot();
    GDBusProxy* proxy = G_DBUS_PROXY(dienst_.get());
    GDBusConnection* bus = g_dbus_proxy_get_connection(proxy);
    const char* naam = g_dbus_proxy_get_name(proxy);
    Afbreker a(opties_.Ctx, opties_.Vraagtijd);
    GVariantBuilder lijst;
    g_variant_builder_init(&lijst, G_VARIANT_TYPE("ao"));
    for (const std::string& p : paden) g_variant_builder_add(&lijst, "o", p.c_str());
    GFout f;
    GVariant* r = g_dbus_connection_call_sync(bus, naam, g_dbus_proxy_get_object_path(proxy),
                                              "org.freedesktop.Secret.Service", "Unlock", g_variant_new("(ao)", &lijst),
                                              G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, -1, a.get(), &f);
    if (!r) return FoutOpSlot();
    GVariant* open = nullptr;
    const char* vraag = nullptr;
    g_variant_get(r, "(@ao&o)", &open, &vraag);
    const std::size_t meteen = g_variant_n_children(open);
    const std::string prompt = vraag;
    g_variant_unref(open);
    g_variant_unref(r);
    if (prompt == "/") return meteen >= paden.size() ? kern::Fout() : FoutOpSlot();

    // The answer comes as the prompt's Completed signal, on this call's
    // own main context (the thread's default while the call lives).
    struct Afloop {
      bool klaar = false;
      bool afgewezen = true;
    } afloop;
    auto klaar = +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* p, gpointer d) {
      auto* uit = static_cast<Afloop*>(d);
      gboolean afgewezen = TRUE;
      GVariant* resultaat = nullptr;
      if (g_variant_is_of_type(p, G_VARIANT_TYPE("(bv)"))) {
        g_variant_get(p, "(bv)", &afgewezen, &resultaat);
        g_variant_unref(resultaat);
      }
      uit->klaar = true;
      uit->afgewezen = afgewezen != FALSE;
    };
    const guint abonnement =
        g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, klaar, &afloop, nullptr);
    GVariant* gevraagd =
        g_dbus_connection_call_sync(bus, naam, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Prompt",
                                    g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, a.get(), nullptr);
    if (gevraagd) {
      g_variant_unref(gevraagd);
      // The cancellable wakes the loop when the limit or the context ends.
      const gulong wek = g_cancellable_connect(a.get(), G_CALLBACK(+[](GCancellable*, gpointer lus) {
                                                 g_main_context_wakeup(static_cast<GMainContext*>(lus));
                                               }),
                                               lus_.get(), nullptr);
      while (!afloop.klaar && !g_cancellable_is_cancelled(a.get())) g_main_context_iteration(lus_.get(), TRUE);
      g_cancellable_disconnect(a.get(), wek);
    }
    g_dbus_connection_signal_unsubscribe(bus, abonnement);
    // Not answered in time: locked for now, the prompt left to the user.
    if (!afloop.klaar || afloop.afgewezen) return FoutOpSlot();
    return {};
  }

  static std::string pad(gpointer proxy) { return g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy)); }

  // The secret of the first item, unlocking first when all are locked.
  kern::Uitkomst<std::string> Lees(bool mag) {
    auto items = Zoek();
    if (!items) return kern::Mis(items.error());
    if (!*items) return kern::Mis(FoutGeenSleutel());
    SecretItem* item = nullptr;
    for (GList* l = items->get(); l; l = l->next) {
      if (!secret_item_get_locked(SECRET_ITEM(l->data))) {
        item = SECRET_ITEM(l->data);
        break;
      }
    }
    if (!item) {
      if (!mag) return kern::Mis(FoutOpSlot());
      if (kern::Fout f = Ontgrendel({pad(items->get()->data)})) return kern::Mis(f);
      return Lees(false);  // the items as they are now
    }
    Afbreker a(opties_.Ctx, opties_.Limiet);
    GFout f;
    if (!secret_item_load_secret_sync(item, a.get(), &f)) {
      // Locked again between the search and the read.
      if (f.Is(SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return kern::Mis(FoutOpSlot());
      return kern::Mis(fout("lezen lukt niet", f, a, opties_.Limiet));
    }
    Waarde w(secret_item_get_secret(item));
    if (!w) return kern::Mis(FoutGeenSleutel());
    gsize lengte = 0;
    const gchar* tekst = secret_value_get(w.get(), &lengte);
    std::string sleutel = trim(std::string_view(tekst, lengte));
    if (sleutel.empty()) return kern::Mis(FoutGeenSleutel());
    return sleutel;
  }

  // Stores the key in the default collection, replacing the item with the
  // same attributes there.
  kern::Fout Bewaar(std::string_view sleutel) {
    {
      Afbreker a(opties_.Ctx, opties_.Limiet);
      GFout f;
      Object<SecretCollection> standaard(secret_collection_for_alias_sync(dienst_.get(), SECRET_COLLECTION_DEFAULT,
                                                                          SECRET_COLLECTION_NONE, a.get(), &f));
      if (f) return fout("de standaardverzameling is niet te vinden", f, a, opties_.Limiet);
      // Without one, libsecret would make it, through a prompt of its own
      // that no limit bounds (see Ontgrendel); every desktop keyring has one.
      if (!standaard) return kern::Fout::Nieuw("de sleutelhanger heeft geen standaardverzameling");
      if (secret_collection_get_locked(standaard.get())) {
        if (kern::Fout o = Ontgrendel({pad(standaard.get())})) return o;
      }
    }
    Waarde w(secret_value_new(sleutel.data(), static_cast<gssize>(sleutel.size()), "text/plain"));
    const kern::Duur d = opties_.Limiet;
    Afbreker a(opties_.Ctx, d);
    GFout f;
    if (!secret_service_store_sync(dienst_.get(), nullptr, kenmerken_, SECRET_COLLECTION_DEFAULT, kDienst, w.get(),
                                   a.get(), &f)) {
      if (f.Is(SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return FoutOpSlot();
      return fout("bewaren lukt niet", f, a, d);
    }
    return {};
  }

  // Deletes every matching item; a locked one is unlocked first.
  kern::Fout Wis() {
    auto items = Zoek();
    if (!items) return items.error();
    std::vector<std::string> dicht;
    for (GList* l = items->get(); l; l = l->next) {
      if (secret_item_get_locked(SECRET_ITEM(l->data))) dicht.push_back(pad(l->data));
    }
    if (!dicht.empty()) {
      if (kern::Fout o = Ontgrendel(dicht)) return o;
      items = Zoek();  // the items as they are now
      if (!items) return items.error();
    }
    for (GList* l = items->get(); l; l = l->next) {
      Afbreker a(opties_.Ctx, opties_.Limiet);
      GFout f;
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), a.get(), &f)) {
        if (f.Is(SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return FoutOpSlot();
        if (f.Is(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) continue;  // gone meanwhile
        return fout("weghalen lukt niet", f, a, opties_.Limiet);
      }
    }
    // A delete that the keyring accepted and did not do is no delete.
    auto over = Zoek();
    if (!over) return over.error();
    if (*over) return kern::Fout::Nieuw("de sleutel staat er nog in");
    return {};
  }

 private:
  static kern::Fout fout(std::string_view wat, const GFout& f, const Afbreker& a, kern::Duur d) {
    if (f.Is(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return kern::Fout::Nieuw(std::string(wat) + ": " + a.Reden(d));
    return kern::Fout::Nieuw(std::string(wat) + ": " + f.Tekst());
  }

  const std::string account_;
  const SleutelhangerOpties opties_;
  const bool vragen_;
  EigenLus lus_;  // before the proxy: it must outlive it
  GHashTable* kenmerken_;
  Object<SecretService> dienst_;
};

}  // namespace

kern::Fout Sleutelhanger::Bewaar(std::string_view sleutel) {
  if (sleutel.find_first_of("\"\\\n\r ") != std::string_view::npos ||
      account_.find_first_of("\"\\\n\r") != std::string::npos) {
    return kern::Fout::Nieuw("de sleutel of de naam bevat tekens die niet in de sleutelhanger passen");
  }
  Gesprek g(account_, opties_);
  if (kern::Fout f = g.Open()) return kern::Fout::Wikkel("de sleutelhanger weigert de sleutel", f);
  if (kern::Fout f = g.Bewaar(sleutel)) return kern::Fout::Wikkel("de sleutelhanger weigert de sleutel", f);
  auto terug = g.Lees(false);
  if (terug && *terug == sleutel) return {};
  return kern::Fout::Nieuw("de sleutel staat niet in de sleutelhanger: " +
                           (terug ? std::string() : terug.error().Tekst()));
}

kern::Uitkomst<std::string> Sleutelhanger::Lees() {
  Gesprek g(account_, opties_);
  if (kern::Fout f = g.Open()) return kern::Mis(kern::Fout::Wikkel("de sleutelhanger geeft de sleutel niet", f));
  auto s = g.Lees(true);
  if (!s && !s.error().Is(FoutGeenSleutel()) && !s.error().Is(FoutOpSlot())) {
    return kern::Mis(kern::Fout::Wikkel("de sleutelhanger geeft de sleutel niet", s.error()));
  }
  return s;
}

kern::Fout Sleutelhanger::Wis() {
  Gesprek g(account_, opties_);
  if (kern::Fout f = g.Open()) return kern::Fout::Wikkel("de sleutel kan niet uit de sleutelhanger", f);
  if (kern::Fout f = g.Wis()) return kern::Fout::Wikkel("de sleutel kan niet uit de sleutelhanger", f);
  return {};
}

}  // namespace kavelo::kluis
