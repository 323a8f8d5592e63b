// PDFium, safely: the PDF engine as a small C++ interface.
//
// PDFium comes in as its WebAssembly build translated to C (see
// CMakeLists.txt), so it runs as native code inside a sandbox: its memory
// is one block of at most 192 MiB that it cannot reach out of, a fault
// inside it (out-of-bounds access, unreachable code, call depth exhausted,
// abort) is a trap that ends the PDFium call with an error instead of the
// process, and the instance that trapped is thrown away and made anew for
// the next piece of work.
//
// One Machine owns one PDFium instance and one thread of its own that runs
// it; the wasm runtime's trap target and signal stack belong to that
// thread. Work is handed to the thread as a whole: Voer() takes a function
// that gets a Sessie, runs it there and waits for it. Inside the work, the
// Sessie's calls go straight to PDFium:
//
//   pdfium::Machine motor;
//   kern::Fout f = motor.Voer(ctx, [&](pdfium::Sessie& s) -> kern::Fout {
//     auto doc = s.Open(bytes);
//     if (!doc) return doc.error();
//     auto bmp = s.MaakBitmap(800, 1200);
//     if (!bmp) return bmp.error();
//     if (auto f = s.Vul(*bmp, 0, 0, 800, 1200, 0xFFFFFFFF)) return f;
//     if (auto f = s.Teken(*bmp, *doc, 0, {0, 0, 800, 1200, 0}, pdfium::FPDF_ANNOT)) return f;
//     auto vlak = s.Lees(*bmp);       // the grey pixels, in place
//     ...
//     return {};
//   });
//
// Work runs one at a time per Machine, and one at a time per process across
// Motors (the runtime keeps its state in globals). A caller waits at most
// 120 seconds (or until its context ends) for the thread to take its work;
// the work itself is bounded by the caller, who checks the context between
// pages. Documents and bitmaps are closed by their handles, and whatever is
// still open when the work returns is closed then.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kern/context.h"
#include "kern/fout.h"
#include "kern/slot.h"

extern "C" {
struct kp_instantie;
}

namespace kavelo::pdfium {

// Render flags, PDFium's names and values.
inline constexpr int FPDF_ANNOT = 0x01;
inline constexpr int FPDF_GRAYSCALE = 0x08;
inline constexpr int FPDF_PRINTING = 0x800;
inline constexpr int FPDF_RENDER_NO_SMOOTHTEXT = 0x1000;
inline constexpr int FPDF_RENDER_NO_SMOOTHIMAGE = 0x2000;
inline constexpr int FPDF_RENDER_NO_SMOOTHPATH = 0x4000;

// The memory cap of an instance: 3072 blocks of 64 KiB (192 MiB).
inline constexpr std::uint32_t kGeheugenBlokken = 3072;
// How long a caller waits for the instance.
inline constexpr std::chrono::seconds kWachtGrens{120};

// A trap inside PDFium: the call failed and the instance is remade.
struct Val : kern::FoutSoort {
  int code = 0;         // the runtime's trap code; 100 for abort()
  std::string oorzaak;  // the runtime's text for it
  std::string Tekst() const override;
};

// PDFium refused a document: its FPDF_GetLastError code and text
// (3 not a PDF or corrupted, 4 password, 5 unsupported security, ...).
struct PdfFout : kern::FoutSoort {
  std::uint32_t code = 0;
  std::string Tekst() const override;
};

// PDFium could not get memory within the cap. Either a handle could not be
// made, or PDFium was refused memory during a call that it then finished
// without complaint: it leaves out what it cannot allocate (an image whose
// decoded form does not fit is simply not drawn), so such a call's work is
// incomplete and the call fails with this instead.
struct GeenGeheugen : kern::FoutSoort {
  std::string waarvoor;  // e.g. "voor een bitmap van 800 × 1200 pixels"
  std::string Tekst() const override;
};

// Page size in points (1/72 inch), as PDFium gives it.
struct Paginamaat {
  float breedte = 0;
  float hoogte = 0;
};

// Where a page is drawn into a bitmap, in bitmap pixels: PDFium's start
// and size of the page box, and its rotation in quarter turns clockwise
// (0 to 3). Parts outside the bitmap are cut off; x and y may be negative.
struct Plaatsing {
  int x = 0;
  int y = 0;
  int breedte = 0;
  int hoogte = 0;
  int draai = 0;
};

// The pixels of an 8-bit grey bitmap where PDFium keeps them: row y starts
// at data + y * stride and has breedte bytes. Valid until the next call of
// the Sessie.
struct GrijsVlak {
  const std::uint8_t* data = nullptr;
  int breedte = 0;
  int hoogte = 0;
  int stride = 0;
  std::span<const std::uint8_t> Rij(int y) const {
    return {data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(breedte)};
  }
};

class Sessie;

// An open document. Move-only; closed (and its bytes freed) when destroyed.
// REQUIRES: it does not outlive the work that opened it.
class Document {
 public:
  Document() = default;
  Document(Document&& o) noexcept;
  Document& operator=(Document&& o) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

 private:
  friend class Sessie;
  Document(Sessie* s, std::uint64_t id) : s_(s), id_(id) {}
  Sessie* s_ = nullptr;
  std::uint64_t id_ = 0;
};

// An 8-bit grey bitmap made by PDFium. Move-only; destroyed with its handle.
// REQUIRES: it does not outlive the work that made it.
class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(Bitmap&& o) noexcept;
  Bitmap& operator=(Bitmap&& o) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  int Breedte() const { return breedte_; }
  int Hoogte() const { return hoogte_; }

 private:
  friend class Sessie;
  Bitmap(Sessie* s, std::uint64_t id, int b, int h) : s_(s), id_(id), breedte_(b), hoogte_(h) {}
  Sessie* s_ = nullptr;
  std::uint64_t id_ = 0;
  int breedte_ = 0;
  int hoogte_ = 0;
};

// PDFium for the length of one piece of work, on the Machine's thread. Not
// thread-safe, not to be kept. After a trap every call returns that same
// error (a Val).
class Sessie {
 public:
  Sessie(const Sessie&) = delete;
  Sessie& operator=(const Sessie&) = delete;

  // Loads a document from a copy of the bytes (no password). PDFium's
  // refusal is a PdfFout with its code; no room for the copy is a
  // GeenGeheugen.
  kern::Uitkomst<Document> Open(std::span<const std::uint8_t> pdf);
  kern::Uitkomst<int> Paginas(const Document& doc);
  // Page size in points of page index (from 0).
  kern::Uitkomst<Paginamaat> Maat(const Document& doc, int index);

  // An 8-bit grey bitmap (PDFium format 1) with PDFium's own buffer and
  // stride; its contents are undefined until filled. Fails (GeenGeheugen)
  // when PDFium's memory cap leaves no room for it.
  kern::Uitkomst<Bitmap> MaakBitmap(int breedte, int hoogte);
  // Fills a rectangle with a colour 0xAARRGGBB (grey: the mix of RGB).
  kern::Fout Vul(Bitmap& bmp, int x, int y, int breedte, int hoogte, std::uint32_t kleur);
  // Loads page index, draws it into bmp as placed, with the render flags,
  // and closes the page again. Fails with GeenGeheugen when PDFium was
  // refused memory on the way: the bitmap may then lack part of the page
  // (or all of it) and is not to be used.
  kern::Fout Teken(Bitmap& bmp, const Document& doc, int index, const Plaatsing& p, int vlaggen);
  // The bitmap's pixels, checked to lie inside PDFium's memory.
  kern::Uitkomst<GrijsVlak> Lees(const Bitmap& bmp);

  // Bytes of memory the instance has now (at most 192 MiB).
  std::uint64_t Geheugen() const;
  // The trap that broke this session, or empty.
  const kern::Fout& Stuk() const { return stuk_; }

 private:
  friend class Machine;
  friend class Document;
  friend class Bitmap;
  friend kern::Fout LokVal(Sessie&, int);

  struct Open_ {
    std::uint64_t id;
    std::uint32_t handvat;  // PDFium's handle (a wasm address)
    std::uint32_t bytes;    // the document's copy, freed after closing
  };

  explicit Sessie(kp_instantie* k) : k_(k) {}
  ~Sessie();
  // Closes every document and bitmap still open.
  void sluitAlles();
  // Turns a call's result into an error: 0 is none, else the trap.
  kern::Fout val(int code);
  const Open_* zoek(const std::vector<Open_>& lijst, std::uint64_t id) const;
  void sluitDocument(std::uint64_t id);
  void wegBitmap(std::uint64_t id);

  kp_instantie* k_;
  kern::Fout stuk_;
  std::uint64_t volgende_ = 1;
  std::uint32_t maat_ = 0;  // 8 bytes in PDFium's memory for page sizes
  std::vector<Open_> documenten_;
  std::vector<Open_> bitmaps_;
};

// The owner of one PDFium instance and its thread. Thread-safe: any
// number of threads may call Voer; their work runs one after another.
// The thread and the instance start on first use.
class Machine {
 public:
  struct Instelling {
    std::uint32_t geheugen_blokken = kGeheugenBlokken;
    std::chrono::milliseconds wachtgrens = kWachtGrens;
  };

  Machine() : Machine(Instelling{}) {}
  explicit Machine(Instelling instelling);
  // Joins the thread and frees the instance. REQUIRES: no Voer running.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs werk on the PDFium thread and returns its error. Fails without
  // running it when the instance cannot be made, when the context ends
  // first (its cause), or when the thread is not free within the wait
  // bound. A trap during the work is in the work's result (a Val, unless
  // the work dropped it) and the instance is remade before the next work.
  kern::Fout Voer(const kern::Context& ctx, const std::function<kern::Fout(Sessie&)>& werk) KERN_SLUIT_UIT(mu_);

  // Starts the thread and the instance now, so that a failure shows early.
  kern::Fout Start(const kern::Context& ctx);

  // How many instances were made so far (a remade one counts again).
  int Instanties() const KERN_SLUIT_UIT(mu_);

 private:
  struct Draad;
  void lus();
  kern::Fout voerUit(const std::function<kern::Fout(Sessie&)>& werk);

  const Instelling instelling_;
  kp_instantie* instantie_ = nullptr;  // only on the thread

  mutable kern::Slot mu_;
  kern::Wachtpunt wp_;
  bool bezet_ KERN_BEWAAKT_DOOR(mu_) = false;  // a caller has the thread
  const std::function<kern::Fout(Sessie&)>* taak_ KERN_BEWAAKT_DOOR(mu_) = nullptr;
  bool klaar_ KERN_BEWAAKT_DOOR(mu_) = false;
  kern::Fout resultaat_ KERN_BEWAAKT_DOOR(mu_);
  bool stop_ KERN_BEWAAKT_DOOR(mu_) = false;
  int instanties_ KERN_BEWAAKT_DOOR(mu_) = 0;
  std::unique_ptr<Draad> draad_ KERN_BEWAAKT_DOOR(mu_);
};

}  // namespace kavelo::pdfium
