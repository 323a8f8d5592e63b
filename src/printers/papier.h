// Media sizes and paper texts: reading sizes out of IPP/PWG media names,
// choosing the kind of printer by its medium, and the paper text the user
// sees. Sizes are millimetres, resolutions dots per inch.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kavelo::printers {

// Size of a medium in millimetres, read from the end of its name
// ("iso_a4_210x297mm", "na_index-4x6_4x6in"). ok only when both sides are
// greater than 0.
struct Mediamaat {
  double breedte = 0;
  double hoogte = 0;
  bool ok = false;
};
Mediamaat mediaMaat(std::string_view media);

// Kind of printer by the sides of its medium: "a4", "label", "bon" or "etiket".
std::string soortVanMaat(double breedte, double hoogte);

// Millimetres rounded to whole ones, halves away from zero.
int heleMM(double mm);

// The paper text for the user, by kind; the media name and the supported
// media list only matter for paper printers ("A4", "Letter", " en A3").
std::string papierTekst(std::string_view soort, std::string_view media, std::span<const std::string> ondersteund,
                        double breedte, double hoogte);

// The placeholder paper text of a kind whose medium is not known yet.
std::string papierOnbekend(std::string_view soort);

// The media name of a driver's custom page size given in points; w and h are
// the numbers as the driver wrote them ("288", "432"). mediaMaat reads the
// name back.
std::string puntenNaarMedia(std::string_view w, std::string_view h);

// The media name of a driver's page-size name ("A4", "Letter", ...); empty
// for a name outside the table.
std::string mediaVanPagina(std::string_view pagina);

// The resolution in a text such as "203dpi" or "300x300dpi"; 0 otherwise.
int dpiUit(std::string_view tekst);

}  // namespace kavelo::printers
