#include "overdracht/overdracht.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kavelo::overdracht {
namespace {

// A server on 127.0.0.1 that accepts one connection, reads the request and
// sends `antwoord`; an empty antwoord never answers.
class EenAntwoord {
 public:
  explicit EenAntwoord(std::string antwoord) : antwoord_(std::move(antwoord)) {
    luister_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(luister_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(luister_, 4) != 0 ||
        ::getsockname(luister_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      ADD_FAILURE() << "geen luisterpunt";
      return;
    }
    poort_ = ntohs(a.sin_port);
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

}  // namespace
}  // namespace kavelo::overdracht
