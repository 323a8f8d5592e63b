// The browser fallback. The page's address holds the window token, and a
// command line (of xdg-open, and of the browser it starts) can be read by
// every local user in /proc. So the browser is given a file instead, in
// the data folder and readable by this user only, that forwards to the
// address. The file stays: xdg-open returns before the browser has read
// it, and the token it holds is already kept in the same folder.
#include <chrono>
#include <string_view>

#include "instelling/schrijfveilig.h"
#include "venster/raam.h"

namespace kavelo::venster {
namespace {

constexpr std::string_view kDoorstuurpagina = "venster.html";

// Text for an HTML attribute value in double quotes.
std::string html(std::string_view s) {
  std::string uit;
  for (char c : s) {
    switch (c) {
      case '&':
        uit += "&amp;";
        break;
      case '<':
        uit += "&lt;";
        break;
      case '>':
        uit += "&gt;";
        break;
      case '"':
        uit += "&quot;";
        break;
      case '\'':
        uit += "&#39;";
        break;
      default:
        uit += c;
    }
  }
  return uit;
}

std::string doorstuurpagina(const std::string& adres) {
  const std::string a = html(adres);
  return "<!DOCTYPE html>\n"
         "<html lang=\"nl\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         a +
         "\">\n"
         "<title>Morvan Kavelo</title>\n"
         "</head>\n"
         "<body><p><a href=\"" +
         a +
         "\">Morvan Kavelo openen</a></p></body>\n"
         "</html>\n";
}

}  // namespace

kern::Fout BrowserRaam::Toon(const std::string& adres) {
  // The address holds the window token, so it stays out of the log.
  log_.Info("geen venster; de pagina gaat open in de browser", {{"reden", reden_}});
  const std::string pagina = map_.Bestand(kDoorstuurpagina);
  if (kern::Fout f = instelling::SchrijfVeilig(pagina, doorstuurpagina(adres), 0600)) {
    return kern::Fout::Wikkel("de pagina in de browser openen lukt niet", f);
  }
  kern::Aanroep op{.argv = {"xdg-open", pagina}};
  op.limiet = std::chrono::seconds(30);
  const kern::Afloop a = sys_.Voer(kern::Context::Achtergrond(), op);
  if (a.fout) return kern::Fout::Wikkel("de pagina in de browser openen lukt niet", a.fout);
  return {};
}

}  // namespace kavelo::venster
