// The live stream: the first event at once, one event per burst of changes,
// the heartbeat, and the subscription ended when the page goes away.
#include <deque>

#include "scherm/binnen.h"
#include "scherm/opstelling_test.h"

namespace kavelo::scherm {
namespace {

using namespace std::chrono_literals;

// Reads the live stream in a task and keeps the events.
class Lezer {
 public:
  Lezer(int poort, std::string pad) : k_("127.0.0.1", poort) {
    k_.set_read_timeout(std::chrono::seconds(10));
    taken_.Start([this, pad] {
      auto r = k_.Get(
          pad,
          [&](const httplib::Response& antwoord) {
            kern::OpSlot vast(mu_);
            soort_ = antwoord.get_header_value("Content-Type");
            csp_ = antwoord.has_header("Content-Security-Policy");
            return true;
          },
          [&](const char* data, std::size_t n) {
            kern::OpSlot vast(mu_);
            buffer_.append(data, n);
            for (auto eind = buffer_.find("\n\n"); eind != std::string::npos; eind = buffer_.find("\n\n")) {
              events_.push_back(buffer_.substr(0, eind));
              buffer_.erase(0, eind + 2);
            }
            wp_.SeinAlle();
            return !stop_;
          });
      kern::OpSlot vast(mu_);
      klaar_ = true;
      wp_.SeinAlle();
    });
  }
  ~Lezer() {
    Stop();
    taken_.Wacht();
  }
  // Closes the connection, as a page that goes away.
  void Stop() {
    {
      kern::OpSlot vast(mu_);
      stop_ = true;
    }
    k_.stop();
  }
  bool WachtOp(std::size_t n, std::chrono::milliseconds max) {
    kern::OpSlot vast(mu_);
    return wp_.WachtTot(vast, std::chrono::steady_clock::now() + max, [&]() KERN_GEEN_ANALYSE {
      return events_.size() >= n || klaar_;
    }) && events_.size() >= n;
  }
  std::size_t Aantal() {
    kern::OpSlot vast(mu_);
    return events_.size();
  }
  std::string Event(std::size_t i) {
    kern::OpSlot vast(mu_);
    return events_.at(i);
  }
  // The server ended the stream.
  bool Klaar() {
    kern::OpSlot vast(mu_);
    return klaar_;
  }
  std::string Soort() {
    kern::OpSlot vast(mu_);
    return soort_;
  }
  bool Csp() {
    kern::OpSlot vast(mu_);
    return csp_;
  }

 private:
  kern::Slot mu_;
  kern::Wachtpunt wp_;
  std::string buffer_ KERN_BEWAAKT_DOOR(mu_);
  std::deque<std::string> events_ KERN_BEWAAKT_DOOR(mu_);
  std::string soort_ KERN_BEWAAKT_DOOR(mu_);
  bool csp_ KERN_BEWAAKT_DOOR(mu_) = false;
  bool stop_ KERN_BEWAAKT_DOOR(mu_) = false;
  bool klaar_ KERN_BEWAAKT_DOOR(mu_) = false;
  httplib::Client k_;
  kern::Taken taken_;
};

using LiveTest = Opstelling;

TEST_F(LiveTest, EersteEventMeteenEnEenPerGolfVeranderingen) {
  dienst::Toestand t;
  t.Versie = "1.6.0";
  t.Computer = "Kassa";
  bron.ZetToestand(t);
  Lezer lezer(poort, Basis() + "api/live");
  ASSERT_TRUE(lezer.WachtOp(1, 2s));
  EXPECT_EQ(lezer.Soort(), "text/event-stream");
  EXPECT_TRUE(lezer.Csp());
  EXPECT_EQ(lezer.Event(0), "data: " + kern::SchrijfJson(dienst::NaarJson(t)));

  // A burst of changes within the coalescing time: one event.
  t.Computer = "Kassa 2";
  bron.ZetToestand(t);
  const auto begin = std::chrono::steady_clock::now();
  // Sent back to back, so that even a loaded machine delivers them all
  // within the coalescing time.
  for (int i = 0; i < 20; ++i) bron.Verander();
  ASSERT_TRUE(lezer.WachtOp(2, 2s));
  const auto duur = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(duur, 120ms);
  EXPECT_NE(lezer.Event(1).find("\"computer\":\"Kassa 2\""), std::string::npos);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(lezer.Aantal(), 2u) << "a burst of changes gave more than one event";

  // A later change is a new event.
  bron.Verander();
  ASSERT_TRUE(lezer.WachtOp(3, 2s));
}

TEST_F(LiveTest, HartslagZonderVeranderingen) {
  Stop();
  Start(300ms);
  Lezer lezer(poort, Basis() + "api/live");
  ASSERT_TRUE(lezer.WachtOp(1, 2s));
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(lezer.WachtOp(3, 3s));
  const auto duur = std::chrono::steady_clock::now() - begin;
  // Two beats: not at once (the first event was the only one at the
  // start), and without any change.
  EXPECT_GE(duur, 500ms);
  EXPECT_EQ(bron.Toestanden(), 3);
}

TEST_F(LiveTest, AbonnementEindigtAlsDePaginaWeggaat) {
  // With the normal heartbeat of 20 s: the stream notices before it.
  {
    Lezer lezer(poort, Basis() + "api/live");
    ASSERT_TRUE(lezer.WachtOp(1, 2s));
    EXPECT_EQ(bron.Luisteraars(), 1);
    lezer.Stop();
  }
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 500 && bron.Luisteraars() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(bron.Luisteraars(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST_F(LiveTest, TwintigStromenNaastElkaar) {
  std::vector<std::unique_ptr<Lezer>> lezers;
  for (int i = 0; i < 20; ++i) lezers.push_back(std::make_unique<Lezer>(poort, Basis() + "api/live"));
  for (auto& l : lezers) ASSERT_TRUE(l->WachtOp(1, 3s));
  EXPECT_EQ(bron.Luisteraars(), 20);
  // Commands still get through beside them.
  EXPECT_EQ(Post("zoek")->status, 200);
  bron.Verander();
  for (auto& l : lezers) ASSERT_TRUE(l->WachtOp(2, 3s));
}

TEST_F(LiveTest, StromenBovenDeGrensKrijgen503EnDePaginaBlijftBereikbaar) {
  // More pages (tabs, or a program that has the token) than threads: each
  // live stream holds a thread, so unbounded they would leave none for the
  // files and commands.
  std::vector<std::unique_ptr<Lezer>> lezers;
  for (std::size_t i = 0; i < kMaxStromen; ++i) {
    lezers.push_back(std::make_unique<Lezer>(poort, Basis() + "api/live"));
    ASSERT_TRUE(lezers.back()->WachtOp(1, 5s)) << "stream " << i;
  }
  // Beyond the bound, up to more than there are threads: a clear answer
  // at once, which does not keep its thread.
  for (std::size_t i = kMaxStromen; i < kDraden + 4; ++i) {
    auto r = Get(Basis() + "api/live");
    ASSERT_TRUE(r) << "stream " << i << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "te veel vensters open\n");
    EXPECT_EQ(r->get_header_value("Retry-After"), "5");
    EXPECT_TRUE(r->has_header("Content-Security-Policy"));
  }
  EXPECT_EQ(bron.Luisteraars(), static_cast<int>(kMaxStromen));
  auto stand = Get(Basis() + "api/stand");
  ASSERT_TRUE(stand) << httplib::to_string(stand.error());
  EXPECT_EQ(stand->status, 200);
  auto zoek = Post("zoek");
  ASSERT_TRUE(zoek) << httplib::to_string(zoek.error());
  EXPECT_EQ(zoek->status, 200);
  for (auto& l : lezers) EXPECT_FALSE(l->Klaar()) << "an open stream was ended";

  // A page that goes away frees its place for the next.
  lezers.front()->Stop();
  lezers.erase(lezers.begin());
  for (int i = 0; i < 500 && bron.Luisteraars() >= static_cast<int>(kMaxStromen); ++i)
    std::this_thread::sleep_for(10ms);
  Lezer nieuw(poort, Basis() + "api/live");
  ASSERT_TRUE(nieuw.WachtOp(1, 5s));
  EXPECT_EQ(bron.Luisteraars(), static_cast<int>(kMaxStromen));
}

}  // namespace
}  // namespace kavelo::scherm
