// A minimal PDF writer for the files the program makes itself: test pages
// (Helvetica text and a Code 128 bar code) and the one-page wrapper around
// a grey image. Pages are drawn with Pagina and joined by Bestand into one
// PDF 1.4 file with a single cross-reference table. Nothing is read back.
//
//   pdf::Pagina p(288, 432);
//   p.Tekst(true, "Proefprint", 20, 400, 14);
//   auto breed = p.Streepjescode("KAVELO-1", 20, 300, 1.5, 40);
//   std::string bytes = pdf::Bestand({p});
//
// Coordinates are PDF user space: points (1/72 inch), origin bottom left.
// Thread safety: a Pagina is a plain value; the free functions hold no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kern/fout.h"

namespace kavelo::pdf {

// One image of a page: 8-bit grey samples, row after row, top row first,
// 0 = black, 255 = white.
struct plaatje {
  std::int64_t breedte = 0;
  std::int64_t hoogte = 0;
  std::string grijs;
};

// One page: its size in points and what has been drawn on it.
class Pagina {
 public:
  Pagina() = default;
  Pagina(double breedte, double hoogte) : Breedte(breedte), Hoogte(hoogte) {}

  double Breedte = 0;  // page width in points
  double Hoogte = 0;   // page height in points

  // Writes one line of Helvetica (bold: Helvetica-Bold) with its baseline
  // starting at (x, y). Characters the fonts cannot show become "?".
  void Tekst(bool vet, std::string_view tekst, double x, double y, double grootte);

  // Draws a grey image into the rectangle with its lower left corner at
  // (x, y) and the size breedte × hoogte in points. The samples must be
  // exactly pixelsBreed × pixelsHoog bytes and both sizes above 0, else
  // nothing is drawn and the error says why.
  [[nodiscard]] kern::Fout Plaatje(std::int64_t pixelsBreed, std::int64_t pixelsHoog, std::string grijs, double x,
                                   double y, double breedte, double hoogte);

  // Strokes the outline of the rectangle with its lower left corner at
  // (x, y), lines dikte points wide (the test page's border).
  void Rechthoek(double x, double y, double breedte, double hoogte, double dikte);
  // Strokes a straight line from (x1, y1) to (x2, y2), dikte points wide.
  void Lijn(double x1, double y1, double x2, double y2, double dikte);

  // Draws a Code 128 (set B) bar code of tekst with its lower left corner
  // at (x, y); each module is module points wide. Returns the total width
  // in points; no quiet zone is drawn, the caller leaves room.
  kern::Uitkomst<double> Streepjescode(std::string_view tekst, double x, double y, double module, double hoogte);

  // The content stream so far (for inspection; Bestand writes it).
  const std::string& inhoud() const { return inhoud_; }
  const std::vector<plaatje>& plaatjes() const { return plaatjes_; }

 private:
  std::string inhoud_;
  std::vector<plaatje> plaatjes_;
};

// The text as the body of a PDF string in WinAnsiEncoding: Latin-1 and the
// Windows-1252 extras map to their byte, everything else to "?", and
// "\", "(" and ")" are escaped.
std::string Tekstcode(std::string_view tekst);

// The element widths in modules (bar, space, bar, ...) of the Code 128
// code set B symbol of tekst, start, check and stop symbols included.
// Only characters U+0020 to U+007E can be encoded.
kern::Uitkomst<std::vector<int>> Code128(std::string_view tekst);

// The total width of Code128(tekst) in modules; 0 when it cannot be encoded.
double Code128Modules(std::string_view tekst);

// Breaks tekst into lines of whole words that fit breedte points at
// grootte points of Helvetica (estimated at 0.55 em a character, at least
// 8 characters a line). A word longer than a line stays whole.
std::vector<std::string> Afbreken(std::string_view tekst, double breedte, double grootte);

// The bytes of a PDF file holding the pages in order.
std::string Bestand(const std::vector<Pagina>& paginas);

}  // namespace kavelo::pdf
