// The Machine's thread and the Sessie's calls into the instance.
#include "pdfium/machine.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "pdfium/instantie.h"
#include "pdfium/proef.h"

namespace kavelo::pdfium {

using kern::Fout;
using kern::Mis;
using kern::OpSlot;
using kern::Uitkomst;

namespace {

// The wasm runtime keeps its trap target, call depth and type registry in
// globals: only one thread at a time may run any instance.
std::mutex& RuntimeSlot() {
  // Every Machine in the process shares this one mutex, made on first use. voerUit() takes it
  // before mu_, so code that holds mu_ must not ask for it.
  static std::mutex m;
  return m;
}

// Room for PDFium's deepest legitimate calls: the runtime stops at a fixed
// call depth, and its largest frames are about a kilobyte.
constexpr std::size_t kStapel = 64u << 20;
constexpr std::size_t kSeinStapel = 256u << 10;

// Code 0 and unlisted codes fall to default and read the same as code 1; PdfFout::Tekst() prints
// the number beside the text.
const char* PdfTekst(std::uint32_t code) {
  // PDFium's own descriptions of FPDF_GetLastError's codes.
  switch (code) {
    case 1:
      return "Unknown error";
    case 2:
      return "File not found or could not be opened";
    case 3:
      return "File not in PDF format or corrupted";
    case 4:
      return "Password required or incorrect password";
    case 5:
      return "Unsupported security scheme";
    case 6:
      return "Page not found or content error";
    default:
      return "Unknown error";
  }
}

// "120s", "200ms".
std::string Duur(std::chrono::milliseconds d) {
  // Whole seconds are shortened: 120000 ms gives "120s", 1500 ms stays "1500ms", and 0 gives "0s".
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

Fout FoutGeenGeheugen(std::string waarvoor) {
  GeenGeheugen g;
  g.waarvoor = std::move(waarvoor);
  return Fout::Van(std::move(g));
}

// Also the answer for a default-made or moved-from handle and for one from another Sessie, as none
// of these is found in the session's lists.
Fout FoutGesloten() {
  return Fout::Nieuw("pdfium: het document of de bitmap is al gesloten");
}

}  // namespace

std::string Val::Tekst() const {
  return fmt::format("pdfium viel uit: {}", oorzaak);
}

std::string GeenGeheugen::Tekst() const {
  return fmt::format("pdfium: geen geheugen {}", waarvoor);
}

std::string PdfFout::Tekst() const {
  return fmt::format("pdfium-fout {}: {}", code, PdfTekst(code));
}

// ---- handles ----

Document::Document(Document&& o) noexcept : s_(std::exchange(o.s_, nullptr)), id_(std::exchange(o.id_, 0)) {}

// The document held so far is closed before the new one is taken over. Without the self-check,
// assigning a handle to itself would close its own document.
Document& Document::operator=(Document&& o) noexcept {
  if (this != &o) {
    if (s_) s_->sluitDocument(id_);
    s_ = std::exchange(o.s_, nullptr);
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

Document::~Document() {
  // Harmless when the session has already closed this id, since sluitDocument() ignores ids it
  // does not know; the Sessie itself must still exist.
  if (s_) s_->sluitDocument(id_);
}

// The size moves along with the id, so a moved-from bitmap reports 0 × 0 and its destructor does
// nothing.
Bitmap::Bitmap(Bitmap&& o) noexcept
    : s_(std::exchange(o.s_, nullptr)),
      id_(std::exchange(o.id_, 0)),
      breedte_(std::exchange(o.breedte_, 0)),
      hoogte_(std::exchange(o.hoogte_, 0)) {}

Bitmap& Bitmap::operator=(Bitmap&& o) noexcept {
  if (this != &o) {
    if (s_) s_->wegBitmap(id_);
    s_ = std::exchange(o.s_, nullptr);
    id_ = std::exchange(o.id_, 0);
    breedte_ = std::exchange(o.breedte_, 0);
    hoogte_ = std::exchange(o.hoogte_, 0);
  }
  return *this;
}

Bitmap::~Bitmap() {
  if (s_) s_->wegBitmap(id_);
}

// ---- Sessie ----

Sessie::~Sessie() {
  // voerUit() has already called sluitAlles() by now and may have freed the instance. This second
  // call then finds empty lists and maat_ at 0, so it does not touch k_.
  sluitAlles();
}

// Both loops end even after a trap, because wegBitmap() and sluitDocument() take the entry off the
// list before they look at stuk_.
void Sessie::sluitAlles() {
  while (!bitmaps_.empty()) wegBitmap(bitmaps_.back().id);
  while (!documenten_.empty()) sluitDocument(documenten_.back().id);
  if (maat_ != 0 && !stuk_)
    kern::Negeer(val(kp_free(k_, maat_)), "a trap is kept in stuk_; nothing is left to report it to");
  // Zeroed so that a second sluitAlles() does not free the same address again.
  maat_ = 0;
}

// Every result of a kp_* call goes through here. The first trap is stored in stuk_ and stays: a
// later nonzero code returns that first error, not a new one. A 0 returns an empty error even when
// stuk_ is set, so the public calls test stuk_ themselves before they enter PDFium.
Fout Sessie::val(int code) {
  if (code == 0) return {};
  if (!stuk_) {
    Val v;
    v.code = code;
    v.oorzaak = kp_val_tekst(code);
    stuk_ = Fout::Van(std::move(v));
  }
  return stuk_;
}

// The pointer goes into the vector, so it holds only until something is added to or erased from
// that list.
const Sessie::Open_* Sessie::zoek(const std::vector<Open_>& lijst, std::uint64_t id) const {
  auto it = std::find_if(lijst.begin(), lijst.end(), [&](const Open_& o) { return o.id == id; });
  return it == lijst.end() ? nullptr : &*it;
}

void Sessie::sluitDocument(std::uint64_t id) {
  auto it = std::find_if(documenten_.begin(), documenten_.end(), [&](const Open_& o) { return o.id == id; });
  if (it == documenten_.end()) return;
  Open_ o = *it;
  // Off the list before PDFium is entered, so a trap while closing cannot lead to a second attempt
  // on the same handle.
  documenten_.erase(it);
  // After a trap the whole instance goes; nothing is closed inside it.
  if (stuk_) return;
  // The document goes first and its bytes after it, because PDFium reads from that buffer for as
  // long as the document is open.
  if (val(kp_sluit_document(k_, o.handvat))) return;
  kern::Negeer(val(kp_free(k_, o.bytes)), "a trap is kept in stuk_ and fails the next call");
}

void Sessie::wegBitmap(std::uint64_t id) {
  auto it = std::find_if(bitmaps_.begin(), bitmaps_.end(), [&](const Open_& o) { return o.id == id; });
  if (it == bitmaps_.end()) return;
  Open_ o = *it;
  bitmaps_.erase(it);
  if (stuk_) return;
  kern::Negeer(val(kp_weg_bitmap(k_, o.handvat)), "a trap is kept in stuk_ and fails the next call");
}

Uitkomst<Document> Sessie::Open(std::span<const std::uint8_t> pdf) {
  if (stuk_) return Mis(stuk_);
  // The limit is 2147483647 bytes, so the cast to 32 bits below cannot cut off the size.
  if (pdf.size() > UINT32_MAX / 2) return Mis(Fout::Nieuw("pdfium: de pdf is te groot"));
  const auto n = static_cast<std::uint32_t>(pdf.size());
  std::uint32_t bytes = 0;
  // An empty pdf still asks for 1 byte, so that address 0 can only mean that there was no memory.
  // On a trap nothing is freed: the instance is thrown away whole.
  if (auto f = val(kp_malloc(k_, std::max<std::uint32_t>(n, 1), &bytes))) return Mis(f);
  std::uint8_t* doel = bytes == 0 ? nullptr : kp_bereik(k_, bytes, n);
  if (doel == nullptr) {
    if (bytes != 0) kern::Negeer(val(kp_free(k_, bytes)), "the missing memory is the error; a trap is kept in stuk_");
    return Mis(FoutGeenGeheugen(fmt::format("voor een pdf van {} bytes", n)));
  }
  // An empty span may have a null data pointer, which memcpy does not allow even for 0 bytes.
  if (n > 0) std::memcpy(doel, pdf.data(), n);
  std::uint32_t doc = 0, code = 0;
  if (auto f = val(kp_laad_document(k_, bytes, n, &doc, &code))) return Mis(f);
  // A refused document gets no entry in documenten_, so its copy has to be freed here.
  if (doc == 0) {
    if (auto f = val(kp_free(k_, bytes))) return Mis(f);
    PdfFout p;
    p.code = code;
    return Mis(Fout::Van(std::move(p)));
  }
  // Documents and bitmaps draw ids from one counter that only goes up. A stale handle therefore
  // cannot match something opened later, even if PDFium uses the same address again.
  const std::uint64_t id = volgende_++;
  documenten_.push_back({id, doc, bytes});
  return Document(this, id);
}

Uitkomst<int> Sessie::Paginas(const Document& doc) {
  if (stuk_) return Mis(stuk_);
  // The session is compared as well as the id: each Sessie counts from 1, so id 1 of another
  // session would otherwise find the wrong document.
  const Open_* o = doc.s_ == this ? zoek(documenten_, doc.id_) : nullptr;
  if (o == nullptr) return Mis(FoutGesloten());
  std::int32_t n = 0;
  if (auto f = val(kp_pagina_aantal(k_, o->handvat, &n))) return Mis(f);
  if (n < 0) return Mis(Fout::Nieuw("pdfium: het aantal pagina's is niet te lezen"));
  return n;
}

Uitkomst<Paginamaat> Sessie::Maat(const Document& doc, int index) {
  if (stuk_) return Mis(stuk_);
  const Open_* o = doc.s_ == this ? zoek(documenten_, doc.id_) : nullptr;
  if (o == nullptr) return Mis(FoutGesloten());
  // The 8 bytes are allocated at the first call and reused until sluitAlles() frees them.
  if (maat_ == 0) {
    if (auto f = val(kp_malloc(k_, 8, &maat_))) return Mis(f);
    if (maat_ == 0) return Mis(Fout::Nieuw("pdfium: geen geheugen"));
  }
  std::int32_t gelukt = 0;
  if (auto f = val(kp_pagina_maat(k_, o->handvat, index, maat_, &gelukt))) return Mis(f);
  const std::uint8_t* p = kp_bereik(k_, maat_, 8);
  // index counts from 0 but the message from 1: index 0 is reported as "pagina 1".
  if (!gelukt || p == nullptr)
    return Mis(Fout::Nieuw(fmt::format("pdfium: de maat van pagina {} is niet te lezen", index + 1)));
  Paginamaat m;
  // Two 4-byte floats, width first. Copying the bytes avoids reading a float through a pointer
  // that may not be aligned for it.
  std::memcpy(&m.breedte, p, 4);
  std::memcpy(&m.hoogte, p + 4, 4);
  return m;
}

Uitkomst<Bitmap> Sessie::MaakBitmap(int breedte, int hoogte) {
  if (stuk_) return Mis(stuk_);
  if (breedte <= 0 || hoogte <= 0) {
    return Mis(Fout::Nieuw(fmt::format("pdfium: een bitmap van {} × {} pixels kan niet", breedte, hoogte)));
  }
  std::uint32_t bmp = 0;
  if (auto f = val(kp_maak_bitmap(k_, breedte, hoogte, 1, &bmp))) return Mis(f);
  if (bmp == 0) {
    return Mis(FoutGeenGeheugen(fmt::format("voor een bitmap van {} × {} pixels", breedte, hoogte)));
  }
  const std::uint64_t id = volgende_++;
  // The last field is 0 because a bitmap has no copied bytes: PDFium keeps the buffer and
  // wegBitmap() frees only the handle.
  bitmaps_.push_back({id, bmp, 0});
  return Bitmap(this, id, breedte, hoogte);
}

Fout Sessie::Vul(Bitmap& bmp, int x, int y, int breedte, int hoogte, std::uint32_t kleur) {
  if (stuk_) return stuk_;
  const Open_* o = bmp.s_ == this ? zoek(bitmaps_, bmp.id_) : nullptr;
  if (o == nullptr) return FoutGesloten();
  std::int32_t gelukt = 0;
  if (auto f = val(kp_vul_bitmap(k_, o->handvat, x, y, breedte, hoogte, kleur, &gelukt))) return f;
  if (!gelukt) return Fout::Nieuw("pdfium: de bitmap vullen lukt niet");
  return {};
}

Fout Sessie::Teken(Bitmap& bmp, const Document& doc, int index, const Plaatsing& p, int vlaggen) {
  if (stuk_) return stuk_;
  const Open_* b = bmp.s_ == this ? zoek(bitmaps_, bmp.id_) : nullptr;
  const Open_* d = doc.s_ == this ? zoek(documenten_, doc.id_) : nullptr;
  if (b == nullptr || d == nullptr) return FoutGesloten();
  // Checked before the page is loaded, so this way out leaves no page to close.
  if (p.draai < 0 || p.draai > 3) return Fout::Nieuw(fmt::format("pdfium: draai {} kan niet", p.draai));
  // PDFium draws what it can: an allocation refused at the cap (an image
  // decoded, converted or stretched) leaves that part out and the call
  // still returns as if all went well. Only the count of refusals tells.
  const std::uint32_t geweigerd = kp_geweigerd(k_);
  auto zonderGeheugen = [&] {
    return FoutGeenGeheugen(
        fmt::format("om de pagina te tekenen in een bitmap van {} × {} pixels", bmp.breedte_, bmp.hoogte_));
  };
  std::uint32_t pagina = 0;
  if (auto f = val(kp_laad_pagina(k_, d->handvat, index, &pagina))) return f;
  // No page can mean bad content or too little memory. If the count was 5 before loading and is 6
  // now, it is reported as memory.
  if (pagina == 0) {
    if (kp_geweigerd(k_) != geweigerd) return zonderGeheugen();
    return Fout::Nieuw(fmt::format("pdfium: pagina {} is niet te laden", index + 1));
  }
  if (auto f = val(kp_teken(k_, b->handvat, pagina, p.x, p.y, p.breedte, p.hoogte, p.draai, vlaggen))) return f;
  // The page is closed before the refusals are compared, so it does not stay open when the drawing
  // is rejected; refusals during closing count too. Only a trap skips the closing, and then the
  // whole instance goes.
  if (auto f = val(kp_sluit_pagina(k_, pagina))) return f;
  if (kp_geweigerd(k_) != geweigerd) return zonderGeheugen();
  return {};
}

Uitkomst<GrijsVlak> Sessie::Lees(const Bitmap& bmp) {
  if (stuk_) return Mis(stuk_);
  const Open_* o = bmp.s_ == this ? zoek(bitmaps_, bmp.id_) : nullptr;
  if (o == nullptr) return Mis(FoutGesloten());
  std::uint32_t buffer = 0;
  std::int32_t stride = 0, b = 0, h = 0;
  if (auto f = val(kp_bitmap_buffer(k_, o->handvat, &buffer, &stride, &b, &h))) return Mis(f);
  // PDFium's answers come from inside the sandbox: check them before
  // native code reads through them.
  const std::uint8_t* data = nullptr;
  // A live bitmap has a width and height above 0, so these tests also make stride and h positive
  // and the casts below keep their value. At 800 × 1200 with stride 800 the range is 960000 bytes,
  // multiplied in 64 bits so that it cannot overflow.
  if (b == bmp.breedte_ && h == bmp.hoogte_ && stride >= b) {
    data = kp_bereik(k_, buffer, static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(h));
  }
  if (data == nullptr) return Mis(Fout::Nieuw("pdfium: de bitmap ligt niet in het geheugen van pdfium"));
  return GrijsVlak{data, b, h, stride};
}

std::uint64_t Sessie::Geheugen() const {
  return kp_geheugen(k_);
}

// ---- Machine ----

// The thread that owns the instance: a pthread for the stack size.
struct Machine::Draad {
  pthread_t id{};
  // Set only after pthread_create() succeeded, since joining a thread that was not started is
  // undefined.
  bool loopt = false;
  ~Draad() {
    if (loopt) pthread_join(id, nullptr);
  }
};

Machine::Machine(Instelling instelling) : instelling_(instelling) {}

Machine::~Machine() {
  std::unique_ptr<Draad> d;
  {
    OpSlot vast(mu_);
    stop_ = true;
    wp_.SeinAlle();
    // The thread is moved out under mu_ but joined after mu_ is let go: lus() needs mu_ to see
    // stop_ and finish.
    d = std::move(draad_);
  }
  d.reset();  // joins
}

int Machine::Instanties() const {
  OpSlot vast(mu_);
  return instanties_;
}

// Empty work takes the full route through Voer() and voerUit(), which starts the thread and makes
// the instance if they are not there yet.
Fout Machine::Start(const kern::Context& ctx) {
  return Voer(ctx, [](Sessie&) { return Fout{}; });
}

// The caller claims the thread with bezet_, puts a pointer to its work in taak_, and sleeps until
// lus() sets klaar_. Callers and thread wait on the same wp_, each with its own condition, hence
// SeinAlle() at every change.
Fout Machine::Voer(const kern::Context& ctx, const std::function<Fout(Sessie&)>& werk) {
  auto tot = kern::Klok::now() + instelling_.wachtgrens;
  const auto deadline = ctx.Deadline();
  // Remembers which limit comes first, to choose the error: a context with 5 s left against a
  // bound of 120 s ends in kVerlopen, otherwise kTijdOm. On a tie the context counts.
  const bool contextEerst = deadline && *deadline <= tot;
  if (contextEerst) tot = *deadline;
  // The hook takes mu_, and the context may run it on whichever thread
  // notices its end, this one included: so it is registered before mu_ is
  // taken, removed after mu_ is let go, and the context itself is never
  // asked anything while mu_ is held.
  bool gestopt = false;  // guarded by mu_
  kern::Haak haak = ctx.BijEinde([this, &gestopt] {
    OpSlot vast(mu_);
    gestopt = true;
    wp_.SeinAlle();
  });
  enum { kGenomen, kGestopt, kVerlopen, kTijdOm, kMotorStopt, kGeenDraad } uitkomst;
  int fout = 0;
  {
    OpSlot vast(mu_);
    // If starting fails, draad_ stays empty and the next Voer() tries again. The new thread waits
    // for mu_ in lus() until this caller lets it go.
    if (!draad_ && !stop_) {
      auto d = std::make_unique<Draad>();
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setstacksize(&attr, kStapel);
      fout = pthread_create(
          &d->id, &attr,
          [](void* m) -> void* {
            static_cast<Machine*>(m)->lus();
            return nullptr;
          },
          this);
      pthread_attr_destroy(&attr);
      if (fout == 0) {
        d->loopt = true;
        draad_ = std::move(d);
      }
    }
    if (fout != 0) {
      uitkomst = kGeenDraad;
    } else {
      const bool vrij = wp_.WachtTot(vast, tot, [&]() KERN_VEREIST(mu_) { return !bezet_ || gestopt || stop_; });
      // The order decides who wins: an ended context goes before a stopping Machine, and both go
      // before a free thread, so the work is not started then.
      if (gestopt) {
        uitkomst = kGestopt;
      } else if (stop_) {
        uitkomst = kMotorStopt;
      } else if (!vrij) {
        uitkomst = contextEerst ? kVerlopen : kTijdOm;
      } else {
        uitkomst = kGenomen;
        bezet_ = true;
        taak_ = &werk;
        klaar_ = false;
        resultaat_ = {};
        wp_.SeinAlle();
        // No time limit and no look at gestopt: the thread is using werk, which belongs to the
        // caller, so Voer() may not return before it is done.
        wp_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return klaar_; });
        // The result is taken and the fields are cleared before bezet_ is released, so the next
        // caller finds nothing of this work.
        Fout f = std::move(resultaat_);
        resultaat_ = {};
        taak_ = nullptr;
        klaar_ = false;
        bezet_ = false;
        wp_.SeinAlle();
        return f;
      }
    }
  }
  switch (uitkomst) {
    case kGestopt:
      return ctx.Oorzaak();
    case kVerlopen:
      return kern::FoutVerlopen();
    case kTijdOm:
      return Fout::Nieuw(fmt::format("pdfium: geen instantie vrij binnen {}", Duur(instelling_.wachtgrens)));
    case kMotorStopt:
      return Fout::Nieuw("pdfium: de motor stopt");
    case kGeenDraad:
      return Fout::Nieuw(fmt::format("pdfium: de draad starten lukt niet: {}", std::strerror(fout)));
    // Already returned inside the block above; listed so that the switch covers every value.
    case kGenomen:
      break;
  }
  return {};
}

// Runs on the Machine's thread without mu_. The runtime lock is held for the whole piece of work,
// so work of another Machine waits here, outside the bound of wachtgrens.
Fout Machine::voerUit(const std::function<Fout(Sessie&)>& werk) {
  std::lock_guard<std::mutex> runtime(RuntimeSlot());
  // Null before the first work and after a trap; otherwise the instance of the previous work is
  // used again.
  if (instantie_ == nullptr) {
    const char* waarom = "";
    instantie_ = kp_maak(instelling_.geheugen_blokken, &waarom);
    if (instantie_ == nullptr) return Fout::Nieuw(fmt::format("pdfium: de instantie maken lukt niet: {}", waarom));
    OpSlot vast(mu_);
    ++instanties_;
  }
  Fout f;
  Sessie s(instantie_);
  // An exception that left the thread's function would end the process, so it becomes the work's
  // error instead.
  try {
    f = werk(s);
  } catch (const std::exception& e) {
    f = Fout::Nieuw(fmt::format("pdfium: het werk gooide een uitzondering: {}", e.what()));
  } catch (...) {
    f = Fout::Nieuw("pdfium: het werk gooide een uitzondering");
  }
  // Close what the work left open while the instance is still whole; an
  // instance that trapped is not trusted again.
  s.sluitAlles();
  // Tested after sluitAlles(), because closing can trap too. The work may then have succeeded and
  // f stays empty, but the instance is still replaced.
  if (s.stuk_) {
    kp_weg(instantie_);
    instantie_ = nullptr;
  }
  return f;
}

// Waits for a task, runs it with mu_ released, stores the result and wakes the caller, until stop_
// is set.
void Machine::lus() {
  // The signal handler that turns a stack overflow under PDFium into a
  // trap needs a stack of its own on this thread.
  std::vector<char> seinStapel(kSeinStapel);
  stack_t nieuw{}, oud{};
  nieuw.ss_sp = seinStapel.data();
  nieuw.ss_size = seinStapel.size();
  const bool eigenStapel = sigaltstack(&nieuw, &oud) == 0;

  for (;;) {
    const std::function<Fout(Sessie&)>* taak = nullptr;
    {
      OpSlot vast(mu_);
      // Without !klaar_ the thread could run the same task twice, in the time between finishing it
      // and the caller clearing taak_.
      wp_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return stop_ || (taak_ != nullptr && !klaar_); });
      // A task that was already handed over is still run after stop_ is set, as its caller is
      // waiting for klaar_.
      if (stop_ && (taak_ == nullptr || klaar_)) break;
      taak = taak_;
    }
    Fout f = voerUit(*taak);
    OpSlot vast(mu_);
    resultaat_ = std::move(f);
    klaar_ = true;
    wp_.SeinAlle();
  }

  {
    // The instance is freed on the thread that ran it, under the runtime lock. It may be null
    // here, which kp_weg() allows.
    std::lock_guard<std::mutex> runtime(RuntimeSlot());
    kp_weg(instantie_);
    instantie_ = nullptr;
  }
  // The old signal stack goes back before seinStapel is destroyed, so the thread is not left
  // pointing at freed memory.
  if (eigenStapel) sigaltstack(&oud, nullptr);
}

}  // namespace kavelo::pdfium

namespace kavelo::pdfium {

// The provoked trap goes through val() like a real one, so it marks the session as broken and
// voerUit() replaces the instance afterwards.
Fout LokVal(Sessie& s, int soort) {
  if (s.stuk_) return s.stuk_;
  return s.val(kp_lok_val(s.k_, soort));
}

}  // namespace kavelo::pdfium
