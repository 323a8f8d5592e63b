#include "overdracht/overdracht.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kavelo::overdracht {
namespace {

// A listening socket on a free port of 127.0.0.1; -1 (and a failure) when
// none could be made.
int luister(int& poort) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ADD_FAILURE() << "geen luisterpunt";
    if (s >= 0) ::close(s);
    return -1;
  }
  poort = ntohs(a.sin_port);
  return s;
}

// A server on 127.0.0.1 that accepts one connection, reads the request and
// sends `antwoord`; an empty antwoord never answers.
class EenAntwoord {
 public:
  explicit EenAntwoord(std::string antwoord) : antwoord_(std::move(antwoord)) {
    luister_ = luister(poort_);
    if (luister_ < 0) return;
    draad_ = std::thread([this] {
      const int c = ::accept(luister_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)!::read(c, buf, sizeof buf);
      if (!antwoord_.empty()) (void)!::write(c, antwoord_.data(), antwoord_.size());
      // Keep the connection until the test is done with it.
      char rest;
      (void)!::read(c, &rest, 1);
      ::close(c);
    });
  }
  ~EenAntwoord() {
    ::shutdown(luister_, SHUT_RDWR);
    ::close(luister_);
    if (draad_.joinable()) draad_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(poort_) + "/"; }

 private:
  std::string antwoord_;
  int luister_ = -1;
  int poort_ = 0;
  std::thread draad_;
};

// A server on 127.0.0.1 that takes its connections one after another and
// answers every request on them with 204, keeping the connection open; it
// counts the requests it has read.
class Teller {
 public:
  Teller() {
    luister_ = luister(poort_);
    if (luister_ < 0) return;
    draad_ = std::thread([this] {
      static constexpr std::string_view kAntwoord = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
      for (;;) {
        const int c = ::accept(luister_, nullptr, nullptr);
        if (c < 0) return;
        std::string gelezen;
        char buf[4096];
        for (ssize_t k; (k = ::read(c, buf, sizeof buf)) > 0;) {
          gelezen.append(buf, static_cast<std::size_t>(k));
          // Every whole request head is one request; these have no body.
          for (std::size_t eind; (eind = gelezen.find("\r\n\r\n")) != std::string::npos;) {
            gelezen.erase(0, eind + 4);
            ++verzoeken_;
            (void)!::send(c, kAntwoord.data(), kAntwoord.size(), MSG_NOSIGNAL);
          }
        }
        ::close(c);
      }
    });
  }
  ~Teller() {
    ::shutdown(luister_, SHUT_RDWR);
    ::close(luister_);
    if (draad_.joinable()) draad_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(poort_) + "/"; }
  int Verzoeken() const { return verzoeken_; }

 private:
  int luister_ = -1;
  int poort_ = 0;
  std::atomic<int> verzoeken_{0};
  std::thread draad_;
};

std::size_t slik(char*, std::size_t g, std::size_t n, void*) { return g * n; }

TEST(Handvat, StatusEnKoppenBlijvenLeesbaarNaDeOverdracht) {
  EenAntwoord server("HTTP/1.1 204 No Content\r\nRetry-After: 7\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Handvat h;
  ASSERT_TRUE(h.Goed());
  const std::string url = server.Url();
  curl_easy_setopt(h.Easy(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.Easy(), CURLOPT_WRITEFUNCTION, &slik);
  auto [ctx, stop] = kern::MetLimiet(kern::Context::Achtergrond(), std::chrono::seconds(20));
  EXPECT_TRUE(ZetTijdslimiet(h.Easy(), ctx).has_value());

  const auto afloop = h.Draai(ctx);
  ASSERT_TRUE(afloop.has_value()) << afloop.error().Tekst();
  EXPECT_FALSE(afloop->afgebroken);
  EXPECT_EQ(afloop->code, CURLE_OK);
  long code = 0;
  curl_easy_getinfo(h.Easy(), CURLINFO_RESPONSE_CODE, &code);
  EXPECT_EQ(code, 204);
  curl_header* kop = nullptr;
  ASSERT_EQ(curl_easy_header(h.Easy(), "Retry-After", 0, CURLH_HEADER, -1, &kop), CURLHE_OK);
  EXPECT_STREQ(kop->value, "7");
}

TEST(Handvat, HetEindeVanDeContextWektEenWachtendeOverdracht) {
  EenAntwoord server("");  // never answers
  Handvat h;
  ASSERT_TRUE(h.Goed());
  const std::string url = server.Url();
  curl_easy_setopt(h.Easy(), CURLOPT_URL, url.c_str());
  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  std::thread stopper([&stop] {
    // Past libcurl's own early timers, so that only the wake-up can end
    // the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    stop();
  });
  const auto begin = std::chrono::steady_clock::now();
  const auto afloop = h.Draai(ctx);
  const auto duur = std::chrono::steady_clock::now() - begin;
  stopper.join();
  ASSERT_TRUE(afloop.has_value());
  EXPECT_TRUE(afloop->afgebroken);
  // Without the wake-up the transfer would sit out its 5 s poll.
  EXPECT_LT(duur, std::chrono::seconds(3));

  // The handle is usable again after an aborted transfer.
  EenAntwoord tweede("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nja");
  const std::string url2 = tweede.Url();
  curl_easy_setopt(h.Easy(), CURLOPT_URL, url2.c_str());
  curl_easy_setopt(h.Easy(), CURLOPT_WRITEFUNCTION, &slik);
  const auto nog = h.Draai(kern::Context::Achtergrond());
  ASSERT_TRUE(nog.has_value());
  EXPECT_EQ(nog->code, CURLE_OK);
}

TEST(Handvat, EenContextDieAlVoorbijIsVerstuurtNietsOokOverEenOpenVerbinding) {
  Teller server;
  Handvat h;
  ASSERT_TRUE(h.Goed());
  const std::string url = server.Url();
  curl_easy_setopt(h.Easy(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.Easy(), CURLOPT_WRITEFUNCTION, &slik);
  // The first transfer leaves its connection open in the handle.
  const auto eerste = h.Draai(kern::Context::Achtergrond());
  ASSERT_TRUE(eerste.has_value());
  ASSERT_EQ(eerste->code, CURLE_OK);

  auto [ctx, stop] = kern::MetAnnuleren(kern::Context::Achtergrond());
  stop();
  const auto tweede = h.Draai(ctx);
  ASSERT_TRUE(tweede.has_value());
  EXPECT_TRUE(tweede->afgebroken);

  // A third transfer ends only after the server has read what came before
  // it: the server takes its connections in order.
  const auto derde = h.Draai(kern::Context::Achtergrond());
  ASSERT_TRUE(derde.has_value());
  EXPECT_EQ(derde->code, CURLE_OK);
  EXPECT_EQ(server.Verzoeken(), 2) << "the transfer of the ended context reached the server";
}

}  // namespace
}  // namespace kavelo::overdracht
