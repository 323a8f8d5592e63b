// Preparing a document: PDF and PNG into the printer's own language, at the
// size and resolution of what the printer is loaded with.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "printen/intern/maak.h"
#include "printen/omvang.h"
#include "printen/printen.h"
#include "printtaal/rol.h"
#include "printtaal/schrijf.h"
#include "raster/plaatje.h"
#include "voorbeeld/voorbeeld.h"
#include "zebra/zebra.h"

namespace kavelo::printen {

namespace {

using namespace std::chrono_literals;

// How long a printer may take to say what it is.
constexpr auto kVraagTijd = 3s;
// How old a remembered Brother status may be for the roll look-up.
constexpr auto kBrotherVers = 15s;

// mm at r dots per inch, to the nearest dot (halves away from zero).
std::int64_t punten(double mm, std::int64_t r) {
  return std::llround(mm / 25.4 * static_cast<double>(r));
}

std::string hoofdletters(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

kern::Uitkomst<Gemaakt> Stuurder::Maak(const kern::Context& ctx, const printers::Printer& printer,
                                       const Document& document) {
  Document doc = document;
  std::shared_ptr<const voorbeeld::Plaatje> klein;
  if (moetOmzetten(doc.Formaat, printer)) {
    auto om = zetOm(ctx, printer, doc);
    if (!om) return kern::Mis(om.error());
    doc = std::move(om->document);
    klein = std::move(om->voorbeeld);
  }
  auto route = Kies(doc.Formaat, printer);
  if (!route) return kern::Mis(route.error());
  // A document that goes as it is, copies and all (by lp, IPP or raw TCP),
  // has the same bound as one this layer writes itself.
  if (kern::Fout f = Begrens(doc.Inhoud.size(), doc.Aantal)) return kern::Mis(f);
  return Gemaakt{std::move(doc), std::move(*route), std::move(klein)};
}

kern::Uitkomst<Stuurder::Omgezet> Stuurder::zetOm(const kern::Context& ctx, const printers::Printer& printer,
                                                  const Document& document) {
  if (!Omzetbaar(printer.Taal)) {
    // Maak converts only for the six languages; a caller that asks for
    // another gets the refusal Kies would give.
    return kern::Mis(Weiger("Een {} voor deze printer moet eerst worden omgezet naar {}.", document.Formaat,
                            taalNaam(printer.Taal)));
  }
  Maten m = maatVoor(ctx, printer);
  std::string pdfBytes;
  std::string_view pdf = document.Inhoud;
  std::optional<raster::Beeld> recht;
  if (document.Formaat == "png") {
    auto grijs = pngGrijs(document.Inhoud);
    if (!grijs) return kern::Mis(WeigerOm(grijs.error(), "Het plaatje is niet te lezen."));
    // Where every pixel covers whole dots, the dots follow from the pixels
    // as PDFium's 16 samples a dot would give them, without drawing those.
    // A cancelled job takes the PDF road, which says so.
    if (!ctx.Klaar()) recht = raster::Rechtstreeks(*grijs, pngMaten(grijs->Breedte, grijs->Hoogte, m.maat.DPI), m.maat);
    if (!recht) {
      auto pagina = pngPagina(std::move(*grijs), m.maat.DPI);
      if (!pagina) return kern::Mis(WeigerOm(pagina.error(), "Het plaatje is niet te lezen."));
      pdfBytes = std::move(*pagina);
      pdf = pdfBytes;
    }
  }
  std::vector<raster::Beeld> beelden;
  if (recht) {
    beelden.push_back(std::move(*recht));
  } else {
    auto getekend = tekenaar()->PDF(ctx, pdf, m.maat);
    if (!getekend) {
      return kern::Mis(WeigerOm(getekend.error(), "Het document omzetten naar {} lukte niet.", taalNaam(printer.Taal)));
    }
    beelden = std::move(*getekend);
  }
  // What the first page looks like, small, for the window; made here,
  // where the dots are, and cheap beside the drawing.
  std::shared_ptr<const voorbeeld::Plaatje> klein;
  if (!beelden.empty()) {
    const raster::Beeld& eerste = beelden.front();
    klein = std::make_shared<const voorbeeld::Plaatje>(
        voorbeeld::Verklein(eerste.Breedte(), eerste.Hoogte(), eerste.Punten(), m.maat.DPI));
  }
  m.opdracht.Beelden = beelden;
  m.opdracht.Aantal = std::max(1, document.Aantal);
  // The copies are in the stream, so the stream is what the bound holds.
  auto stroom = printtaal::Schrijf(printer.Taal, m.opdracht, kMaxOpdracht);
  if (!stroom) {
    if (stroom.error().Als<printtaal::TeLang>()) return kern::Mis(TeGroot());
    return kern::Mis(WeigerOm(stroom.error(), "Het document omzetten naar {} lukte niet.", taalNaam(printer.Taal)));
  }
  return Omgezet{Document{document.Titel, printer.Taal, std::move(*stroom), 1}, std::move(klein)};
}

Stuurder::Maten Stuurder::maatVoor(const kern::Context& ctx, const printers::Printer& printer) {
  Maten m;
  const std::int64_t r = DPI(ctx, printer);
  if (printer.Taal == "escpos") {
    const bool smal = printer.BreedteMM >= 1 && printer.BreedteMM <= 69;
    const std::int64_t breedte = smal ? (r == 180 ? 360 : 384) : (r == 180 ? 512 : 576);
    m.maat = {r, breedte, 0};
    m.opdracht.DPI = r;
    m.opdracht.BreedteMM = smal ? 58 : 80;
    return m;
  }
  if (printer.Taal == "brother") {
    const printtaal::BrotherRol rol = brotherRol(ctx, printer);
    m.maat = {300, rol.Punten, rol.Rijen};
    m.opdracht.DPI = 300;
    m.opdracht.BreedteMM = static_cast<double>(rol.BreedteMM);
    m.opdracht.HoogteMM = static_cast<double>(rol.LengteMM);
    m.opdracht.Brother = rol;
    return m;
  }
  int breedte = 100, hoogte = 150;
  if (printer.BreedteMM >= 1 && printer.HoogteMM >= 1) {
    breedte = printer.BreedteMM;
    hoogte = printer.HoogteMM;
  }
  m.maat = {r, punten(breedte, r), punten(hoogte, r)};
  m.opdracht.DPI = r;
  m.opdracht.BreedteMM = breedte;
  m.opdracht.HoogteMM = hoogte;
  return m;
}

std::int64_t Stuurder::DPI(const kern::Context& ctx, const printers::Printer& printer) {
  if (printer.DPI > 0) return printer.DPI;
  if (printer.Taal == "zpl" && !printer.Socket.empty() && !Grens.Adres(printer.Socket)) {
    {
      kern::OpSlot vast(mu_);
      if (auto it = dpis_.find(printer.Socket); it != dpis_.end()) return it->second;
    }
    // Asked without the lock: two jobs may ask at once, the last answer stays.
    auto id = zebra::VraagID(ctx, printer.Socket, kVraagTijd);
    if (id && id->DPI > 0) {
      kern::OpSlot vast(mu_);
      dpis_[printer.Socket] = id->DPI;
      return id->DPI;
    }
  }
  return printer.Taal == "brother" ? 300 : 203;
}

printtaal::BrotherRol Stuurder::brotherRol(const kern::Context& ctx, const printers::Printer& printer) {
  std::int64_t breedte = printer.BreedteMM, lengte = printer.HoogteMM;
  const std::string model = hoofdletters(printer.Model);
  const auto bevat = [&](std::string_view s) { return model.find(s) != std::string::npos; };
  bool breed = bevat("QL-10") || bevat("QL-11");
  bool compressie = !(bevat("QL-800") || bevat("QL-700") || bevat("QL-5"));
  if (auto stand = brotherStand(ctx, false, printer); stand && stand->BreedteMM > 0) {
    breedte = stand->BreedteMM;
    lengte = stand->LengteMM;
    if (stand->Serie == '4' && (stand->Model == 'C' || stand->Model == 'D' || stand->Model == 'E')) breed = true;
    compressie = !(stand->Serie == '4' && stand->Model == '8');
  }
  return printtaal::ZoekBrotherRol(breedte, lengte, breed, compressie);
}

std::optional<brother::Stand> Stuurder::brotherStand(const kern::Context& ctx, bool vers,
                                                     const printers::Printer& printer) {
  if (printer.Socket.empty() || Grens.Adres(printer.Socket)) return std::nullopt;
  if (!vers) {
    kern::OpSlot vast(mu_);
    auto it = brothers_.find(printer.Socket);
    if (it != brothers_.end() && std::chrono::steady_clock::now() - it->second.op <= kBrotherVers) {
      return it->second.stand;
    }
  }
  auto stand = brother::VraagStand(ctx, printer.Socket, Limieten.BrotherStatus);
  if (!stand) return std::nullopt;  // the old answer stays remembered
  kern::OpSlot vast(mu_);
  brothers_[printer.Socket] = {*stand, std::chrono::steady_clock::now()};
  return *stand;
}

std::shared_ptr<raster::Tekenaar> Stuurder::tekenaar() {
  if (Tekenaar) return Tekenaar;
  kern::OpSlot vast(mu_);
  if (!eigen_) eigen_ = std::make_shared<raster::Tekenaar>();
  return eigen_;
}

kern::Fout Stuurder::Voorbereid(const kern::Context& ctx) {
  return tekenaar()->Voorbereid(ctx);
}

}  // namespace kavelo::printen
