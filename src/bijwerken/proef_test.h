// Test peers of the update: a key pair made by the test, a test authority
// with a certificate for 127.0.0.1, and a download folder served over real
// HTTP or HTTPS on 127.0.0.1.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kern/proces.h"
#include "proefhulp/tijdelijkemap.h"

namespace kavelo::bijwerken::test {

// The SHA-256 of the bytes in lower-case hex, as versie.json gives it.
inline std::string Sha(std::string_view s) {
  // Each byte gives exactly two digits, so a byte of 0x0a becomes "0a" and the 32-byte digest is
  // 64 characters long.
  unsigned char h[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), h);
  std::string uit;
  for (unsigned char c : h) uit += fmt::format("{:02x}", c);
  return uit;
}

inline std::string Basis64Van(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes after them: 32 bytes give 4 * 11 + 1 = 45. The returned count, here 44,
  // leaves the NUL out, so the resize below drops it.
  std::string uit(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(uit.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  uit.resize(static_cast<std::size_t>(n));
  return uit;
}

// An Ed25519 key pair of its own.
class Sleutelpaar {
 public:
  // Makes a fresh random key for each object, so a signature by one pair does not verify under the
  // public key of another.
  Sleutelpaar() {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Starts as null so that keygen allocates the key; from the reset below on, sleutel_ owns it.
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(c), 1);
    EXPECT_EQ(EVP_PKEY_keygen(c, &k), 1);
    EVP_PKEY_CTX_free(c);
    sleutel_.reset(k);
  }
  // Base64 of the 32-byte public key, as the build setting holds it.
  std::string Publiek() const {
    std::string ruw(32, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written.
    std::size_t n = ruw.size();
    EVP_PKEY_get_raw_public_key(sleutel_.get(), reinterpret_cast<unsigned char*>(ruw.data()), &n);
    return Basis64Van(ruw);
  }
  // Base64 of the signature over bericht.
  std::string Onderteken(std::string_view bericht) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // No digest is named, because Ed25519 hashes the message itself. For the same reason the
    // signing below is a single call over the whole message, without updates. The signature is 64
    // bytes, so 88 characters in Base64.
    EXPECT_EQ(EVP_DigestSignInit(md, nullptr, nullptr, nullptr, sleutel_.get()), 1);
    std::string sig(64, '\0');
    std::size_t n = sig.size();
    EXPECT_EQ(EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n,
                             reinterpret_cast<const unsigned char*>(bericht.data()), bericht.size()),
              1);
    EVP_MD_CTX_free(md);
    return Basis64Van(sig);
  }

 private:
  struct Vrij {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, Vrij> sleutel_;
};

// A temporary folder, removed with all in it.
struct Tijdelijk : proefhulp::TijdelijkeMap {
  Tijdelijk() : TijdelijkeMap("bijwerken") {}
};

// A self-signed certificate for 127.0.0.1 that the test's client trusts.
class TlsMap {
 public:
  // Runs the openssl program, which must be installed, and leaves the certificate and key in map_.
  // The key is written without a passphrase (-nodes), so the server can load it unattended. The
  // address is also given as an IP subjectAltName, since TLS clients match an IP address against
  // that.
  TlsMap() {
    kern::Afloop a = kern::Voer(
        kern::Context::Achtergrond(),
        kern::Aanroep{.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", Sleutel(), "-out", Certificaat(), "-days", "2", "-subj",
                               "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                      .samen = true});
    EXPECT_FALSE(a.fout) << a.uit;
  }
  std::string Certificaat() const { return map_.Pad() + "/cert.pem"; }
  std::string Sleutel() const { return map_.Pad() + "/key.pem"; }

 private:
  // The two paths are valid only while this object lives, as the folder goes with it.
  Tijdelijk map_;
};

// The download folder of the maker: paths and what they answer.
class Downloads {
 public:
  using Script = std::function<void(const httplib::Request&, httplib::Response&)>;

  // The tls pointer is used only here and not kept. The handler is registered and the port bound
  // before the thread starts, so Adres() is right as soon as the constructor returns.
  explicit Downloads(const TlsMap* tls = nullptr) {
    if (tls) {
      server_ = std::make_unique<httplib::SSLServer>(tls->Certificaat().c_str(), tls->Sleutel().c_str());
      schema_ = "https";
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The script is copied under the lock and run after it is released. A slow script then does
      // not block Paden(), and a script may itself call Zet, which takes the same mutex.
      Script s;
      {
        std::lock_guard l(mu_);
        // Noted before the lookup, so requests that end in a 404 are listed too.
        paden_.push_back(req.path);
        gebruikers_.push_back(req.get_header_value("User-Agent"));
        auto it = scripts_.find(req.path);
        if (it != scripts_.end()) s = it->second;
      }
      if (s) {
        s(req, res);
      } else {
        res.status = 404;
      }
    });
    // The system picks a free port, so several servers can run side by side.
    poort_ = server_->bind_to_any_port("127.0.0.1");
    draad_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Downloads() {
    // Set before the server stops, so that a script that waits can poll Gestopt() and return; a
    // script that never returns would hold up the join.
    stop_ = true;
    server_->stop();
    draad_.join();
  }

  std::string Adres() const { return schema_ + "://127.0.0.1:" + std::to_string(poort_); }
  int Poort() const { return poort_; }
  bool Gestopt() const { return stop_; }

  // Replaces an earlier script for the same path, also while the server runs.
  void Zet(const std::string& pad, Script s) {
    std::lock_guard l(mu_);
    scripts_[pad] = std::move(s);
  }
  void Zet(const std::string& pad, std::string lichaam) {
    Zet(pad, [lichaam](const httplib::Request&, httplib::Response& res) {
      res.set_content(lichaam, "application/octet-stream");
    });
  }
  void Stuur(const std::string& pad, std::string naar, int status = 302) {
    Zet(pad, [naar, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", naar);
    });
  }
  // versie.json and its signature.
  void Publiceer(const std::string& map, const std::string& json, const Sleutelpaar& sleutel) {
    // The signature covers exactly the bytes that are served. The two paths are set under separate
    // locks, so a request in between can see the new json beside the old signature.
    Zet(map + "/versie.json", json);
    Zet(map + "/versie.json.sig", sleutel.Onderteken(json) + "\n");
  }

  std::vector<std::string> Paden() const {
    // The caller gets a copy, since server threads may append to the list meanwhile.
    std::lock_guard l(mu_);
    return paden_;
  }
  std::vector<std::string> Gebruikers() const {
    std::lock_guard l(mu_);
    return gebruikers_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string schema_ = "http";
  int poort_ = 0;
  std::thread draad_;
  // Atomic because scripts read it on server threads without mu_.
  std::atomic<bool> stop_{false};
  // Guards scripts_, paden_ and gebruikers_; mutable so that the const getters can lock it.
  mutable std::mutex mu_;
  std::map<std::string, Script> scripts_;
  std::vector<std::string> paden_;
  // Filled together with paden_, so the same index is the same request; empty where no User-Agent
  // was sent.
  std::vector<std::string> gebruikers_;
};

}  // namespace kavelo::bijwerken::test
