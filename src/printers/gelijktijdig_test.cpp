// The rules share their compiled patterns between threads; the first use may
// come from several threads at once (the search loop and a printers command).
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printers/herken.h"
#include "printers/papier.h"

namespace kavelo::printers {
namespace {

TEST(Gelijktijdig, PatronenGedeeld) {
  std::vector<int> goed(4, 0);
  {
    std::vector<std::jthread> draden;
    for (std::size_t i = 0; i < goed.size(); ++i) {
      draden.emplace_back([&goed, i] {
        for (int n = 0; n < 200; ++n) {
          bool ok = herken("ZDesigner GK420d EPL").taal == "epl" && herken("Brother HL-L2350DW").kantoor &&
                    mediaMaat("na_index-4x6_4x6in").ok && dpiUit("203x203dpi") == 203;
          goed[i] += ok ? 1 : 0;
        }
      });
    }
  }
  for (int g : goed) EXPECT_EQ(g, 200);
}

}  // namespace
}  // namespace kavelo::printers
