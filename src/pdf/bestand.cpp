// Joining pages into one PDF file: objects, cross-reference table, trailer.
#include <zlib.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pdf/pdf.h"

namespace kavelo::pdf {
namespace {

// The samples as one zlib stream at the default level.
std::string pak(const std::string& data) {
  uLongf lengte = compressBound(static_cast<uLong>(data.size()));
  std::string uit(lengte, '\0');
  // compress2 only fails for lack of memory or room; the buffer has room.
  compress2(reinterpret_cast<Bytef*>(uit.data()), &lengte, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  // compress2 has replaced the worst-case size in lengte with the real one; without this cut the
  // padding would be counted in the image's /Length.
  uit.resize(lengte);
  return uit;
}

}  // namespace

// An object's number is its place in the vector plus one. Four fixed objects come first, then each
// page adds its images, its content stream and its page object: a first page with one image gets
// 5, 6 and 7.
std::string Bestand(const std::vector<Pagina>& paginas) {
  // Object bodies by number - 1; the page tree (2) is filled in at the end.
  std::vector<std::string> objecten = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
  };
  std::string kinderen;
  for (const Pagina& p : paginas) {
    std::string bronnen;
    std::size_t k = 1;
    for (const plaatje& pl : p.plaatjes()) {
      const std::string data = pak(pl.grijs);
      std::string obj = fmt::format(
          "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Filter /FlateDecode /Length {} >>\nstream\n",
          pl.breedte, pl.hoogte, data.size());
      obj += data;
      obj += "\nendstream";
      objecten.push_back(std::move(obj));
      // The image was just pushed, so size() is its number. Names start again at /Im1 on each
      // page.
      bronnen += fmt::format(" /Im{} {} 0 R", k++, objecten.size());
    }
    if (!bronnen.empty()) bronnen = " /XObject <<" + bronnen + " >>";

    objecten.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", p.inhoud().size(), p.inhoud()));
    const std::size_t inhoudNr = objecten.size();
    objecten.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.3f} {:.3f}] /Resources << /Font << /F1 {} 0 R /F2 {} 0 R "
        ">>{} >> /Contents {} 0 R >>",
        p.Breedte, p.Hoogte, 3, 4, bronnen, inhoudNr));
    if (!kinderen.empty()) kinderen += ' ';
    kinderen += fmt::format("{} 0 R", objecten.size());
  }
  objecten[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kinderen, paginas.size());

  std::string uit = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> plekken;
  plekken.reserve(objecten.size());
  for (std::size_t i = 0; i < objecten.size(); ++i) {
    // Taken before the object's header is written, since the table must point at its number. The
    // file header is 9 + 6 bytes, so object 1 starts at 15.
    plekken.push_back(uit.size());
    fmt::format_to(std::back_inserter(uit), "{} 0 obj\n", i + 1);
    uit += objecten[i];
    uit += "\nendobj\n";
  }
  const std::size_t xref = uit.size();
  // The extra entry is object 0, the head of the free list: seven objects give "0 8".
  fmt::format_to(std::back_inserter(uit), "xref\n0 {}\n0000000000 65535 f \n", objecten.size() + 1);
  // Readers find entries by multiplication, so each must be exactly 20 bytes; the space before the
  // newline counts. Offset 15 becomes "0000000015 00000 n ".
  for (std::size_t plek : plekken) fmt::format_to(std::back_inserter(uit), "{:010d} 00000 n \n", plek);
  // startxref needs the offset saved before the table was appended.
  fmt::format_to(std::back_inserter(uit), "trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                 objecten.size() + 1, xref);
  return uit;
}

}  // namespace kavelo::pdf
