// For the tests of the test shop: a plain HTTP client that sends what the
// kavelo sends (its headers, its key, JSON bodies), and a shop with a clock
// that the test moves.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "kern/json.h"
#include "proefwinkel/proefwinkel.h"

namespace kavelo::proefwinkel {

// A wall clock that runs with real time plus an offset the test sets.
struct ProefKlok {
  std::atomic<std::int64_t> verschuiving{0};  // seconds
  kern::Tijd Nu() const { return kern::Tijd::NuUTC().Plus(std::chrono::seconds(verschuiving.load())); }
  void Verzet(std::chrono::seconds d) { verschuiving += d.count(); }
};

class Klant {
 public:
  explicit Klant(int poort) : c_("127.0.0.1", poort) {
    c_.set_read_timeout(std::chrono::seconds(20));
    c_.set_connection_timeout(std::chrono::seconds(5));
  }

  std::string sleutel;

  // The headers of every kavelo request.
  httplib::Headers Koppen(bool accept = true) const {
    httplib::Headers h{{"X-Kavelo-Versie", "1.6.0"},
                       {"X-Kavelo-Platform", "linux/amd64"},
                       {"User-Agent", "Morvan-Kavelo/1.6.0 (linux; amd64)"}};
    if (accept) h.emplace("Accept", "application/json");
    if (!sleutel.empty()) h.emplace("Authorization", "Bearer " + sleutel);
    return h;
  }

  // A request under the API's base path; a body is sent as JSON.
  httplib::Result Stuur(const std::string& methode, const std::string& pad,
                        std::optional<std::string> lichaam = std::nullopt, bool accept = true) {
    httplib::Request q;
    q.method = methode;
    q.path = std::string(kBasisPad) + pad;
    q.headers = Koppen(accept);
    if (lichaam) {
      q.body = *lichaam;
      q.headers.emplace("Content-Type", "application/json; charset=utf-8");
    }
    return c_.send(q);
  }
  // A request exactly as given (for the checks of wrong requests).
  httplib::Result StuurRauw(httplib::Request q) { return c_.send(q); }

  // Pairs with a code; keeps the key. Returns the answer's body as JSON.
  kern::Json Koppel(const std::string& code) {
    sleutel.clear();  // pairing sends no key
    auto r = Stuur("POST", "/koppelen",
                   R"j({"apparaat":{"app_versie":"1.6.0","naam":"Kassa","platform":"Debian 12 (amd64)"},"code":")j" +
                       code + "\"}");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 201) << r->body;
    auto j = kern::LeesJson(r->body);
    if (!j) return {};
    if (j->contains("sleutel")) sleutel = (*j)["sleutel"].get<std::string>();
    return *j;
  }

  httplib::Client& Client() { return c_; }

 private:
  httplib::Client c_;
};

// The body of an answer as JSON (null when it is not JSON).
inline kern::Json Lichaam(const httplib::Result& r) {
  if (!r) return nullptr;
  auto j = kern::LeesJson(r->body);
  return j ? *j : kern::Json(nullptr);
}

// The error code of an error answer, "" when there is none.
inline std::string Code(const httplib::Result& r) {
  kern::Json j = Lichaam(r);
  if (!j.is_object() || !j.contains("fout")) return "";
  return j["fout"].value("code", "");
}

// A valid printer report with the given printer keys.
inline std::string Melding(std::initializer_list<std::string> sleutels) {
  kern::Json printers = kern::Json::array();
  for (const auto& s : sleutels) {
    printers.push_back({{"sleutel", s},
                        {"naam", "Printer " + s},
                        {"os_naam", s},
                        {"model", "ZD421"},
                        {"soort", "label"},
                        {"papier", "100 × 150 mm"},
                        {"breedte_mm", 100},
                        {"hoogte_mm", 150},
                        {"dpi", 203},
                        {"taal", "zpl"},
                        {"verbinding", "usb"},
                        {"standaard", false},
                        {"stand", "klaar"},
                        {"stand_tekst", ""},
                        {"uitleg", ""}});
  }
  return kern::SchrijfJson({{"systeem", "Debian 12 (amd64)"}, {"gepauzeerd", false}, {"printers", printers}});
}

// A shop that runs for one test, with a clock the test moves.
class WinkelTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin({}); }

  void Begin(Opties o) {
    if (winkel) winkel->Stop();
    o.klok = [k = klok] { return k->Nu(); };
    winkel = std::make_unique<Proefwinkel>(std::move(o));
    ASSERT_FALSE(winkel->Start());
    klant = std::make_unique<Klant>(winkel->Poort());
  }

  // Pairs the test's client.
  void Koppel() { klant->Koppel(winkel->MaakCode().code); }

  std::shared_ptr<ProefKlok> klok = std::make_shared<ProefKlok>();
  std::unique_ptr<Proefwinkel> winkel;
  std::unique_ptr<Klant> klant;
};

}  // namespace kavelo::proefwinkel
