// The keyring form against a real gnome-keyring on a session bus of its
// own (kluis/proefsleutelhanger.h): the outer test runs this test program
// again inside the session, where the inner tests do the work. A wrapper
// first on PATH records every run of secret-tool, and a watcher reads
// /proc/<pid>/cmdline of every process meanwhile: no program is run and
// the key shows in no argument list.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kern/bestand.h"
#include "kern/proces.h"
#include "kluis/kluis.h"
#include "kluis/proefsleutelhanger.h"
#include "proefhulp/tijdelijkemap.h"
#include "proefhulp/wacht.h"

namespace kavelo::kluis {
namespace {

using namespace std::chrono_literals;

// Collects the processes whose argument list holds a text, as it runs.
class Wachter {
 public:
  explicit Wachter(std::string zoek) : zoek_(std::move(zoek)), draad_([this] { kijk(); }) {}
  ~Wachter() {
    stop_ = true;
    if (draad_.joinable()) draad_.join();
  }
  int Rondes() const { return rondes_; }
  std::vector<std::string> Gezien() {
    stop_ = true;
    if (draad_.joinable()) draad_.join();
    return gezien_;
  }

 private:
  void kijk() {
    while (!stop_) {
      DIR* d = ::opendir("/proc");
      while (dirent* e = d ? ::readdir(d) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        auto cmd = kern::LeesBestand(std::string("/proc/") + e->d_name + "/cmdline", 1 << 16);
        if (cmd && cmd->find(zoek_) != std::string::npos) gezien_.push_back(*cmd);
      }
      if (d) ::closedir(d);
      ++rondes_;
    }
  }
  const std::string zoek_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rondes_{0};
  std::vector<std::string> gezien_;
  std::thread draad_;
};

TEST(EchteSleutelhanger, InEenEigenSessie) {
  if (proef::BinnenSessie()) GTEST_SKIP() << "draait al binnen de sessie";
  const proefhulp::TijdelijkeMap map("kluis-sessie");
  const std::string k = map.Pad();
  std::filesystem::create_directories(k + "/bin");
  {
    std::ofstream w(k + "/bin/secret-tool");
    w << "#!/bin/sh\n"
         "tr '\\0' ' ' </proc/$$/cmdline >>\"$KAVELO_KLUIS_LOG\"; echo >>\"$KAVELO_KLUIS_LOG\"\n"
         "exec /usr/bin/secret-tool \"$@\"\n";
  }
  std::filesystem::permissions(k + "/bin/secret-tool", std::filesystem::perms::owner_all);
  const std::string pad = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  auto s = proef::InEigenSessie("EchteSleutelhangerBinnen.*", k,
                                {"PATH=" + k + "/bin:" + pad, "KAVELO_KLUIS_LOG=" + k + "/aanroepen"});
  if (!s.overslaan.empty()) GTEST_SKIP() << s.overslaan;
  EXPECT_FALSE(s.afloop.fout) << s.afloop.uit;
  for (const char* t : {"BewarenLezenWissen", "OpSlotIsGeenOntbrekendeSleutel", "EenPromptZonderAntwoordBlijftStaan"}) {
    EXPECT_NE(s.afloop.uit.find(std::string("[       OK ] EchteSleutelhangerBinnen.") + t), std::string::npos)
        << t << "\n"
        << s.afloop.uit;
  }
}

TEST(EchteSleutelhangerBinnen, BewarenLezenWissen) {
  if (!proef::BinnenSessie()) GTEST_SKIP() << "alleen binnen de sessie van EchteSleutelhanger.InEenEigenSessie";
  const std::string log = std::getenv("KAVELO_KLUIS_LOG");
  const std::string sleutel = "kv_zeer-geheim_" + std::to_string(::getpid());
  const std::string ander = "kv_ander-geheim_" + std::to_string(::getpid());

  Wachter wachter("-geheim_");
  auto k1 = KluisVoor({"/tmp/een map", true, false}, 1);
  auto k2 = KluisVoor({"/tmp/een map", true, false}, 2);

  auto s = k1->Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel())) << s.error();
  ASSERT_FALSE(k1->Bewaar(sleutel));
  EXPECT_EQ(*k1->Lees(), sleutel);
  s = k2->Lees();  // another pairing, another item
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel()));

  ASSERT_FALSE(k1->Bewaar(ander));  // replaced, not added
  EXPECT_EQ(*k1->Lees(), ander);
  ASSERT_FALSE(k2->Bewaar(sleutel));
  EXPECT_EQ(*k2->Lees(), sleutel);
  EXPECT_EQ(*k1->Lees(), ander);

  EXPECT_FALSE(k1->Wis());
  EXPECT_FALSE(k1->Wis());
  s = k1->Lees();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(FoutGeenSleutel()));
  EXPECT_EQ(*k2->Lees(), sleutel);
  EXPECT_FALSE(k2->Wis());

  EXPECT_EQ(k1->Bewaar("kv met spatie").Tekst(),
            "de sleutel of de naam bevat tekens die niet in de sleutelhanger passen");

  const int rondes = wachter.Rondes();
  EXPECT_EQ(wachter.Gezien(), std::vector<std::string>{});
  EXPECT_GT(rondes, 0);
  // The vault talks to the keyring itself: no program was started.
  EXPECT_FALSE(std::filesystem::exists(log)) << *kern::LeesBestand(log, 1 << 20);

  // An item that secret-tool stored (as earlier builds did) is found, and
  // one whose secret is only a line end holds no key.
  for (const auto& [geheim, verwacht] : {std::pair<std::string, std::string>{"kv_oud\n", "kv_oud"}, {"\n", ""}}) {
    kern::Afloop a =
        kern::Voer(kern::Context::Achtergrond(), {.argv = {"/usr/bin/secret-tool", "store", "--label=Morvan Kavelo",
                                                           "service", "Morvan Kavelo", "account", "proef /tmp/oud"},
                                                  .invoer = geheim,
                                                  .samen = true});
    ASSERT_FALSE(a.fout) << a.uit;
    auto oud = KluisVoor({"/tmp/oud", true, false}, 1)->Lees();
    if (verwacht.empty()) {
      ASSERT_FALSE(oud);
      EXPECT_TRUE(oud.error().Is(FoutGeenSleutel())) << oud.error();
    } else {
      ASSERT_TRUE(oud) << oud.error();
      EXPECT_EQ(*oud, verwacht);
    }
  }
}

TEST(EchteSleutelhangerBinnen, OpSlotIsGeenOntbrekendeSleutel) {
  if (!proef::BinnenSessie()) GTEST_SKIP() << "alleen binnen de sessie van EchteSleutelhanger.InEenEigenSessie";
  const std::string sleutel = "kv_slot_" + std::to_string(::getpid());
  auto k = KluisVoor({"/tmp/op slot", true, false}, 1);
  auto leeg = KluisVoor({"/tmp/op slot", true, false}, 2);
  ASSERT_FALSE(k->Bewaar(sleutel));
  ASSERT_FALSE(proef::SluitAf());
  ASSERT_TRUE(proef::OpSlot().value_or(false));

  // Locked, with or without asking the user (this session has no display,
  // so the keyring's prompt cannot open): never "no key".
  auto* sh = dynamic_cast<Sleutelhanger*>(k.get());
  ASSERT_NE(sh, nullptr);
  for (const std::optional<bool> vragen :
       {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
    Sleutelhanger s(sh->Account(), {.Vragen = vragen, .Vraagtijd = 20s});
    auto r = s.Lees();
    ASSERT_FALSE(r) << *r;
    EXPECT_TRUE(r.error().Is(FoutOpSlot())) << vragen.value_or(-1) << ": " << r.error();
    EXPECT_FALSE(r.error().Is(FoutGeenSleutel()));
    EXPECT_EQ(r.error().Tekst(), "de sleutelhanger is op slot");
  }
  // A key that is not there is not there, locked or not.
  auto r = leeg->Lees();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(FoutGeenSleutel())) << r.error();

  // Neither deleted nor replaced while locked, and each says so.
  const kern::Fout wis = k->Wis();
  EXPECT_TRUE(wis.Is(FoutOpSlot())) << wis;
  EXPECT_EQ(wis.Tekst(), "de sleutel kan niet uit de sleutelhanger: de sleutelhanger is op slot");
  const kern::Fout bewaar = k->Bewaar("kv_nieuw");
  EXPECT_TRUE(bewaar.Is(FoutOpSlot())) << bewaar;
  EXPECT_EQ(bewaar.Tekst(), "de sleutelhanger weigert de sleutel: de sleutelhanger is op slot");
  EXPECT_TRUE(proef::OpSlot().value_or(false));

  ASSERT_FALSE(proef::Ontgrendel());
  EXPECT_EQ(k->Lees().value_or("(geen)"), sleutel);
  EXPECT_FALSE(k->Wis());
  r = k->Lees();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(FoutGeenSleutel())) << r.error();
}

TEST(EchteSleutelhangerBinnen, EenPromptZonderAntwoordBlijftStaan) {
  if (!proef::BinnenSessie()) GTEST_SKIP() << "alleen binnen de sessie van EchteSleutelhanger.InEenEigenSessie";
  const std::string sleutel = "kv_prompt_" + std::to_string(::getpid());
  Sleutelhanger k("proef /tmp/prompt");
  ASSERT_FALSE(k.Bewaar(sleutel));
  ASSERT_FALSE(proef::SluitAf());
  const auto keyring = proef::SleutelhangerPid();
  ASSERT_TRUE(keyring) << keyring.error();
  auto kijker = proef::Toeschouwer::Start();
  ASSERT_TRUE(kijker) << kijker.error();
  auto prompter = proef::StillePrompter::Start();
  ASSERT_TRUE(prompter) << prompter.error();
  // The prompt opens and nobody answers: the call gives up at its limit,
  // whatever the keyring does meanwhile, and the keyring stays locked.
  Sleutelhanger kort(k.Account(), {.Vragen = true, .Vraagtijd = 1s});
  auto r = kort.Lees();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(FoutOpSlot())) << r.error();
  EXPECT_TRUE((*prompter)->WachtOpVraag(0s)) << "the keyring never asked for a prompt";

  // The prompt opens again and the context ends (the service stopping):
  // the call returns then, long before its limit.
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  Sleutelhanger lang(k.Account(), {.Ctx = ctx, .Vragen = true, .Vraagtijd = 1h});
  std::jthread stopper([&, stop = stop] {
    (*kijker)->WachtOp("Prompt", 2, 60s);
    stop();
  });
  const kern::Fout wis = lang.Wis();
  EXPECT_TRUE(wis.Is(FoutOpSlot())) << wis;
  stopper.join();

  // Neither prompt was closed: it stays for the user, who may still
  // unlock there. Closing it (Dismiss) ended gnome-keyring 42 in about
  // half the cases, and with it every other program's secrets.
  EXPECT_EQ((*kijker)->Aantal("Prompt"), 2);
  EXPECT_EQ((*kijker)->Aantal("Dismiss"), 0);
  EXPECT_EQ(proef::SleutelhangerPid().value_or(0), *keyring);
  EXPECT_TRUE(proef::OpSlot().value_or(false));

  // Nothing was lost or deleted on the way.
  EXPECT_TRUE(proefhulp::WachtTot(10s, [] { return !proef::Ontgrendel() && !proef::OpSlot().value_or(true); }));
  EXPECT_EQ(k.Lees().value_or("(geen)"), sleutel);
  EXPECT_FALSE(k.Wis());
}

}  // namespace
}  // namespace kavelo::kluis
