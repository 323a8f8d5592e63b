#include "proefprinter/proefprinter.h"

#include "proefprinter/antwoord.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kavelo::proefprinter {
namespace {

// A job larger than this is cut off (the rest is read and dropped), so a
// runaway sender cannot take the test's memory.
constexpr std::size_t kMaxOpdracht = 128u << 20;

struct Vraagsoort {
  std::string_view bytes;
  std::string_view naam;
};
// No query is the start of another, so the order of this table does not affect which one bedien
// finds.
constexpr std::array<Vraagsoort, 3> kVragen = {{
    {"~HS", "~HS"},
    {"~HI", "~HI"},
    {"\x1B\x69\x53", "ESC i S"},
}};

// Reads errno, so call it directly after the failed call, before a close can change the value.
kern::Fout sysFout(std::string_view wat) {
  return kern::Foutf("{}: {}", wat, kern::SysteemReden(errno));
}

// A listening socket on 127.0.0.1:poort (0: any).
// A socket bound to 127.0.0.1:poort that does not listen yet: it keeps
// the port while connections to it are refused.
kern::Uitkomst<int> bind(std::uint16_t poort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kern::Mis(sysFout("socket"));
  const int aan = 1;
  // Lets a fixed port be bound again while earlier connections to it still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &aan, sizeof aan);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(poort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    kern::Fout f = sysFout(fmt::format("listen tcp 127.0.0.1:{}", poort));
    close(fd);
    return kern::Mis(f);
  }
  return fd;
}

kern::Uitkomst<int> luister(std::uint16_t poort) {
  auto fd = bind(poort);
  if (!fd) return fd;
  if (listen(*fd, 16) != 0) {
    kern::Fout f = sysFout(fmt::format("listen tcp 127.0.0.1:{}", poort));
    close(*fd);
    return kern::Mis(f);
  }
  return fd;
}

// send may take part of the data, so this goes on with the rest. MSG_NOSIGNAL turns a vanished
// client into a false result instead of a SIGPIPE that would end the process.
bool schrijfAlles(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes data to pad with mode 0600; a test printer's files are best effort.
void schrijfBestand(const std::string& pad, std::string_view data) {
  const int f = open(pad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (f < 0) return;
  while (!data.empty()) {
    const ssize_t w = write(f, data.data(), data.size());
    if (w <= 0) break;
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  close(f);
}

// The PNG files of what a reader found.
kern::Uitkomst<std::vector<std::string>> naarPNG(const printtaal::Gelezen& g) {
  std::vector<std::string> uit;
  for (const raster::Beeld& b : g.Beelden) {
    // One image that cannot be encoded fails the whole set.
    auto png = b.PNG();
    if (!png) return kern::Mis(png.error());
    uit.push_back(std::move(*png));
  }
  return uit;
}

}  // namespace

kern::Uitkomst<std::unique_ptr<Proefprinter>> Proefprinter::Start(Opties opties) {
  if (!opties.Map.empty()) {
    std::error_code fout;
    std::filesystem::create_directories(opties.Map, fout);
    if (fout) return kern::Mis(kern::Foutf("mkdir {}: {}", opties.Map, fout.message()));
  }
  auto fd = luister(opties.Poort);
  if (!fd) return kern::Mis(fd.error());
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // Asks for the port actually bound, since with Poort 0 the kernel picks one.
  getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
  // Nobody reads stop, so once written it stays readable and wakes every thread that polls it. wek
  // is read to reset it, and is non-blocking so that the accept thread cannot hang on that read.
  const int stop = eventfd(0, EFD_CLOEXEC);
  const int wek = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0 || wek < 0) {
    kern::Fout f = sysFout("eventfd");
    for (int x : {*fd, stop, wek}) {
      if (x >= 0) close(x);
    }
    return kern::Mis(f);
  }
  // Written as a negated >= so that NaN is refused as well; a plain < 0 would let it through.
  if (!(opties.LabelsPerSeconde >= 0) || opties.LabelsPerSeconde > 1000) {
    for (int x : {*fd, stop, wek}) close(x);
    return kern::Mis(kern::Foutf("{} labels per seconde kan niet", opties.LabelsPerSeconde));
  }
  // From here the object owns the three descriptors and its destructor closes them; the failure
  // paths above close them by hand.
  std::unique_ptr<Proefprinter> p(new Proefprinter(*fd, ntohs(a.sin_port), std::move(opties), stop, wek));
  // The threads use a bare pointer to the object, so they start after construction is complete,
  // and the destructor waits for them before any member goes.
  p->taken_.Start([q = p.get()] { q->neemAan(); });
  if (p->opties_.LabelsPerSeconde > 0) p->taken_.Start([q = p.get()] { q->druk(); });
  return p;
}

Proefprinter::Proefprinter(int luister, std::uint16_t poort, Opties opties, int stop, int wek)
    : poort_(poort), opties_(std::move(opties)), stop_(stop), wek_(wek), luister_(luister) {}

// Two signals are needed: stop_ wakes the threads in poll, stoppen_ the one in druk. The
// descriptors are closed after the wait, when no thread can still use them; luister_ and houd_
// belong to the accept thread until then.
Proefprinter::~Proefprinter() {
  const std::uint64_t een = 1;
  [[maybe_unused]] ssize_t n = write(stop_, &een, sizeof een);
  {
    kern::OpSlot vast(mu_);
    stoppen_ = true;
    veranderd_.SeinAlle();
  }
  taken_.Wacht();
  if (luister_ >= 0) close(luister_);
  if (houd_ >= 0) close(houd_);
  close(stop_);
  close(wek_);
}

std::string Proefprinter::Adres() const {
  return fmt::format("127.0.0.1:{}", poort_);
}

// Returns once the accept thread has applied the new state, so a caller that sets Weigeren can
// count on it right away. Each call takes a generation number and waits until toegepast_ reaches
// it; one pass that applies generation 6 also releases the caller waiting for 5.
kern::Fout Proefprinter::ZetStaat(Staat staat) {
  kern::OpSlot vast(mu_);
  staat_ = std::move(staat);
  veranderd_.SeinAlle();  // the printing goes on, or stops, at once
  const std::uint64_t generatie = ++gevraagd_;
  const std::uint64_t een = 1;
  [[maybe_unused]] ssize_t n = write(wek_, &een, sizeof een);
  veranderd_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return toegepast_ >= generatie; });
  return toepasFout_;
}

Staat Proefprinter::HuidigeStaat() const {
  kern::OpSlot vast(mu_);
  return staat_;
}

std::vector<std::string> Proefprinter::Opdrachten() const {
  kern::OpSlot vast(mu_);
  return opdrachten_;
}

std::vector<std::string> Proefprinter::Vragen() const {
  kern::OpSlot vast(mu_);
  return vragen_;
}

std::size_t Proefprinter::Verbindingen() const {
  kern::OpSlot vast(mu_);
  return verbindingen_;
}

Voortgang Proefprinter::Voortgang() const {
  kern::OpSlot vast(mu_);
  return voortgang();
}

// The caller holds mu_. The front of the queue is the job being printed and is not counted as
// waiting: a queue of {3, 1, 2} gives Labels 3 and Formaten 2.
proefprinter::Voortgang Proefprinter::voortgang() const {
  proefprinter::Voortgang v;
  v.Gedrukt = gedrukt_;
  if (!rij_.empty()) {
    v.Formaten = static_cast<std::int64_t>(rij_.size()) - 1;
    v.Labels = rij_.front();
  }
  return v;
}

bool Proefprinter::houdtTegen() const {
  return staat_.KopOpen || staat_.PapierOp || staat_.Pauze;
}

// The labels are counted before mu_ is taken, so that reading a large job does not hold up the
// other threads. Without a print rate they count as printed at once, even in a state that would
// hold druk back.
void Proefprinter::drukAf(const std::string& opdracht) {
  const std::vector<std::int64_t> labels = Labels(opdracht);
  kern::OpSlot vast(mu_);
  if (opties_.LabelsPerSeconde > 0) {
    rij_.insert(rij_.end(), labels.begin(), labels.end());
  } else {
    for (std::int64_t n : labels) gedrukt_ += n;
  }
  veranderd_.SeinAlle();
}

void Proefprinter::druk() {
  // The time one label takes: at 4 labels per second, 250 ms.
  const auto stap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / opties_.LabelsPerSeconde));
  kern::OpSlot vast(mu_);
  for (;;) {
    veranderd_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return stoppen_ || (!rij_.empty() && !houdtTegen()); });
    // This wait ends early for a stop alone; other signals on veranderd_ do not shorten the
    // label's time.
    if (stoppen_) return;
    // A label takes its time; a state that holds the printer meanwhile
    // (the head opened) keeps it in.
    veranderd_.WachtTot(vast, std::chrono::steady_clock::now() + stap, [&]() KERN_VEREIST(mu_) { return stoppen_; });
    if (stoppen_) return;
    // The wait released mu_, so the state may have changed. A label held back here is not counted
    // and takes its full time again later.
    if (rij_.empty() || houdtTegen()) continue;
    ++gedrukt_;
    // A queue of {2, 1} becomes {1, 1} after one label and {1} after the next.
    if (--rij_.front() <= 0) rij_.pop_front();
    // With PapierOpNa at 3 the third label sets PapierOp, and the next round waits until ZetStaat
    // clears it. The counter is removed once it has run out.
    if (staat_.PapierOpNa && --*staat_.PapierOpNa <= 0) {
      staat_.PapierOp = true;
      staat_.PapierOpNa.reset();
    }
    veranderd_.SeinAlle();
  }
}

kern::Uitkomst<std::int64_t> Proefprinter::WachtOpGedrukt(const kern::Context& ctx, std::int64_t n) {
  std::atomic<bool> einde{false};
  // Taking and releasing mu_ between the flag and the signal prevents a lost wake-up: the waiter
  // either has yet to check einde, or is already waiting and gets the signal.
  kern::Haak haak = ctx.BijEinde([&] {
    einde = true;
    { kern::OpSlot vast(mu_); }
    veranderd_.SeinAlle();
  });
  kern::OpSlot vast(mu_);
  veranderd_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return gedrukt_ >= n || einde; });
  // Reaching n counts as success even when the context ended at the same moment.
  if (gedrukt_ >= n) return gedrukt_;
  return kern::Mis(
      kern::Fout::Wikkel(fmt::format("{} labels kwamen er niet uit ({} wel)", n, gedrukt_), ctx.Oorzaak()));
}

kern::Uitkomst<std::string> Proefprinter::WachtOpOpdracht(const kern::Context& ctx, std::size_t n) {
  if (n == 0) return kern::Mis(kern::Fout::Nieuw("opdrachten tellen vanaf 1"));
  // The hook only sets a flag and wakes the waiter: the context's state is
  // never asked while mu_ is held, since ending it runs hooks that take mu_.
  std::atomic<bool> einde{false};
  kern::Haak haak = ctx.BijEinde([&] {
    einde = true;
    { kern::OpSlot vast(mu_); }
    veranderd_.SeinAlle();
  });
  // Copied out so that the error below, which asks the context for its cause, is built after mu_
  // is released.
  std::size_t binnen = 0;
  {
    kern::OpSlot vast(mu_);
    veranderd_.Wacht(vast, [&]() KERN_VEREIST(mu_) { return opdrachten_.size() >= n || einde; });
    if (opdrachten_.size() >= n) return opdrachten_[n - 1];
    binnen = opdrachten_.size();
  }
  return kern::Mis(
      kern::Fout::Wikkel(fmt::format("opdracht {} kwam niet binnen ({} ontvangen)", n, binnen), ctx.Oorzaak()));
}

// While the printer runs, this thread alone changes luister_ and houd_. It waits for a stop, a new
// state or a connection, and looks at them in that order.
void Proefprinter::neemAan() {
  for (;;) {
    pollfd p[3] = {{stop_, POLLIN, 0}, {wek_, POLLIN, 0}, {luister_, POLLIN, 0}};
    // Without a listener the third entry is left out of the poll.
    const int n = poll(p, luister_ >= 0 ? 3 : 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p[0].revents & POLLIN)) return;

    if (p[1].revents & POLLIN) {
      std::uint64_t tel = 0;
      // The read sets the counter back to zero, so several calls of ZetStaat may share one pass.
      // It comes before gevraagd_ is read: a call made after that leaves wek_ readable and gets a
      // pass of its own.
      [[maybe_unused]] ssize_t r = read(wek_, &tel, sizeof tel);
      bool weigeren = false;
      std::uint64_t generatie = 0;
      {
        // State and generation are taken under one lock, so the number reported as applied covers
        // the state acted upon.
        kern::OpSlot vast(mu_);
        weigeren = staat_.Weigeren;
        generatie = gevraagd_;
      }
      // The listener belongs to this thread; no lock is needed to change it.
      kern::Fout fout;
      // While it refuses, a socket that is bound but does not listen keeps
      // the port, so that no other program takes it in the meantime.
      if (weigeren && luister_ >= 0) {
        close(luister_);
        luister_ = -1;
        if (auto fd = bind(poort_)) houd_ = *fd;
      } else if (!weigeren && luister_ < 0) {
        if (houd_ >= 0 && listen(houd_, 16) == 0) {
          // The exchange hands the kept socket over, so that the close below does not shut the new
          // listener.
          luister_ = std::exchange(houd_, -1);
        } else if (auto fd = luister(poort_)) {
          luister_ = *fd;
        } else {
          fout = fd.error();
        }
        if (houd_ >= 0) close(std::exchange(houd_, -1));
      }
      kern::OpSlot vast(mu_);
      // The outcome is stored together with the generation, so a caller that wakes in ZetStaat
      // finds the error of a pass that covered its state.
      toepasFout_ = fout;
      toegepast_ = generatie;
      veranderd_.SeinAlle();
      // Polls afresh, because the result for the listener in p may concern a socket that was just
      // closed.
      continue;
    }

    if (luister_ >= 0 && (p[2].revents & POLLIN)) {
      const int fd = accept4(luister_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::uint64_t volgnummer = 0;
      {
        kern::OpSlot vast(mu_);
        // The number is entered in open_ before the thread starts. Otherwise a later connection
        // could finish first and have its job filed ahead of this one.
        volgnummer = verbindingen_++;
        open_.insert(volgnummer);
      }
      taken_.Start([this, fd, volgnummer] { bedien(fd, volgnummer); });
    }
  }
}

// The query is recorded even if the printer keeps silent. Zwijgen goes before a fixed Antwoord,
// and that before the answer built from the state. An empty result means that nothing is sent,
// while the connection stays open.
std::optional<std::string> Proefprinter::antwoord(std::string_view vraag) {
  kern::OpSlot vast(mu_);
  vragen_.emplace_back(vraag);
  if (staat_.Zwijgen) return std::nullopt;
  if (staat_.Antwoord) return *staat_.Antwoord;
  if (vraag == "~HS") return ZebraStatus(staat_, voortgang());
  if (vraag == "~HI") return ZebraIdentiteit(staat_);
  return BrotherStatus(staat_, voortgang());
}

void Proefprinter::bedien(int fd, std::uint64_t volgnummer) {
  std::string begin;     // bytes that may still be (the start of) a query
  std::string opdracht;  // everything after the queries
  bool vragen = true;    // still at the queries at the start
  bool dicht = false;    // the printer ended the connection itself
  // Read once, so a later ZetStaat does not change where this connection is cut; the other
  // settings are looked up when they are needed.
  const std::optional<std::size_t> resetNa = HuidigeStaat().ResetNa;
  std::size_t gelezen = 0;  // bytes that came in on this connection
  char buf[64 * 1024];
  for (;;) {
    // Bytes of queries count towards the limit, but the reset waits until job data has begun.
    if (resetNa && !vragen && gelezen >= *resetNa) {
      // A hard close: the client's next read or write meets a reset.
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    const int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p[1].revents & POLLIN)) break;
    // Limits the read so that the cut falls exactly on the limit: with ResetNa 100000, a first
    // read of 65536 bytes leaves at most 34464 for the next.
    const std::size_t max = resetNa && gelezen < *resetNa ? std::min(sizeof buf, *resetNa - gelezen) : sizeof buf;
    const ssize_t r = recv(fd, buf, max, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    gelezen += static_cast<std::size_t>(r);
    std::string_view data(buf, static_cast<std::size_t>(r));
    if (!vragen) {
      // Appends what still fits under kMaxOpdracht; the inner min keeps the subtraction from going
      // below zero. Reading goes on after that, so the sender is not blocked.
      opdracht.append(data.substr(0, std::min(data.size(), kMaxOpdracht - std::min(kMaxOpdracht, opdracht.size()))));
      continue;
    }
    begin.append(data);
    // One read may hold several queries, or part of one: "~H" waits here until the "S" arrives.
    while (vragen && !begin.empty()) {
      bool voorvoegsel = false;
      const Vraagsoort* gevonden = nullptr;
      for (const Vraagsoort& v : kVragen) {
        if (begin.starts_with(v.bytes)) gevonden = &v;
        if (begin.size() < v.bytes.size() && v.bytes.starts_with(begin)) voorvoegsel = true;
      }
      if (gevonden) {
        begin.erase(0, gevonden->bytes.size());
        std::optional<std::string> a = antwoord(gevonden->naam);
        if (const auto bedenk = HuidigeStaat().Bedenktijd; a && bedenk.count() > 0) {
          // Thinking ends early when the printer stops.
          pollfd s{stop_, POLLIN, 0};
          static_cast<void>(poll(&s, 1, static_cast<int>(bedenk.count())));
        }
        // A fixed Antwoord is sent once and then ends the connection, as does a failed send.
        if (a && (!schrijfAlles(fd, *a) || HuidigeStaat().Antwoord)) {
          dicht = true;
          break;
        }
      } else if (voorvoegsel) {
        break;  // wait for the rest of the query
      } else {
        // The first bytes that cannot be a query end this phase for good: "~HSabc" is answered and
        // leaves the job "abc", and a later "~HS" is part of the job.
        vragen = false;
        opdracht = std::move(begin);
        begin.clear();
        if (opdracht.size() > kMaxOpdracht) opdracht.resize(kMaxOpdracht);
      }
    }
    if (dicht) break;
  }
  // A query cut off by the end of the connection is data too.
  if (vragen) opdracht = std::move(begin);
  // In line to print before the connection ends: a status question that
  // follows the hand-over sees the job.
  if (!opdracht.empty()) {
    drukAf(opdracht);
    const Staat s = HuidigeStaat();
    // The completion message is sent only without a print rate, where drukAf has already counted
    // all labels as printed.
    if (s.MeldKlaar && !dicht && opties_.LabelsPerSeconde == 0) {
      schrijfAlles(fd, BrotherStatus(s, {}, 0x01));
    }
  }
  close(fd);
  // Called for an empty job too, since the number has to leave open_ or it would hold back the
  // jobs of later connections.
  rondAf(volgnummer, std::move(opdracht));
}

// Files jobs in the order in which their connections were accepted, not in which they ended. If
// connection 1 ends while 0 is open, its job waits in klaar_; when 0 ends, both are filed, 0
// first. bewaarMu_ is taken before mu_ and held throughout, so that two threads cannot file at
// once and mix up that order.
void Proefprinter::rondAf(std::uint64_t volgnummer, std::string opdracht) {
  kern::OpSlot eenTegelijk(bewaarMu_);
  std::vector<std::string> rijp;
  {
    kern::OpSlot vast(mu_);
    open_.erase(volgnummer);
    klaar_.emplace(volgnummer, std::move(opdracht));
    while (!klaar_.empty() && (open_.empty() || klaar_.begin()->first < *open_.begin())) {
      rijp.push_back(std::move(klaar_.begin()->second));
      klaar_.erase(klaar_.begin());
    }
  }
  for (std::string& o : rijp) {
    // A connection that carried nothing but queries leaves no job and takes no number.
    if (!o.empty()) bewaar(std::move(o));
  }
}

// Relies on the caller holding bewaarMu_: the number is taken under mu_ but used after its
// release, and stays right because no other job can be added meanwhile.
void Proefprinter::bewaar(std::string opdracht) {
  std::size_t nummer = 0;
  {
    kern::OpSlot vast(mu_);
    nummer = opdrachten_.size() + 1;
  }
  // The files are written before the job is listed, so that a test that
  // waited for it finds them.
  if (!opties_.Map.empty()) {
    const std::filesystem::path map(opties_.Map);
    // Job 7 gives opdracht-0007.bin, and with a Taal also opdracht-0007-1.png and so on, or
    // opdracht-0007.fout.txt if it could not be read. The job is listed in either case.
    const std::string stam = fmt::format("opdracht-{:04d}", nummer);
    schrijfBestand((map / (stam + ".bin")).string(), opdracht);
    if (!opties_.Taal.empty()) {
      auto gelezen = printtaal::Lees(opties_.Taal, opdracht);
      auto pngs = gelezen ? naarPNG(*gelezen) : kern::Uitkomst<std::vector<std::string>>(kern::Mis(gelezen.error()));
      if (pngs) {
        for (std::size_t i = 0; i < pngs->size(); ++i) {
          schrijfBestand((map / fmt::format("{}-{}.png", stam, i + 1)).string(), (*pngs)[i]);
        }
      } else {
        schrijfBestand((map / (stam + ".fout.txt")).string(), pngs.error().Tekst() + "\n");
      }
    }
  }
  kern::OpSlot vast(mu_);
  opdrachten_.push_back(std::move(opdracht));
  veranderd_.SeinAlle();
}

// Jobs count from 1. The job is copied under mu_ and read after its release, so a slow read does
// not stall the printer.
kern::Uitkomst<printtaal::Gelezen> Proefprinter::Beelden(std::string_view taal, std::size_t n) const {
  std::string opdracht;
  {
    kern::OpSlot vast(mu_);
    if (n == 0 || n > opdrachten_.size()) {
      return kern::Mis(kern::Foutf("opdracht {} is er niet ({} ontvangen)", n, opdrachten_.size()));
    }
    opdracht = opdrachten_[n - 1];
  }
  return printtaal::Lees(taal, opdracht);
}

kern::Uitkomst<std::vector<std::string>> Proefprinter::PNGs(std::string_view taal, std::size_t n) const {
  auto gelezen = Beelden(taal, n);
  if (!gelezen) return kern::Mis(gelezen.error());
  return naarPNG(*gelezen);
}

}  // namespace kavelo::proefprinter
