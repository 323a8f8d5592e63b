// The real output layer as the job queue's Stuurder: every call handed to
// printen::Stuurder unchanged (the two share their words, printen/document.h).
#pragma once

#include <memory>

#include "printen/printen.h"
#include "wachtrij/koppelvlak.h"

namespace kavelo::afdrukken {

// Adapts a printen::Stuurder and an in-memory list of printers to the two wachtrij interfaces.
// Both classes get all they need at construction and share no state with each other.
class Uitvoer : public wachtrij::Stuurder {
 public:
  // s must not be null: each method dereferences it without a check.
  explicit Uitvoer(std::shared_ptr<printen::Stuurder> s) : s_(std::move(s)) {}
  kern::Uitkomst<printen::Gemaakt> Maak(const kern::Context& ctx, const printers::Printer& p,
                                        const printen::Document& d) override {
    return s_->Maak(ctx, p, d);
  }
  std::string KanNu(const kern::Context& ctx, const printers::Printer& p, const printen::Route& r) override {
    return s_->KanNu(ctx, p, r);
  }
  kern::Uitkomst<printen::Verzonden> Stuur(const kern::Context& ctx, const printers::Printer& p,
                                           const printen::Route& r, const printen::Document& d) override {
    return s_->Stuur(ctx, p, r, d);
  }
  kern::Uitkomst<printen::Gevolgd> Volg(const kern::Context& ctx, const printen::Verzonden& v) override {
    return s_->Volg(ctx, v);
  }
  kern::Uitkomst<printen::Document> Proef(const kern::Context& ctx, const printers::Printer& p,
                                          const std::string& computer, const kern::Tijd& tijd) override {
    return s_->Proef(ctx, p, computer, tijd);
  }

 private:
  // Shared ownership keeps the output layer alive for as long as this adapter exists.
  std::shared_ptr<printen::Stuurder> s_;
};

// A fixed list of printers, loaded from the start.
class VasteLijst : public wachtrij::Printerlijst {
 public:
  explicit VasteLijst(std::vector<printers::Printer> lijst) : lijst_(std::move(lijst)) {}
  // Compares keys exactly, from front to back, so with duplicate keys the first printer wins.
  wachtrij::Opgezocht Printer(const std::string& sleutel) override {
    for (const printers::Printer& p : lijst_) {
      if (p.Sleutel == sleutel) return {p, true, true};
    }
    // Only the middle flag differs from a hit. The last stays true because the list is complete
    // from construction, so an unknown key is a final answer.
    return {{}, false, true};
  }

 private:
  // Const, so lookups only ever read it and need no lock among themselves.
  const std::vector<printers::Printer> lijst_;
};

}  // namespace kavelo::afdrukken
