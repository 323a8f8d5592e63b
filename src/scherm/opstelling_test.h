// A window server on 127.0.0.1 with a fake service, served in a task of the
// test, and a client that speaks to it over real HTTP.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "kern/taken.h"
#include "scherm/nepbron_test.h"
#include "scherm/scherm.h"

namespace kavelo::scherm {

// Keeps the lines the server logs.
class Regels final : public logboek::Schrijver {
 public:
  kern::Uitkomst<std::size_t> Schrijf(std::string_view bytes) override {
    kern::OpSlot vast(mu_);
    tekst_ += bytes;
    return bytes.size();
  }
  std::string Tekst() {
    kern::OpSlot vast(mu_);
    return tekst_;
  }

 private:
  kern::Slot mu_;
  std::string tekst_ KERN_BEWAAKT_DOOR(mu_);
};

// 43 characters, as Teken makes them.
inline const std::string kTeken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcd";

class Opstelling : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }

  void Start(std::chrono::milliseconds hartslag = std::chrono::seconds(20)) {
    regels = std::make_shared<Regels>();
    server = std::make_unique<Server>(bron, kTeken, logboek::Logger({regels}), [this] {
      ++logboekGeopend;
      return openLogboek ? openLogboek() : kern::Fout();
    });
    server->ZetHartslag(hartslag);
    auto p = server->Luister(0);
    ASSERT_TRUE(p) << p.error();
    poort = *p;
    auto [c, s] = kern::MetAnnuleren(kern::Context::Achtergrond());
    ctx = c;
    stop = s;
    taken.Start([this] { dienFout = server->Dien(ctx); });
  }
  void Stop() {
    if (!server) return;
    stop();
    taken.Wacht();
    EXPECT_FALSE(dienFout) << dienFout;
    server.reset();
  }

  std::unique_ptr<httplib::Client> Klant() const {
    auto k = std::make_unique<httplib::Client>("127.0.0.1", poort);
    k->set_read_timeout(std::chrono::seconds(5));
    return k;
  }
  std::string Basis() const { return "/t/" + kTeken + "/"; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(poort); }
  std::string Herkomst() const { return "http://127.0.0.1:" + std::to_string(poort); }

  httplib::Result Get(const std::string& pad, httplib::Headers koppen = {}) const { return Klant()->Get(pad, koppen); }
  // A command as the page sends it.
  httplib::Result Post(const std::string& opdracht, const std::string& lichaam = "{}",
                       httplib::Headers koppen = {{"Origin", ""}, {"Sec-Fetch-Site", "same-origin"}},
                       const std::string& soort = "application/json") const {
    for (auto& [k, w] : koppen) {
      if (k == "Origin" && w.empty()) w = Herkomst();
    }
    return Klant()->Post(Basis() + "api/" + opdracht, koppen, lichaam, soort);
  }

  NepBron bron;
  std::shared_ptr<Regels> regels;
  std::unique_ptr<Server> server;
  int poort = 0;
  std::atomic<int> logboekGeopend{0};
  // What opening the log does; empty: it works. Set it between Stop and Start.
  std::function<kern::Fout()> openLogboek;
  kern::Context ctx = kern::Context::Achtergrond();
  kern::Annuleer stop;
  kern::Taken taken;
  kern::Fout dienFout;
};

}  // namespace kavelo::scherm
