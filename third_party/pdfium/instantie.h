/* One PDFium instance: the translated WebAssembly module with its memory,
 * the host functions it imports, and trap recovery.
 *
 * This is the C layer under the C++ interface in machine.h; nothing else
 * should include it. Every function here runs PDFium code and so must be
 * called on the one thread that owns the instance (see machine.cpp), with
 * the process-wide runtime lock held: the wasm runtime keeps its trap
 * target and call depth in globals.
 *
 * Each kp_* call that enters PDFium returns 0 on success or the trap code
 * (a wasm_rt_trap_t) when PDFium trapped: out-of-bounds memory access,
 * unreachable code, a bad indirect call, the call depth limit, or abort().
 * After a trap the instance is broken; the only call still allowed is
 * kp_weg(). Results are written through the out-parameters.
 *
 * Addresses ("wasm pointers") are offsets in the instance's linear memory.
 * PDFium is untrusted: every address it hands back is checked with
 * kp_bereik() before native code reads through it. */
#ifndef KAVELO_PDFIUM_INSTANTIE_H_
#define KAVELO_PDFIUM_INSTANTIE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kp_instantie kp_instantie;

/* Trap codes beyond those of the runtime: PDFium called abort(). */
enum { KP_AFGEBROKEN = 100 };

/* Makes an instance whose memory never grows beyond max_pages pages of
 * 64 KiB, runs its constructors and FPDF_InitLibrary. Returns NULL and a
 * text in fout (static storage) when it cannot: no address space for the
 * memory, or a trap during start. */
kp_instantie* kp_maak(uint32_t max_pages, const char** fout);
/* Frees the instance and all its memory. NULL is allowed. */
void kp_weg(kp_instantie* k);

/* Text for a trap code returned by a call. */
const char* kp_val_tekst(int code);

/* Native pointer to len bytes at addr, or NULL when they are not all
 * inside the memory. Valid until the next call that enters PDFium (the
 * memory may grow, but it does not move). */
uint8_t* kp_bereik(kp_instantie* k, uint32_t addr, uint64_t len);
/* Current memory size in bytes. */
uint64_t kp_geheugen(const kp_instantie* k);
/* How often PDFium asked for memory beyond the cap since the instance was
 * made (it counts up, never back). Each refusal is an allocation inside
 * PDFium that failed without a trap: PDFium may have gone on without what
 * it asked for, so a call during which this count rose may have done only
 * part of its work. A single allocation of some GiB fails inside PDFium's
 * own allocator without asking for memory, and is not counted. */
uint32_t kp_geweigerd(const kp_instantie* k);

/* The PDFium calls the C++ layer uses, each under trap recovery. */
int kp_malloc(kp_instantie* k, uint32_t n, uint32_t* addr);
int kp_free(kp_instantie* k, uint32_t addr);
int kp_laad_document(kp_instantie* k, uint32_t data, uint32_t n, uint32_t* doc, uint32_t* fout);
int kp_sluit_document(kp_instantie* k, uint32_t doc);
int kp_pagina_aantal(kp_instantie* k, uint32_t doc, int32_t* aantal);
int kp_pagina_maat(kp_instantie* k, uint32_t doc, int32_t index, uint32_t maat_addr, int32_t* gelukt);
int kp_laad_pagina(kp_instantie* k, uint32_t doc, int32_t index, uint32_t* pagina);
int kp_sluit_pagina(kp_instantie* k, uint32_t pagina);
int kp_maak_bitmap(kp_instantie* k, int32_t breedte, int32_t hoogte, int32_t formaat, uint32_t* bitmap);
int kp_vul_bitmap(kp_instantie* k, uint32_t bitmap, int32_t x, int32_t y, int32_t b, int32_t h, uint32_t kleur,
                  int32_t* gelukt);
int kp_teken(kp_instantie* k, uint32_t bitmap, uint32_t pagina, int32_t x, int32_t y, int32_t b, int32_t h,
             int32_t draai, int32_t vlaggen);
int kp_bitmap_buffer(kp_instantie* k, uint32_t bitmap, uint32_t* buffer, int32_t* stride, int32_t* breedte,
                     int32_t* hoogte);
int kp_weg_bitmap(kp_instantie* k, uint32_t bitmap);

/* Test-only: provokes a trap of the given kind inside the instance, to
 * prove that recovery works. soort: 1 out-of-bounds access, 2 bad indirect
 * call (unreachable), 3 call depth exhausted, 4 abort(). Returns the trap. */
int kp_lok_val(kp_instantie* k, int soort);

#ifdef __cplusplus
}
#endif

#endif /* KAVELO_PDFIUM_INSTANTIE_H_ */
