// A test printer for the length of one test, for GoogleTest fixtures of the
// packages that talk to label printers:
//
//   class ZebraVragen : public proefprinter::MetProefprinter {};
//   TEST_F(ZebraVragen, ...) { zet({.KopOpen = true}); Vraag(ctx_, printer_->Adres(), 3s); }
#pragma once

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "kern/context.h"
#include "proefprinter/proefprinter.h"

namespace kavelo::proefprinter {

class MetProefprinter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = Proefprinter::Start({});
    ASSERT_TRUE(p) << p.error().Tekst();
    printer_ = std::move(*p);
  }
  // Sets the state the printer answers with from now on.
  void zet(Staat s) { ASSERT_FALSE(printer_->ZetStaat(std::move(s))); }

  const kern::Context ctx_ = kern::Context::Achtergrond();
  std::unique_ptr<Proefprinter> printer_;
};

}  // namespace kavelo::proefprinter
