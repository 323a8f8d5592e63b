/*
 * Runs the real program as a child process, stands in for a print system without queues, writes
 * test settings, drives the window server over HTTP and draws the demo documents. In a typical run
 * the address of the print service goes through Afgeschermd into the environment for Kind::Start,
 * WachtOpVenster polls until the child's window answers, and Opdracht then uses the port and token
 * found there. The print service has to outlive the child that was given its address. Most
 * failures travel back as a kern::Fout, usually inside a kern::Uitkomst.
 */
#include "demo/opstelling.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <httplib.h>

#include "instelling/map.h"
#include "ipp/ipp.h"
#include "kern/bestand.h"
#include "kern/taken.h"
#include "pdf/pdf.h"
#include "raster/beeld.h"

extern char** environ;

namespace kavelo::demo {

namespace {

using namespace std::chrono_literals;
using Klok = std::chrono::steady_clock;

// The environment of a child: ours with the changes applied.
std::vector<std::string> OmgevingMet(const std::vector<std::string>& wijzigingen) {
  // Keyed by name, so each variable ends up in the result once and a later change replaces an
  // earlier one.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view s = *e;
    auto is = s.find('=');
    if (is == std::string_view::npos) continue;
    env[std::string(s.substr(0, is))] = std::string(s.substr(is + 1));
  }
  for (const std::string& w : wijzigingen) {
    // Splits at the first '=', so "A=b=c" sets A to "b=c". "A=" sets an empty value, while a bare
    // "A" removes the variable.
    auto is = w.find('=');
    if (is == std::string::npos) {
      env.erase(w);
    } else {
      env[w.substr(0, is)] = w.substr(is + 1);
    }
  }
  std::vector<std::string> uit;
  for (const auto& [k, w] : env) uit.push_back(k + "=" + w);
  return uit;
}

}  // namespace

// Forks and executes argv[0], and returns only once it is known whether the exec worked. A missing
// program is therefore an error here, not a child that dies a moment later.
kern::Uitkomst<std::unique_ptr<Kind>> Kind::Start(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& omgeving,
                                                  const std::string& logbestand) {
  if (argv.empty()) return kern::Mis(kern::Fout::Nieuw("geen programma om te starten"));
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::vector<std::string> env = OmgevingMet(omgeving);
  // These arrays hold pointers into the strings of argv and env, so neither may change or go away
  // before execve. Both need a closing null pointer, as execve gets no length.
  std::vector<char*> argp, envp;
  for (const auto& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Append mode lets standard output and standard error share the log without overwriting each
  // other. Close-on-exec applies to this descriptor; the copies that dup2 makes in the child stay
  // open.
  int log = ::open(logbestand.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return kern::Mis(kern::SysteemFout("openen", logbestand, errno));
  int leeg = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (leeg < 0) {
    ::close(log);
    return kern::Mis(kern::SysteemFout("openen", "/dev/null", errno));
  }
  // A pipe that closes on exec tells the parent whether exec worked.
  int meld[2];
  if (::pipe2(meld, O_CLOEXEC) != 0) {
    // Kept at once, because the close calls below may change errno.
    int e = errno;
    ::close(log);
    ::close(leeg);
    return kern::Mis(kern::SysteemFout("een pijp maken", "", e));
  }
  // Read before fork so that the child can compare it with its own parent. A parent that died
  // before prctl took effect would send no death signal, and the comparison catches that case.
  const pid_t ouder = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(log);
    ::close(leeg);
    ::close(meld[0]);
    ::close(meld[1]);
    return kern::Mis(kern::SysteemFout("starten", argv[0], e));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != ouder) ::_exit(127);  // the parent is already gone
    // A blocked signal mask and ignored signals both survive exec. Without this reset the program
    // could start deaf to the SIGTERM that Stop relies on.
    sigset_t niets;
    sigemptyset(&niets);
    ::sigprocmask(SIG_SETMASK, &niets, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) ::signal(s, SIG_DFL);
    ::dup2(leeg, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execve(argp[0], argp.data(), envp.data());
    // Reached only when execve failed. The errno goes through the pipe to the parent, which turns
    // it into the error message.
    int e = errno;
    [[maybe_unused]] ssize_t n = ::write(meld[1], &e, sizeof(e));
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so that the group exists before we signal it
  ::close(log);
  ::close(leeg);
  ::close(meld[1]);
  int e = 0;
  ssize_t n;
  // A successful exec closes the child's write end and read returns 0; a failed one delivers a
  // whole int. The parent must have closed its own write end first, or the end of the pipe would
  // never come.
  do {
    n = ::read(meld[0], &e, sizeof(e));
  } while (n < 0 && errno == EINTR);
  ::close(meld[0]);
  std::unique_ptr<Kind> kind(new Kind(pid));
  if (n == static_cast<ssize_t>(sizeof(e))) {
    // The child is already exiting by itself; this reaps it so that no zombie stays behind.
    kind->Stop(0ms);
    return kern::Mis(kern::SysteemFout("starten", argv[0], e));
  }
  return kind;
}

// Uses the default wait, so destroying a Kind whose process ignores SIGTERM can block for about
// ten seconds.
Kind::~Kind() {
  Stop();
}

// Polls without blocking and reaps the child when it has ended. After that klaar_ stops further
// waitpid calls, since the system may give the pid to another process.
bool Kind::Leeft() {
  if (klaar_) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  klaar_ = true;
  // An exit code is kept as it is; death by a signal becomes 128 plus its number, so SIGTERM (15)
  // gives 143. When waitpid itself fails the status is -1.
  status_ = r == pid_ ? (WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)) : -1;
  return false;
}

void Kind::ruimGroepOp() {
  // The group outlives its leader when the child left children behind.
  if (::kill(-pid_, 0) == 0) ::kill(-pid_, SIGKILL);
}

int Kind::Stop(std::chrono::milliseconds wacht) {
  // Also the path of a repeated call: the leader is gone, its stored status is returned, and only
  // leftovers of the group are cleared.
  if (!Leeft()) {
    ruimGroepOp();
    return status_;
  }
  ::kill(-pid_, SIGTERM);
  // The loop looks every 10 ms, so a quick exit does not cost the full wait. With wacht at 0 a
  // child that is still running goes almost straight to SIGKILL.
  const auto tot = Klok::now() + wacht;
  while (Leeft() && Klok::now() < tot) std::this_thread::sleep_for(10ms);
  if (Leeft()) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st = 0;
    // This wait may block, because SIGKILL cannot be caught or ignored. Only an interruption by a
    // signal repeats it.
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    klaar_ = true;
    status_ = 128 + SIGKILL;
  }
  ruimGroepOp();
  return status_;
}

struct LegePrintdienst::Binnen {
  httplib::Server http;
  int poort = 0;
  kern::Taken taken;  // last: joined before the server goes
};

LegePrintdienst::LegePrintdienst(std::unique_ptr<Binnen> b) : b_(std::move(b)) {}

// The task sits in listen_after_bind until the server is stopped, so stop has to come before the
// wait or the wait would not end.
LegePrintdienst::~LegePrintdienst() {
  b_->http.stop();
  b_->taken.Wacht();
}

kern::Uitkomst<std::unique_ptr<LegePrintdienst>> LegePrintdienst::Start() {
  auto b = std::make_unique<Binnen>();
  b->http.set_payload_max_length(1 << 20);
  // The pattern matches every path, so it does not matter which queue or resource the client asks
  // for. A body that is not IPP gets HTTP 400.
  b->http.Post(".*", [](const httplib::Request& q, httplib::Response& r) {
    auto verzoek = ipp::Decodeer(q.body);
    if (!verzoek) {
      r.status = 400;
      return;
    }
    // Requests and responses share one header layout in IPP, with the status in the place of the
    // operation, so the request builder serves here too. Version and request id are copied from
    // the question so that the client can match the answer.
    ipp::Bericht antwoord = ipp::Verzoek(0x0406);  // client-error-not-found
    antwoord.Versie = verzoek->Versie;
    antwoord.Onderversie = verzoek->Onderversie;
    antwoord.ID = verzoek->ID;
    auto bytes = ipp::Codeer(antwoord);
    if (!bytes) {
      r.status = 500;
      return;
    }
    r.status = 200;
    r.set_content(*bytes, "application/ipp");
  });
  // Binding happens here, before the task starts, so that the port is known to Adres and a failure
  // can still be returned.
  b->poort = b->http.bind_to_any_port("127.0.0.1");
  if (b->poort <= 0) return kern::Mis(kern::Fout::Nieuw("de lege printdienst kan niet luisteren op 127.0.0.1"));
  // The task captures the bare pointer because b is moved from below; the Binnen object itself
  // stays at the same place on the heap.
  Binnen* binnen = b.get();
  b->taken.Start([binnen] { binnen->http.listen_after_bind(); });
  return std::unique_ptr<LegePrintdienst>(new LegePrintdienst(std::move(b)));
}

std::string LegePrintdienst::Adres() const {
  return "127.0.0.1:" + std::to_string(b_->poort);
}

std::vector<std::string> Afgeschermd(const std::string& wortel, const LegePrintdienst& printdienst) {
  return {"CUPS_SERVER=" + printdienst.Adres(), "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + wortel + "/geen-systeembus"};
}

instelling::Rechtstreeks Labelprinter(const std::string& adres) {
  return {.Adres = "socket://" + adres,
          .Naam = "Labelprinter (proef)",
          .Taal = "zpl",
          .Soort = "label",
          .Model = "Zebra ZD421",
          .BreedteMM = 102,
          .HoogteMM = 152,
          .DPI = 203};
}

// HoogteMM is not set and keeps its default, unlike for the label printer, which has a fixed label
// height.
instelling::Rechtstreeks Bonprinter(const std::string& adres) {
  return {.Adres = "socket://" + adres,
          .Naam = "Bonprinter (proef)",
          .Taal = "escpos",
          .Soort = "bon",
          .Model = "ESC/POS 80 mm",
          .BreedteMM = 80,
          .DPI = 203};
}

kern::Fout ZetPrinters(const std::string& map, const std::vector<instelling::Rechtstreeks>& printers) {
  instelling::Map m{.Pad = map, .Proef = true, .SleutelInBestand = true};
  if (kern::Fout f = m.Maak()) return f;
  instelling::Instellingen inst;
  inst.ComputerNaam = "Demo-computer";
  inst.Rechtstreeks = printers;
  return m.Bewaar(inst);
}

std::string Venster::Adres() const {
  return "http://127.0.0.1:" + std::to_string(poort) + "/t/" + teken + "/";
}

// The child is checked first in each round, so an early death is reported as such and not as a
// timeout. The deadline comes after an attempt: even a max of 0 gives one try, and the HTTP
// timeouts can stretch the wait a little past max.
kern::Uitkomst<Venster> WachtOpVenster(const std::string& map, std::chrono::milliseconds max, Kind& kind) {
  const instelling::Map m{.Pad = map, .Proef = true, .SleutelInBestand = true};
  const auto tot = Klok::now() + max;
  for (;;) {
    if (!kind.Leeft()) return kern::Mis(kern::Fout::Nieuw("de kavelo stopte voordat zijn venster er was"));
    auto teken = kern::LeesBestand(m.Bestand("venster-teken"), 4096);
    auto inst = m.Laad();
    // Missing or half-written files just mean another round. The request below is the real test:
    // files left by an earlier run can hold an old port or token, and only a 200 shows that they
    // work.
    if (teken && !teken->empty() && inst && inst->Poort > 0) {
      Venster v{inst->Poort, *teken};
      while (!v.teken.empty() && (v.teken.back() == '\n' || v.teken.back() == '\r')) v.teken.pop_back();
      httplib::Client c("127.0.0.1", v.poort);
      c.set_connection_timeout(1s);
      c.set_read_timeout(1s);
      if (auto r = c.Get("/t/" + v.teken + "/api/stand"); r && r->status == 200) return v;
    }
    if (Klok::now() >= tot) return kern::Mis(kern::Fout::Nieuw("het venster van de kavelo kwam niet op tijd"));
    std::this_thread::sleep_for(20ms);
  }
}

kern::Uitkomst<kern::Json> Opdracht(const Venster& v, const std::string& naam, const kern::Json& velden,
                                    std::chrono::seconds limiet) {
  httplib::Client c("127.0.0.1", v.poort);
  c.set_connection_timeout(2s);
  // limiet bounds the wait for data from the server; connecting has its own limit of two seconds.
  c.set_read_timeout(limiet);
  const std::string herkomst = "http://127.0.0.1:" + std::to_string(v.poort);
  httplib::Headers kop{{"Origin", herkomst},       {"Referer", v.Adres()},      {"Sec-Fetch-Site", "same-origin"},
                       {"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}, {"Accept", "*/*"}};
  auto r = c.Post("/t/" + v.teken + "/api/" + naam, kop, velden.dump(), "application/json");
  if (!r) return kern::Mis(kern::Foutf("de opdracht {} kwam niet aan: {}", naam, httplib::to_string(r.error())));
  auto j = kern::LeesJson(r->body);
  // An answer that is not a JSON object is an error even with status 200, so callers can look up
  // keys in the result directly.
  if (!j || !j->is_object()) return kern::Mis(kern::Foutf("de opdracht {} gaf {}: {}", naam, r->status, r->body));
  if (r->status != 200) {
    std::string zin = j->contains("fout") && (*j)["fout"].is_string() ? (*j)["fout"].get<std::string>() : r->body;
    return kern::Mis(kern::Foutf("de opdracht {} gaf {}: {}", naam, r->status, zin));
  }
  return *j;
}

kern::Uitkomst<std::string> Verzendlabel(const std::string& zending) {
  // PDF sizes are in points, 72 to the inch, so 4 × 6 inch is 288 × 432. Heights count from the
  // bottom edge: the sender at 396 is at the top. The frame leaves 8 points on each side, which is
  // why the lines run from 8 to 280.
  pdf::Pagina p(288, 432);  // 4 × 6 inch
  p.Rechthoek(8, 8, 272, 416, 2);
  p.Tekst(true, "Proefwinkel", 20, 396, 18);
  p.Tekst(false, "Kerkstraat 1, 3511 AB Utrecht", 20, 380, 10);
  p.Lijn(8, 368, 280, 368, 1.5);
  p.Tekst(false, "Aan:", 20, 346, 10);
  p.Tekst(true, "J. de Vries", 20, 326, 16);
  p.Tekst(false, "Dorpsweg 12", 20, 308, 14);
  p.Tekst(false, "9711 CD Groningen", 20, 290, 14);
  p.Tekst(true, "NL", 240, 290, 20);
  p.Lijn(8, 276, 280, 276, 1.5);
  p.Tekst(false, "Zending", 20, 256, 10);
  p.Tekst(true, zending, 20, 236, 16);
  if (auto breed = p.Streepjescode(zending, 24, 140, 1.5, 80); !breed) return kern::Mis(breed.error());
  p.Tekst(false, zending, 24, 126, 10);
  p.Lijn(8, 110, 280, 110, 1.5);
  p.Tekst(false, "Gewicht 1,2 kg  -  1 van 1", 20, 88, 12);
  p.Tekst(false, "Gemaakt door de kavelo-demo", 20, 24, 8);
  return pdf::Bestand({p});
}

std::string Bon(const std::string& nummer) {
  // 80 mm in points: 80 × 72 / 25.4 is about 226.8.
  const double breed = 80.0 * 72.0 / 25.4;
  pdf::Pagina p(breed, 340);
  double y = 310;
  // A line of text, with an amount right-aligned in the last column.
  auto regel = [&](bool vet, const std::string& tekst, const std::string& bedrag = "", double grootte = 10) {
    p.Tekst(vet, tekst, 12, y, grootte);
    if (!bedrag.empty())
      p.Tekst(vet, bedrag, breed - 12 - 0.55 * grootte * static_cast<double>(bedrag.size()), y, grootte);
    y -= grootte + 6;
  };
  auto streep = [&] {
    p.Lijn(12, y + 8, breed - 12, y + 8, 1);
    y -= 6;
  };
  regel(true, "Proefwinkel", "", 16);
  regel(false, "Kerkstraat 1, Utrecht");
  regel(false, "Bon " + nummer);
  streep();
  regel(false, "2 x Koffiebonen 500 g", "17,90");
  regel(false, "1 x Melkopschuimer", "24,95");
  regel(false, "1 x Verzending", "4,95");
  streep();
  regel(true, "Totaal", "47,80", 12);
  regel(false, "Betaald met pin");
  y -= 10;
  regel(false, "Bedankt en tot ziens!");
  return pdf::Bestand({p});
}

kern::Uitkomst<std::string> Sticker() {
  constexpr std::int64_t n = 812;
  raster::Beeld b(n, n);
  // Fills a rectangle of dots; x1 and y1 are just outside it, so vlak(0, 0, n, 24) covers rows 0
  // to 23.
  auto vlak = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) b.Zet(x, y);
    }
  };
  // A thick frame and two arrows pointing up: "this side up".
  vlak(0, 0, n, 24);
  vlak(0, n - 24, n, n);
  vlak(0, 0, 24, n);
  vlak(n - 24, 0, n, n);
  for (std::int64_t midden : {n / 3, 2 * n / 3}) {
    const std::int64_t top = 140, voet = 380, schacht = 60;
    for (std::int64_t y = top; y < voet; ++y) {
      // The head widens linearly from a single dot at row 140. At row 260 half is 120 × 110 / 240
      // = 55, a strip of 111 dots; the last row, 379, has 219.
      const std::int64_t half = (y - top) * 110 / (voet - top);
      vlak(midden - half, y, midden + half + 1, y + 1);
    }
    vlak(midden - schacht / 2, voet, midden + schacht / 2, 640);
  }
  vlak(120, 690, n - 120, 730);
  return b.PNG();
}

}  // namespace kavelo::demo
