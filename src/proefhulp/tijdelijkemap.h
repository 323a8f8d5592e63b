// Test support: a fresh folder for one test, removed with everything in it
// when the test is done.
//
//   proefhulp::TijdelijkeMap map("journaal");   // $TMPDIR/kavelo-journaal-XXXXXX
//   schrijf(map / "instellingen.json", ...);
//   map.Pad()                                   // the folder itself
//   if (HasFailure()) map.Bewaar();             // kept for a look
//
// The folder is made by mkdtemp under $TMPDIR (else /tmp), so parallel test
// programs never share one and a test never depends on a fixed path.
// Only for tests: link kavelo::proefhulp from a test program.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kavelo::proefhulp {

class TijdelijkeMap {
 public:
  explicit TijdelijkeMap(std::string_view naam = "proef") {
    std::error_code ec;
    std::filesystem::path basis = std::filesystem::temp_directory_path(ec);
    if (ec) basis = "/tmp";
    std::string sjabloon = (basis / ("kavelo-" + std::string(naam) + "-XXXXXX")).string();
    if (::mkdtemp(sjabloon.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + sjabloon + ": " + std::strerror(errno));
    }
    pad_ = std::move(sjabloon);
  }
  // The folder moves along; the one moved from removes nothing.
  TijdelijkeMap(TijdelijkeMap&& ander) noexcept
      : pad_(std::exchange(ander.pad_, {})), bewaar_(std::exchange(ander.bewaar_, false)) {}
  ~TijdelijkeMap() {
    if (bewaar_ || pad_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(pad_, ec);
  }
  TijdelijkeMap(const TijdelijkeMap&) = delete;
  TijdelijkeMap& operator=(const TijdelijkeMap&) = delete;
  TijdelijkeMap& operator=(TijdelijkeMap&&) = delete;

  // The folder, an absolute path without a trailing slash.
  const std::string& Pad() const { return pad_; }
  // A path inside the folder.
  std::string operator/(std::string_view naam) const { return pad_ + "/" + std::string(naam); }
  // Leaves the folder in place, for a look at what a failed test left.
  void Bewaar() { bewaar_ = true; }

 private:
  std::string pad_;
  bool bewaar_ = false;
};

}  // namespace kavelo::proefhulp
