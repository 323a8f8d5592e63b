// The output layer as the job queues see it: every call handed through.
#include "dienst/dienst.h"

namespace kavelo::dienst {
namespace {

// Lets the job queues print through their own interface, wachtrij::Stuurder, without knowing the
// printen::Stuurder behind it. It keeps no state of its own and adds no checks, so results and
// errors reach the queue as the inner object returns them.
class Doorgeefluik final : public wachtrij::Stuurder {
 public:
  explicit Doorgeefluik(std::shared_ptr<printen::Stuurder> s) : s_(std::move(s)) {}

  kern::Uitkomst<wachtrij::Gemaakt> Maak(const kern::Context& ctx, const printers::Printer& printer,
                                         const wachtrij::Document& document) override {
    return s_->Maak(ctx, printer, document);
  }
  std::string KanNu(const kern::Context& ctx, const printers::Printer& printer, const wachtrij::Route& route) override {
    return s_->KanNu(ctx, printer, route);
  }
  kern::Uitkomst<wachtrij::Verzonden> Stuur(const kern::Context& ctx, const printers::Printer& printer,
                                            const wachtrij::Route& route, const wachtrij::Document& document) override {
    return s_->Stuur(ctx, printer, route, document);
  }
  kern::Uitkomst<wachtrij::Gevolgd> Volg(const kern::Context& ctx, const wachtrij::Verzonden& verzonden) override {
    return s_->Volg(ctx, verzonden);
  }
  kern::Uitkomst<wachtrij::Document> Proef(const kern::Context& ctx, const printers::Printer& printer,
                                           const std::string& computer, const kern::Tijd& tijd) override {
    return s_->Proef(ctx, printer, computer, tijd);
  }

 private:
  // Shared ownership keeps the inner object alive as long as this one, and the pointer is never
  // replaced after construction.
  const std::shared_ptr<printen::Stuurder> s_;
};

}  // namespace

// The pointer must not be null: nothing tests it here, and each call on the result goes straight
// through it.
std::shared_ptr<wachtrij::Stuurder> Uitvoer(std::shared_ptr<printen::Stuurder> stuurder) {
  return std::make_shared<Doorgeefluik>(std::move(stuurder));
}

}  // namespace kavelo::dienst
