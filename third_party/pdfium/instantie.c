/* The host side of the PDFium WebAssembly module: the functions it imports
 * from its Emscripten environment, its memory cap, and trap recovery.
 *
 * The module was built by Emscripten to run under a JavaScript glue; the
 * imports below do what that glue does, reduced to what a renderer of PDFs
 * from memory needs:
 *   - invoke_* and _emscripten_throw_longjmp carry setjmp/longjmp inside
 *     PDFium (its image decoders use them): invoke_* calls a function from
 *     the table and, when a longjmp is thrown below it, restores the wasm
 *     stack pointer and reports the throw to the module with setThrew(1, 0),
 *     exactly like the glue's try/catch;
 *   - emscripten_resize_heap grows the memory, but never beyond the cap,
 *     so that malloc inside PDFium sees an allocation failure, and counts
 *     every refusal (kp_geweigerd);
 *   - there is no file system and no environment: file calls fail with
 *     the errno Emscripten would give for a missing file or a bad
 *     descriptor, writes to standard output and error are dropped;
 *   - time is the real clock, the zone is UTC, so that renders do not
 *     depend on the machine's zone;
 *   - abort() becomes a trap.
 *
 * Memory checks use guard pages: the runtime reserves 8 GiB of address
 * space per memory, so every 32-bit address plus offset lands in it, and
 * a touch outside the accessible part raises SIGSEGV. Our handler turns
 * such a fault into a trap only when it happens on the thread that is
 * running this instance and at an address inside its reservation (or in
 * that thread's stack guard); any other fault goes on to the handler that
 * was there before, so a real crash elsewhere still crashes. */
#define _GNU_SOURCE /* pthread_getattr_np */
#include "instantie.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "pdfium_wasm.h"
#include "wasm-rt-impl.h"

#if !WASM_RT_MEMCHECK_SIGNAL_HANDLER || !WASM_RT_SKIP_SIGNAL_RECOVERY || !WASM_RT_USE_STACK_DEPTH_COUNT
#error "build with guard pages, our own signal handler and call depth counting (see CMakeLists.txt)"
#endif

enum { PAGINA = 65536 };
/* What wasm_rt_allocate_memory reserves per memory (see wasm-rt-impl.c). */
static const uint64_t RESERVERING = 0x200000000ull;

/* Errno values of Emscripten's libc (WASI numbering), not the host's. */
enum { W_EBADF = 8, W_EINVAL = 28, W_ENOENT = 44, W_ENOTTY = 59, W_ESPIPE = 70 };

/* One longjmp target of an active invoke_* call; they nest. */
struct sprong {
  jmp_buf buf;
  struct sprong* vorige;
};

/* The import object "env" of the module; wasi_snapshot_preview1 is the
 * same object under a second name. */
struct Z_env_instance_t {
  Z_pdfium_instance_t wasm;
  uint32_t max_pages;
  struct sprong* sprong; /* innermost active invoke_* */
  bool afgebroken;       /* the trap was abort() */
  bool kapot;            /* a trap happened; only kp_weg() remains */
  uint32_t geweigerd;    /* memory growths refused at the cap */
  uint32_t types[6];     /* runtime type ids of the invoke_* signatures */
};
struct Z_wasi_snapshot_preview1_instance_t {
  struct Z_env_instance_t env;
};
struct kp_instantie {
  struct Z_env_instance_t env;
};

/* ---- guard-page faults ---- */

/* The instance running on this thread and this thread's stack limits, for
 * the signal handler. Set only while a kp_* call runs PDFium. */
static _Thread_local struct Z_env_instance_t* tl_actief;
static _Thread_local uintptr_t tl_stapel_laag, tl_stapel_hoog;

static struct sigaction g_vorige_segv, g_vorige_bus;
static pthread_once_t g_eenmaal = PTHREAD_ONCE_INIT;

static void geef_door(int sig, siginfo_t* si, void* ctx) {
  const struct sigaction* v = sig == SIGBUS ? &g_vorige_bus : &g_vorige_segv;
  if (v->sa_flags & SA_SIGINFO) {
    v->sa_sigaction(sig, si, ctx);
  } else if (v->sa_handler == SIG_IGN) {
    return;
  } else if (v->sa_handler == SIG_DFL) {
    /* Returning re-executes the faulting instruction under the default
     * action: the process ends with the real fault. */
    signal(sig, SIG_DFL);
  } else {
    v->sa_handler(sig);
  }
}

static void bij_fout(int sig, siginfo_t* si, void* ctx) {
  struct Z_env_instance_t* e = tl_actief;
  if (e != NULL) {
    uintptr_t a = (uintptr_t)si->si_addr;
    uintptr_t basis = (uintptr_t)e->wasm.w2c_memory.data;
    if (a >= basis && a - basis < RESERVERING) {
      tl_actief = NULL;
      wasm_rt_trap(WASM_RT_TRAP_OOB);
    }
    if (tl_stapel_hoog != 0 && a >= tl_stapel_laag && a < tl_stapel_hoog) {
      tl_actief = NULL;
      wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
    }
  }
  geef_door(sig, si, ctx);
}

static void installeer(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = bij_fout;
  sigaction(SIGSEGV, &sa, &g_vorige_segv);
  sigaction(SIGBUS, &sa, &g_vorige_bus);
}

/* The stack of the calling thread, so that a native stack overflow under
 * PDFium (the call depth limit should come first) is told from other
 * faults: the guard page below the stack and the lowest 64 KiB in it. */
static void meet_stapel(void) {
  if (tl_stapel_hoog != 0) return;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* adres = NULL;
  size_t grootte = 0, wacht = 0;
  if (pthread_attr_getstack(&attr, &adres, &grootte) == 0) {
    pthread_attr_getguardsize(&attr, &wacht);
    uintptr_t laag = (uintptr_t)adres;
    tl_stapel_laag = laag - (wacht > 0 ? wacht : PAGINA);
    tl_stapel_hoog = laag + 65536;
  }
  pthread_attr_destroy(&attr);
}

/* ---- calls into the module ---- */

/* Runs stmt under trap recovery; returns from the enclosing function with
 * the trap code when it traps. The runtime's jump buffer is global, which
 * is why only one thread at a time may be inside (the caller's lock). */
#define ROEP(k, stmt)                                \
  do {                                               \
    struct Z_env_instance_t* e_ = &(k)->env;         \
    if (e_->kapot) return WASM_RT_TRAP_UNREACHABLE;  \
    e_->sprong = NULL;                               \
    e_->afgebroken = false;                          \
    meet_stapel();                                   \
    int code_ = wasm_rt_impl_try();                  \
    if (code_ != WASM_RT_TRAP_NONE) {                \
      tl_actief = NULL;                              \
      e_->kapot = true;                              \
      return e_->afgebroken ? KP_AFGEBROKEN : code_; \
    }                                                \
    tl_actief = e_;                                  \
    stmt;                                            \
    tl_actief = NULL;                                \
  } while (0)

#define W(k) (&(k)->env.wasm)

kp_instantie* kp_maak(uint32_t max_pages, const char** fout) {
  pthread_once(&g_eenmaal, installeer);
  static bool module_klaar = false; /* under the caller's runtime lock */
  if (!module_klaar) {
    Z_pdfium_init_module();
    module_klaar = true;
  }
  /* The runtime aborts the process when it cannot reserve the memory's
   * address space; ask first, so that a tight address-space limit is an
   * error instead. */
  void* proef = mmap(NULL, RESERVERING, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (proef == MAP_FAILED) {
    *fout = "geen adresruimte voor het geheugen van pdfium";
    return NULL;
  }
  munmap(proef, RESERVERING);

  kp_instantie* k = calloc(1, sizeof *k);
  if (k == NULL) {
    *fout = "geen geheugen voor een pdfium-instantie";
    return NULL;
  }
  k->env.max_pages = max_pages;
  k->env.types[0] = wasm_rt_register_func_type(1, 1, WASM_RT_I32, WASM_RT_I32);
  k->env.types[1] = wasm_rt_register_func_type(2, 1, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  k->env.types[2] = wasm_rt_register_func_type(3, 1, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  k->env.types[3] = wasm_rt_register_func_type(4, 1, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  k->env.types[4] = wasm_rt_register_func_type(3, 0, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  /* The same object serves both import modules. */
  Z_pdfium_instantiate(W(k), &k->env, (struct Z_wasi_snapshot_preview1_instance_t*)&k->env);
  if (k->env.wasm.w2c_memory.pages > max_pages) {
    kp_weg(k);
    *fout = "het geheugen van pdfium begint al boven de grens";
    return NULL;
  }
  k->env.wasm.w2c_memory.max_pages = max_pages;

  int code = 0;
  {
    struct Z_env_instance_t* e_ = &k->env;
    e_->afgebroken = false;
    meet_stapel();
    code = wasm_rt_impl_try();
    if (code == WASM_RT_TRAP_NONE) {
      tl_actief = e_;
      Z_pdfiumZ_emscripten_stack_init(W(k));
      Z_pdfiumZ___wasm_call_ctors(W(k));
      Z_pdfiumZ_FPDF_InitLibrary(W(k));
    } else if (e_->afgebroken) {
      code = KP_AFGEBROKEN;
    }
    tl_actief = NULL;
  }
  if (code != 0) {
    kp_weg(k);
    *fout = "pdfium viel uit bij het starten";
    return NULL;
  }
  return k;
}

void kp_weg(kp_instantie* k) {
  if (k == NULL) return;
  wasm_rt_memory_t* m = &k->env.wasm.w2c_memory;
  uint8_t* data = m->data;
  uint64_t grootte = m->size;
  /* The runtime unmaps only the accessible part; give back the whole
   * reservation, or every remade instance would leak 8 GiB of address
   * space. */
  Z_pdfium_free(W(k));
  if (data != NULL && grootte < RESERVERING) munmap(data + grootte, RESERVERING - grootte);
  free(k);
}

const char* kp_val_tekst(int code) {
  if (code == KP_AFGEBROKEN) return "PDFium called abort()";
  return wasm_rt_strerror((wasm_rt_trap_t)code);
}

static uint8_t* bereik(struct Z_env_instance_t* e, uint64_t addr, uint64_t len) {
  const wasm_rt_memory_t* m = &e->wasm.w2c_memory;
  if (addr > m->size || len > m->size - addr) return NULL;
  return m->data + addr;
}

uint8_t* kp_bereik(kp_instantie* k, uint32_t addr, uint64_t len) {
  return bereik(&k->env, addr, len);
}

uint64_t kp_geheugen(const kp_instantie* k) {
  return k->env.wasm.w2c_memory.size;
}

uint32_t kp_geweigerd(const kp_instantie* k) {
  return k->env.geweigerd;
}

int kp_malloc(kp_instantie* k, uint32_t n, uint32_t* addr) {
  ROEP(k, *addr = Z_pdfiumZ_malloc(W(k), n));
  return 0;
}

int kp_free(kp_instantie* k, uint32_t addr) {
  ROEP(k, Z_pdfiumZ_free(W(k), addr));
  return 0;
}

int kp_laad_document(kp_instantie* k, uint32_t data, uint32_t n, uint32_t* doc, uint32_t* fout) {
  ROEP(k, {
    *doc = Z_pdfiumZ_FPDF_LoadMemDocument(W(k), data, n, 0);
    *fout = *doc == 0 ? Z_pdfiumZ_FPDF_GetLastError(W(k)) : 0;
  });
  return 0;
}

int kp_sluit_document(kp_instantie* k, uint32_t doc) {
  ROEP(k, Z_pdfiumZ_FPDF_CloseDocument(W(k), doc));
  return 0;
}

int kp_pagina_aantal(kp_instantie* k, uint32_t doc, int32_t* aantal) {
  ROEP(k, *aantal = (int32_t)Z_pdfiumZ_FPDF_GetPageCount(W(k), doc));
  return 0;
}

int kp_pagina_maat(kp_instantie* k, uint32_t doc, int32_t index, uint32_t maat_addr, int32_t* gelukt) {
  ROEP(k, *gelukt = (int32_t)Z_pdfiumZ_FPDF_GetPageSizeByIndexF(W(k), doc, (uint32_t)index, maat_addr));
  return 0;
}

int kp_laad_pagina(kp_instantie* k, uint32_t doc, int32_t index, uint32_t* pagina) {
  ROEP(k, *pagina = Z_pdfiumZ_FPDF_LoadPage(W(k), doc, (uint32_t)index));
  return 0;
}

int kp_sluit_pagina(kp_instantie* k, uint32_t pagina) {
  ROEP(k, Z_pdfiumZ_FPDF_ClosePage(W(k), pagina));
  return 0;
}

int kp_maak_bitmap(kp_instantie* k, int32_t breedte, int32_t hoogte, int32_t formaat, uint32_t* bitmap) {
  ROEP(k, *bitmap = Z_pdfiumZ_FPDFBitmap_CreateEx(W(k), (uint32_t)breedte, (uint32_t)hoogte, (uint32_t)formaat, 0, 0));
  return 0;
}

int kp_vul_bitmap(kp_instantie* k, uint32_t bitmap, int32_t x, int32_t y, int32_t b, int32_t h, uint32_t kleur,
                  int32_t* gelukt) {
  ROEP(k, *gelukt = (int32_t)Z_pdfiumZ_FPDFBitmap_FillRect(W(k), bitmap, (uint32_t)x, (uint32_t)y, (uint32_t)b,
                                                           (uint32_t)h, kleur));
  return 0;
}

int kp_teken(kp_instantie* k, uint32_t bitmap, uint32_t pagina, int32_t x, int32_t y, int32_t b, int32_t h,
             int32_t draai, int32_t vlaggen) {
  ROEP(k, Z_pdfiumZ_FPDF_RenderPageBitmap(W(k), bitmap, pagina, (uint32_t)x, (uint32_t)y, (uint32_t)b, (uint32_t)h,
                                          (uint32_t)draai, (uint32_t)vlaggen));
  return 0;
}

int kp_bitmap_buffer(kp_instantie* k, uint32_t bitmap, uint32_t* buffer, int32_t* stride, int32_t* breedte,
                     int32_t* hoogte) {
  ROEP(k, {
    *buffer = Z_pdfiumZ_FPDFBitmap_GetBuffer(W(k), bitmap);
    *stride = (int32_t)Z_pdfiumZ_FPDFBitmap_GetStride(W(k), bitmap);
    *breedte = (int32_t)Z_pdfiumZ_FPDFBitmap_GetWidth(W(k), bitmap);
    *hoogte = (int32_t)Z_pdfiumZ_FPDFBitmap_GetHeight(W(k), bitmap);
  });
  return 0;
}

int kp_weg_bitmap(kp_instantie* k, uint32_t bitmap) {
  ROEP(k, Z_pdfiumZ_FPDFBitmap_Destroy(W(k), bitmap));
  return 0;
}

/* ---- setjmp/longjmp across the host ---- */

static const wasm_rt_funcref_t* tabel_functie(struct Z_env_instance_t* e, uint32_t index, uint32_t type) {
  const wasm_rt_funcref_table_t* t = &e->wasm.w2c___indirect_function_table;
  if (index >= t->size || t->data[index].func == NULL || t->data[index].func_type != type) {
    wasm_rt_trap(WASM_RT_TRAP_CALL_INDIRECT);
  }
  return &t->data[index];
}

/* The part of every invoke_* around the call itself. */
#define INVOKE(e, resultaat, roep)                                     \
  do {                                                                 \
    uint32_t sp_ = Z_pdfiumZ_emscripten_stack_get_current(&(e)->wasm); \
    uint32_t diepte_ = wasm_rt_call_stack_depth;                       \
    struct sprong s_;                                                  \
    s_.vorige = (e)->sprong;                                           \
    (e)->sprong = &s_;                                                 \
    if (setjmp(s_.buf) == 0) {                                         \
      resultaat roep;                                                  \
      (e)->sprong = s_.vorige;                                         \
    } else {                                                           \
      (e)->sprong = s_.vorige;                                         \
      wasm_rt_call_stack_depth = diepte_;                              \
      Z_pdfiumZ__emscripten_stack_restore(&(e)->wasm, sp_);            \
      Z_pdfiumZ_setThrew(&(e)->wasm, 1, 0);                            \
    }                                                                  \
  } while (0)

typedef u32 (*fn_ii)(void*, u32);
typedef u32 (*fn_iii)(void*, u32, u32);
typedef u32 (*fn_iiii)(void*, u32, u32, u32);
typedef u32 (*fn_iiiii)(void*, u32, u32, u32, u32);
typedef void (*fn_viii)(void*, u32, u32, u32);

u32 Z_envZ_invoke_ii(struct Z_env_instance_t* e, u32 i, u32 a) {
  const wasm_rt_funcref_t* f = tabel_functie(e, i, e->types[0]);
  volatile u32 r = 0;
  INVOKE(e, r =, ((fn_ii)f->func)(f->module_instance, a));
  return r;
}

u32 Z_envZ_invoke_iii(struct Z_env_instance_t* e, u32 i, u32 a, u32 b) {
  const wasm_rt_funcref_t* f = tabel_functie(e, i, e->types[1]);
  volatile u32 r = 0;
  INVOKE(e, r =, ((fn_iii)f->func)(f->module_instance, a, b));
  return r;
}

u32 Z_envZ_invoke_iiii(struct Z_env_instance_t* e, u32 i, u32 a, u32 b, u32 c) {
  const wasm_rt_funcref_t* f = tabel_functie(e, i, e->types[2]);
  volatile u32 r = 0;
  INVOKE(e, r =, ((fn_iiii)f->func)(f->module_instance, a, b, c));
  return r;
}

u32 Z_envZ_invoke_iiiii(struct Z_env_instance_t* e, u32 i, u32 a, u32 b, u32 c, u32 d) {
  const wasm_rt_funcref_t* f = tabel_functie(e, i, e->types[3]);
  volatile u32 r = 0;
  INVOKE(e, r =, ((fn_iiiii)f->func)(f->module_instance, a, b, c, d));
  return r;
}

void Z_envZ_invoke_viii(struct Z_env_instance_t* e, u32 i, u32 a, u32 b, u32 c) {
  const wasm_rt_funcref_t* f = tabel_functie(e, i, e->types[4]);
  INVOKE(e, (void), ((fn_viii)f->func)(f->module_instance, a, b, c));
}

void Z_envZ__emscripten_throw_longjmp(struct Z_env_instance_t* e) {
  /* A longjmp with no invoke_* below it has nowhere to land. */
  if (e->sprong == NULL) wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
  longjmp(e->sprong->buf, 1);
}

void Z_envZ__abort_js(struct Z_env_instance_t* e) {
  e->afgebroken = true;
  wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
}

/* ---- memory ---- */

static void weiger(struct Z_env_instance_t* e) {
  if (e->geweigerd < UINT32_MAX) e->geweigerd++;
}

u32 Z_envZ_emscripten_resize_heap(struct Z_env_instance_t* e, u32 gevraagd) {
  wasm_rt_memory_t* m = &e->wasm.w2c_memory;
  const uint64_t oud = m->size;
  const uint64_t grens = (uint64_t)e->max_pages * PAGINA;
  if (gevraagd <= oud) return 1;
  /* A refusal makes malloc inside PDFium return NULL, and PDFium often
   * copes by leaving out what it could not allocate (an image is then
   * simply not drawn). Counted, so that the caller can tell such a drawing
   * from a complete one. */
  if (gevraagd > grens) {
    weiger(e);
    return 0;
  }
  /* Grow ahead like the glue does (20 %, at most 96 MiB over the request),
   * halving the extra when that does not fit, then exactly the request. */
  for (uint64_t deel = 1; deel <= 8; deel *= 2) {
    uint64_t doel = deel == 8 ? gevraagd : oud + oud / (5 * deel);
    if (doel < gevraagd) doel = gevraagd;
    if (doel > (uint64_t)gevraagd + 100663296u) doel = (uint64_t)gevraagd + 100663296u;
    doel = (doel + PAGINA - 1) / PAGINA * PAGINA;
    if (doel > grens) doel = grens;
    uint32_t erbij = (uint32_t)((doel - oud + PAGINA - 1) / PAGINA);
    if (wasm_rt_grow_memory(m, erbij) != (uint32_t)-1) return 1;
  }
  weiger(e);
  return 0;
}

/* ---- files, environment, output ---- */

u32 Z_wasi_snapshot_preview1Z_fd_write(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd, u32 iov, u32 n,
                                       u32 pnum) {
  struct Z_env_instance_t* e = &w->env;
  if (fd != 1 && fd != 2) return W_EBADF;
  /* PDFium's own messages are dropped; report them written so that the
   * C library does not retry. */
  uint8_t* v = bereik(e, iov, (uint64_t)n * 8);
  uint8_t* uit = bereik(e, pnum, 4);
  if (v == NULL || uit == NULL) return W_EINVAL;
  uint32_t totaal = 0;
  for (u32 i = 0; i < n; i++) {
    uint32_t len;
    memcpy(&len, v + 8 * i + 4, 4);
    totaal += len;
  }
  memcpy(uit, &totaal, 4);
  return 0;
}

u32 Z_wasi_snapshot_preview1Z_fd_read(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd, u32 iov, u32 n, u32 pnum) {
  (void)w, (void)fd, (void)iov, (void)n, (void)pnum;
  return W_EBADF;
}

u32 Z_wasi_snapshot_preview1Z_fd_close(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd) {
  (void)w;
  return fd <= 2 ? 0 : W_EBADF;
}

u32 Z_wasi_snapshot_preview1Z_fd_seek(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd, u64 offset, u32 waar,
                                      u32 nieuw) {
  (void)w, (void)offset, (void)waar, (void)nieuw;
  return fd <= 2 ? W_ESPIPE : W_EBADF;
}

u32 Z_wasi_snapshot_preview1Z_fd_sync(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd) {
  (void)w;
  return fd <= 2 ? W_EINVAL : W_EBADF;
}

u32 Z_wasi_snapshot_preview1Z_environ_sizes_get(struct Z_wasi_snapshot_preview1_instance_t* w, u32 paantal,
                                                u32 pgrootte) {
  uint8_t* a = bereik(&w->env, paantal, 4);
  uint8_t* g = bereik(&w->env, pgrootte, 4);
  if (a == NULL || g == NULL) return W_EINVAL;
  memset(a, 0, 4);
  memset(g, 0, 4);
  return 0;
}

u32 Z_wasi_snapshot_preview1Z_environ_get(struct Z_wasi_snapshot_preview1_instance_t* w, u32 env, u32 buf) {
  (void)w, (void)env, (void)buf;
  return 0; /* no variables */
}

static u32 neg(u32 err) {
  return (u32) - (int32_t)err;
}

u32 Z_envZ___syscall_fcntl64(struct Z_env_instance_t* e, u32 fd, u32 cmd, u32 va) {
  (void)e, (void)fd, (void)cmd, (void)va;
  return neg(W_EBADF);
}
u32 Z_envZ___syscall_ioctl(struct Z_env_instance_t* e, u32 fd, u32 op, u32 va) {
  (void)e, (void)op, (void)va;
  return neg(fd <= 2 ? W_ENOTTY : W_EBADF);
}
u32 Z_envZ___syscall_openat(struct Z_env_instance_t* e, u32 dirfd, u32 pad, u32 vlaggen, u32 va) {
  (void)e, (void)dirfd, (void)pad, (void)vlaggen, (void)va;
  return neg(W_ENOENT);
}
u32 Z_envZ___syscall_fstat64(struct Z_env_instance_t* e, u32 fd, u32 buf) {
  (void)e, (void)fd, (void)buf;
  return neg(W_EBADF);
}
u32 Z_envZ___syscall_stat64(struct Z_env_instance_t* e, u32 pad, u32 buf) {
  (void)e, (void)pad, (void)buf;
  return neg(W_ENOENT);
}
u32 Z_envZ___syscall_lstat64(struct Z_env_instance_t* e, u32 pad, u32 buf) {
  (void)e, (void)pad, (void)buf;
  return neg(W_ENOENT);
}
u32 Z_envZ___syscall_newfstatat(struct Z_env_instance_t* e, u32 dirfd, u32 pad, u32 buf, u32 vlaggen) {
  (void)e, (void)dirfd, (void)pad, (void)buf, (void)vlaggen;
  return neg(W_ENOENT);
}
u32 Z_envZ___syscall_ftruncate64(struct Z_env_instance_t* e, u32 fd, u64 lengte) {
  (void)e, (void)fd, (void)lengte;
  return neg(W_EBADF);
}
u32 Z_envZ___syscall_getdents64(struct Z_env_instance_t* e, u32 fd, u32 buf, u32 n) {
  (void)e, (void)fd, (void)buf, (void)n;
  return neg(W_EBADF);
}
u32 Z_envZ___syscall_unlinkat(struct Z_env_instance_t* e, u32 dirfd, u32 pad, u32 vlaggen) {
  (void)e, (void)dirfd, (void)pad, (void)vlaggen;
  return neg(W_ENOENT);
}
u32 Z_envZ___syscall_rmdir(struct Z_env_instance_t* e, u32 pad) {
  (void)e, (void)pad;
  return neg(W_ENOENT);
}
u32 Z_envZ__mmap_js(struct Z_env_instance_t* e, u32 len, u32 prot, u32 vlaggen, u32 fd, u64 offset, u32 toegewezen,
                    u32 adres) {
  /* Only file mappings come here; there are no files. */
  (void)e, (void)len, (void)prot, (void)vlaggen, (void)fd, (void)offset, (void)toegewezen, (void)adres;
  return neg(W_EBADF);
}
u32 Z_envZ__munmap_js(struct Z_env_instance_t* e, u32 adres, u32 len, u32 prot, u32 vlaggen, u32 fd, u64 offset) {
  (void)e, (void)adres, (void)len, (void)prot, (void)vlaggen, (void)fd, (void)offset;
  return neg(W_EINVAL);
}

void Z_envZ_emscripten_errn(struct Z_env_instance_t* e, u32 tekst, u32 len) {
  (void)e, (void)tekst, (void)len; /* PDFium's messages are dropped */
}

/* ---- time ---- */

f64 Z_envZ_emscripten_date_now(struct Z_env_instance_t* e) {
  (void)e;
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (f64)t.tv_sec * 1000.0 + (f64)t.tv_nsec / 1e6;
}

void Z_envZ__tzset_js(struct Z_env_instance_t* e, u32 zone, u32 zomer, u32 std_naam, u32 dst_naam) {
  uint8_t* z = bereik(e, zone, 4);
  uint8_t* d = bereik(e, zomer, 4);
  uint8_t* s = bereik(e, std_naam, 4);
  uint8_t* t = bereik(e, dst_naam, 4);
  if (z) memset(z, 0, 4);
  if (d) memset(d, 0, 4);
  if (s) memcpy(s, "UTC", 4);
  if (t) memcpy(t, "UTC", 4);
}

/* struct tm of Emscripten's libc: nine 32-bit fields, then tm_gmtoff
 * (at 36) and tm_zone. */
static void schrijf_tm(struct Z_env_instance_t* e, u64 tijd, u32 tm_addr, uint32_t velden) {
  uint8_t* uit = bereik(e, tm_addr, 4 * (uint64_t)velden);
  if (uit == NULL) return;
  int32_t v[10] = {0};
  time_t t = (time_t)(int64_t)tijd;
  struct tm tm;
  if (gmtime_r(&t, &tm) != NULL) {
    v[0] = tm.tm_sec, v[1] = tm.tm_min, v[2] = tm.tm_hour, v[3] = tm.tm_mday, v[4] = tm.tm_mon;
    v[5] = tm.tm_year, v[6] = tm.tm_wday, v[7] = tm.tm_yday;
  }
  memcpy(uit, v, 4 * (size_t)velden);
}

void Z_envZ__gmtime_js(struct Z_env_instance_t* e, u64 tijd, u32 tm) {
  schrijf_tm(e, tijd, tm, 8);
}
void Z_envZ__localtime_js(struct Z_env_instance_t* e, u64 tijd, u32 tm) {
  schrijf_tm(e, tijd, tm, 10);
}

/* ---- test-only traps ---- */

int kp_lok_val(kp_instantie* k, int soort) {
  switch (soort) {
    case 1: /* PDFium reads through a pointer far outside its memory */
      ROEP(k, (void)Z_pdfiumZ_FPDFBitmap_GetStride(W(k), 0xFFFFFF00u));
      break;
    case 2: /* an indirect call to a function that is not there */
      ROEP(k, (void)Z_envZ_invoke_ii(&k->env, 0xFFFFFFu, 0));
      break;
    case 3: /* the next call is one too deep */
      ROEP(k, {
        wasm_rt_call_stack_depth = WASM_RT_MAX_CALL_STACK_DEPTH;
        (void)Z_pdfiumZ_FPDF_GetLastError(W(k));
      });
      break;
    case 4:
      ROEP(k, Z_envZ__abort_js(&k->env));
      break;
    default:
      return 0;
  }
  return 0;
}
