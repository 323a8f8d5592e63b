// A small shop for the client's tests: a real HTTP server on 127.0.0.1
// that records every request it gets and answers what the test scripts
// (status, body, headers, waits, broken or endless bodies).
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavelo::motor::test {

struct Ontvangen {
  std::string methode;
  std::string doel;  // path and query
  httplib::Headers koppen;
  std::string lichaam;
  int poort = 0;  // the client's port: one value per connection

  bool Heeft(const std::string& kop) const { return koppen.count(kop) > 0; }
  std::string Kop(const std::string& kop) const {
    auto it = koppen.find(kop);
    return it == koppen.end() ? std::string() : it->second;
  }
};

class Testwinkel {
 public:
  using Script = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP; with a certificate and key file, HTTPS.
  explicit Testwinkel(const std::string& certificaat = "", const std::string& sleutel = "") {
    if (certificaat.empty()) {
      server_ = std::make_unique<httplib::Server>();
    } else {
      server_ = std::make_unique<httplib::SSLServer>(certificaat.c_str(), sleutel.c_str());
      schema_ = "https";
    }
    server_->set_keep_alive_max_count(1000);
    server_->set_tcp_nodelay(true);
    auto h = [this](const httplib::Request& req, httplib::Response& res) { behandel(req, res); };
    server_->Get(".*", h);
    server_->Post(".*", h);
    server_->Put(".*", h);
    server_->Delete(".*", h);
    poort_ = server_->bind_to_any_port("127.0.0.1");
    draad_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~Testwinkel() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stoppen_ = true;
    }
    cv_.notify_all();
    server_->stop();
    draad_.join();
  }

  std::string Adres(const std::string& host = "127.0.0.1") const {
    return schema_ + "://" + host + ":" + std::to_string(poort_);
  }

  // What the next requests get; the default is 200 with "{}".
  void Antwoord(Script s) {
    std::lock_guard<std::mutex> l(mu_);
    script_ = std::move(s);
  }
  // Shorthand: a fixed status and body (JSON unless the type says otherwise).
  void Antwoord(int status, std::string lichaam, std::string type = "application/json") {
    Antwoord([status, lichaam, type](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(lichaam, type.c_str());
    });
  }

  std::vector<Ontvangen> Verzoeken() const {
    std::lock_guard<std::mutex> l(mu_);
    return verzoeken_;
  }
  Ontvangen Laatste() const {
    std::lock_guard<std::mutex> l(mu_);
    return verzoeken_.empty() ? Ontvangen{} : verzoeken_.back();
  }

  // Waits until n requests have arrived (at most 5 s); for tests that act
  // while the server holds a request.
  bool WachtOpVerzoeken(std::size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(5), [&] { return verzoeken_.size() >= n; });
  }

  // Sleeps in a handler for d, or until the server stops; so a handler can
  // hold a request open without keeping the test from ending.
  void Slaap(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, d, [&] { return stoppen_; });
  }

 private:
  void behandel(const httplib::Request& req, httplib::Response& res) {
    Script s;
    {
      std::lock_guard<std::mutex> l(mu_);
      verzoeken_.push_back({req.method, req.target, req.headers, req.body, req.remote_port});
      s = script_;
    }
    cv_.notify_all();
    if (s) {
      s(req, res);
    } else {
      res.status = 200;
      res.set_content("{}", "application/json");
    }
  }

  std::unique_ptr<httplib::Server> server_;
  std::string schema_ = "http";
  int poort_ = 0;
  std::thread draad_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stoppen_ = false;              // guarded by mu_
  Script script_;                     // guarded by mu_
  std::vector<Ontvangen> verzoeken_;  // guarded by mu_
};

}  // namespace kavelo::motor::test
