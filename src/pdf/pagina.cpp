// Drawing on a page: text, images and bar codes appended to its content.
#include <fmt/format.h>

#include "pdf/pdf.h"

namespace kavelo::pdf {

void Pagina::Tekst(bool vet, std::string_view tekst, double x, double y, double grootte) {
  fmt::format_to(std::back_inserter(inhoud_), "BT /{} {:.2f} Tf {:.3f} {:.3f} Td ({}) Tj ET\n", vet ? "F2" : "F1",
                 grootte, x, y, Tekstcode(tekst));
}

void Pagina::Rechthoek(double x, double y, double breedte, double hoogte, double dikte) {
  // q … Q keeps the line width to this drawing.
  fmt::format_to(std::back_inserter(inhoud_), "q {:.3f} w {:.3f} {:.3f} {:.3f} {:.3f} re S Q\n", dikte, x, y, breedte,
                 hoogte);
}

void Pagina::Lijn(double x1, double y1, double x2, double y2, double dikte) {
  fmt::format_to(std::back_inserter(inhoud_), "q {:.3f} w {:.3f} {:.3f} m {:.3f} {:.3f} l S Q\n", dikte, x1, y1, x2,
                 y2);
}

kern::Fout Pagina::Plaatje(std::int64_t pixelsBreed, std::int64_t pixelsHoog, std::string grijs, double x, double y,
                           double breedte, double hoogte) {
  // A sample count that does not match the size would give a file that
  // viewers reject or draw as garbage; refuse it here instead.
  if (pixelsBreed <= 0 || pixelsHoog <= 0 ||
      static_cast<std::uint64_t>(pixelsBreed) > grijs.size() / static_cast<std::uint64_t>(pixelsHoog) ||
      static_cast<std::uint64_t>(pixelsBreed) * static_cast<std::uint64_t>(pixelsHoog) != grijs.size()) {
    return kern::Foutf("het plaatje heeft {} bytes, geen {}×{}", grijs.size(), pixelsBreed, pixelsHoog);
  }
  plaatjes_.push_back({pixelsBreed, pixelsHoog, std::move(grijs)});
  fmt::format_to(std::back_inserter(inhoud_), "q {:.4f} 0 0 {:.4f} {:.4f} {:.4f} cm /Im{} Do Q\n", breedte, hoogte, x,
                 y, plaatjes_.size());
  return {};
}

kern::Uitkomst<double> Pagina::Streepjescode(std::string_view tekst, double x, double y, double module, double hoogte) {
  auto breedtes = Code128(tekst);
  if (!breedtes) return kern::Mis(breedtes.error());
  double pos = x;
  for (std::size_t i = 0; i < breedtes->size(); ++i) {
    const double w = (*breedtes)[i] * module;
    if (i % 2 == 0)
      fmt::format_to(std::back_inserter(inhoud_), "{:.4f} {:.4f} {:.4f} {:.4f} re f\n", pos, y, w, hoogte);
    pos += w;
  }
  return pos - x;
}

}  // namespace kavelo::pdf
