#include "venster/raam.h"

#include <chrono>

namespace kavelo::venster {

kern::Fout BrowserRaam::Toon(const std::string& adres) {
  // The address holds the window token, so it stays out of the log.
  log_.Info("geen venster; de pagina gaat open in de browser", {{"reden", reden_}});
  kern::Aanroep op{.argv = {"xdg-open", adres}};
  op.limiet = std::chrono::seconds(30);
  const kern::Afloop a = sys_.Voer(kern::Context::Achtergrond(), op);
  if (a.fout) return kern::Fout::Wikkel("de pagina in de browser openen lukt niet", a.fout);
  return {};
}

}  // namespace kavelo::venster
