#include "kern/proces.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/taken.h"
#include "proefhulp/groep.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"

namespace kavelo::kern {
namespace {

using namespace std::chrono_literals;

// An extra variable that the parent has too replaces the parent's value,
// and the last of several extra values wins: the child has one entry of
// the name. (printenv reads it with getenv, which takes the first entry;
// env shows every entry. A shell would hide the fault: it keeps the last.)
TEST(Proces, OmgevingVervangtDieVanDeOuder) {
  ASSERT_EQ(::setenv("KV_OUDER", "van de ouder", 1), 0);
  Aanroep op{.argv = {"printenv", "KV_OUDER"}};
  op.omgeving = {"KV_OUDER=eerste", "KV_NIEUW=x", "KV_OUDER=van het kind"};
  const Afloop gelezen = Voer(Context::Achtergrond(), op);
  op.argv = {"env"};
  const Afloop alles = Voer(Context::Achtergrond(), op);
  ::unsetenv("KV_OUDER");
  EXPECT_EQ(gelezen.uit, "van het kind\n");
  std::vector<std::string> regels;
  for (std::size_t b = 0, e; b < alles.uit.size(); b = e + 1) {
    e = alles.uit.find('\n', b);
    if (e == std::string::npos) e = alles.uit.size();
    const std::string regel = alles.uit.substr(b, e - b);
    if (regel.starts_with("KV_")) regels.push_back(regel);
  }
  EXPECT_EQ(regels, (std::vector<std::string>{"KV_NIEUW=x", "KV_OUDER=van het kind"}));
}

TEST(Proces, InvoerUitvoerEnOmgeving) {
  Aanroep op{.argv = {"sh", "-c", "cat; echo \"$KV_PROEF\" >&2; exit 3"}};
  op.invoer = std::string(300000, 'x');  // more than a pipe holds
  op.omgeving = {"KV_PROEF=waarde met spaties"};
  const Afloop a = Voer(Context::Achtergrond(), op);
  EXPECT_EQ(a.uit.size(), 300000u);
  EXPECT_EQ(a.fout_tekst, "waarde met spaties\n");
  EXPECT_EQ(a.status, 3);
  EXPECT_EQ(a.fout.Tekst(), "exit status 3");
}

TEST(Proces, SamenZetBeideStromenInEenTekst) {
  Aanroep op{.argv = {"sh", "-c", "echo een; echo twee >&2; echo drie"}, .samen = true};
  const Afloop a = Voer(Context::Achtergrond(), op);
  EXPECT_FALSE(a.fout);
  EXPECT_EQ(a.uit, "een\ntwee\ndrie\n");
  EXPECT_EQ(a.fout_tekst, "");
}

TEST(Proces, ArgumentenGaanNietDoorEenShell) {
  Aanroep op{.argv = {"printf", "%s|", "a b", "$(echo x)", ";rm -rf /"}};
  EXPECT_EQ(Voer(Context::Achtergrond(), op).uit, "a b|$(echo x)|;rm -rf /|");
}

TEST(Proces, TijdslimietEnContextDodenHetKindEnZijnKinderen) {
  const auto begin = Klok::now();
  Aanroep op{.argv = {"sh", "-c", "sleep 30 & sleep 30; echo nooit"}, .limiet = 100ms};
  const Afloop a = Voer(Context::Achtergrond(), op);
  EXPECT_EQ(a.fout.Tekst(), "signal: killed");
  EXPECT_EQ(a.uit, "");
  EXPECT_LT(Klok::now() - begin, 10s) << "the grandchild holding the pipe was killed too";

  auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
  stop();
  EXPECT_TRUE(Voer(ctx, {.argv = {"true"}}).fout.Is(FoutGeannuleerd()));
}

TEST(Proces, TijdslimietWachtNietOpEenKindInEenEigenSessie) {
  // A descendant in a session of its own escapes the group kill and keeps
  // the output pipe open; the limit holds all the same.
  const proefhulp::TijdelijkeMap map("proces");
  const std::string pidBestand = map / "pid";
  const auto begin = Klok::now();
  Aanroep op{.argv = {"sh", "-c", "setsid sh -c 'echo $$ > \"$1\"; exec sleep 20' - \"$0\" & echo begin; sleep 20",
                      pidBestand},
             .samen = true,
             .limiet = 300ms};
  const Afloop a = Voer(Context::Achtergrond(), op);
  const auto duur = Klok::now() - begin;
  EXPECT_EQ(a.fout.Tekst(), "signal: killed");
  EXPECT_EQ(a.uit, "begin\n");
  EXPECT_LT(duur, 10s);
  if (auto pid = LeesBestand(pidBestand, 64); pid && std::atoi(pid->c_str()) > 1)
    ::kill(std::atoi(pid->c_str()), SIGKILL);
}

// With groepStoptMee, Voer returns when the program ends, though a child
// it left holds its output open, with the program's status and output;
// and nothing of its group is left running.
TEST(Proces, GroepStoptMeeMetHetProgramma) {
  const proefhulp::TijdelijkeMap map("proces");
  const std::string groepBestand = map / "groep";
  Aanroep op{.argv = {"sh", "-c", "sleep 300 & echo $$ >\"$0\"; echo klaar; exit 3", groepBestand},
             .groepStoptMee = true};
  for (const bool samen : {false, true}) {
    SCOPED_TRACE(samen ? "samen" : "apart");
    op.samen = samen;
    auto [ctx, stop] = MetAnnuleren(Context::Achtergrond());
    std::atomic<bool> terug{false};
    Afloop a;
    Taken taken;
    ASSERT_TRUE(taken.Start([&, c = ctx] {
      a = Voer(c, op);
      terug = true;
    }));
    // Without it, Voer would wait for the sleep's end of output; the test
    // then ends it.
    const bool opTijd = proefhulp::WachtTot(20s, [&] { return terug.load(); });
    stop();
    taken.Wacht();
    EXPECT_TRUE(opTijd) << "Voer wachtte op de uitvoer van een kind dat bleef";
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(a.fout.Tekst(), "exit status 3");
    EXPECT_EQ(a.uit, "klaar\n");
    const pid_t groep = std::atoi(LeesBestand(groepBestand, 64).value_or("0").c_str());
    ASSERT_GT(groep, 1);
    EXPECT_TRUE(proefhulp::WachtTot(10s, [&] { return proefhulp::Groepsleden(groep).empty(); }))
        << "de sleep leeft nog";
  }
}

// The child gets 0, 1 and 2 and nothing else of this process: a
// descriptor that a library or the shell that started us left without
// close-on-exec (here a pipe's write end, low and high) would stay open in
// it, and in a program that outlives it (xdg-open's browser), so that the
// pipe's reader never sees the end.
TEST(Proces, HetKindErftAlleenStandaardInvoerUitvoerEnFout) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const int hoog = ::fcntl(p[1], F_DUPFD, 300);
  ASSERT_GE(hoog, 300);
  const std::string kijk = "for n in 0 1 2; do [ -e /proc/self/fd/$n ] || echo \"mist $n\"; done; for n in " +
                           std::to_string(p[1]) + " " + std::to_string(hoog) +
                           "; do [ -e /proc/self/fd/$n ] && echo \"erft $n\"; done; exit 0";
  for (const bool samen : {false, true}) {
    Aanroep op{.argv = {"sh", "-c", kijk}, .samen = samen};
    const Afloop a = Voer(Context::Achtergrond(), op);
    EXPECT_FALSE(a.fout) << a.fout;
    EXPECT_EQ(a.uit, "") << (samen ? "samen" : "apart");
  }
  ::close(p[1]);
  ::close(hoog);
  ::close(p[0]);
}

TEST(Proces, OnbekendProgramma) {
  const Afloop a = Voer(Context::Achtergrond(), {.argv = {"kavelo-bestaat-niet"}});
  EXPECT_EQ(a.fout.Tekst(), "exec: \"kavelo-bestaat-niet\": executable file not found in $PATH");
  EXPECT_EQ(a.status, -1);
}

TEST(Proces, UitvoerBegrensd) {
  Aanroep op{.argv = {"head", "-c", "100000", "/dev/zero"}, .maxUitvoer = 1000};
  const Afloop a = Voer(Context::Achtergrond(), op);
  EXPECT_FALSE(a.fout);
  EXPECT_EQ(a.uit.size(), 1000u);
}

}  // namespace
}  // namespace kavelo::kern
