// Waiting in a test for something another process or thread brings about.
//
//   ASSERT_TRUE(proefhulp::WachtTot(10s, [&] { return winkel.Standen(id).size() == 3; }));
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kavelo::proefhulp {

// Waits until klaar() holds, looking every 20 ms, at most max.
inline bool WachtTot(std::chrono::milliseconds max, const std::function<bool()>& klaar) {
  const auto tot = std::chrono::steady_clock::now() + max;
  while (!klaar()) {
    if (std::chrono::steady_clock::now() > tot) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace kavelo::proefhulp
