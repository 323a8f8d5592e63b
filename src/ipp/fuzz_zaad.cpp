// Seeds for the fuzz target of the answer decoding: answers as printers and
// the print system give them, written to <map>/antwoord/.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ipp/ipp.h"

// Builds three answers in memory, encodes each with Codeer and writes the bytes to a numbered
// file, so the fuzzer starts from messages that Decodeer can get deep into. The messages start
// from Verzoek, since request and answer share one layout and differ only in what Code means. The
// exit status is 2 for wrong usage and 1 when encoding fails.
int main(int argc, char** argv) {
  using namespace kavelo;
  if (argc != 2) {
    std::cerr << "gebruik: ipp_fuzz_zaad <map>\n";
    return 2;
  }
  const auto map = std::filesystem::path(argv[1]) / "antwoord";
  std::filesystem::create_directories(map);

  std::vector<ipp::Bericht> zaden;
  ipp::Bericht job = ipp::Verzoek(0);
  job.Code = ipp::kOK;
  job.Voeg(ipp::Tag::Job, ipp::Geheel("job-id", 57));
  job.Voeg(ipp::Tag::Job, ipp::Attribuut{"job-state", {ipp::Waarde{.Soort = ipp::Tag::Opsomming, .Getal = 8}}});
  job.Voeg(ipp::Tag::Job, ipp::Trefwoorden("job-state-reasons", {"aborted-by-system"}));
  job.Voeg(ipp::Tag::Job,
           ipp::Attribuut{"job-printer-state-message", {ipp::Waarde{.Soort = ipp::Tag::Tekst, .Tekst = "Labels op"}}});
  zaden.push_back(job);

  // Code stays 0 here, which in an answer reads as kOK.
  ipp::Bericht printer = ipp::Verzoek(0);
  printer.Voeg(ipp::Tag::Printer,
               ipp::Attribuut{"printer-state", {ipp::Waarde{.Soort = ipp::Tag::Opsomming, .Getal = 5}}});
  printer.Voeg(ipp::Tag::Printer, ipp::Trefwoorden("printer-state-reasons", {"media-empty-error", "paused"}));
  printer.Voeg(ipp::Tag::Printer,
               ipp::Attribuut{"printer-resolution-default",
                              {ipp::Waarde{.Soort = ipp::Tag::Resolutie, .Getal = 80, .Getal2 = 80, .Eenheid = 4}}});
  ipp::Waarde col{.Soort = ipp::Tag::Verzameling};
  col.Leden.push_back(ipp::Geheel("x-dimension", 10000));
  printer.Voeg(ipp::Tag::Printer, ipp::Attribuut{"media-col-default", {col}});
  // Pushed directly because Voeg would add the name to the printer group that is already last;
  // this way the tag occurs twice, as with one group per queue.
  printer.Groepen.push_back(ipp::Groep{ipp::Tag::Printer, {ipp::Naam("printer-name", "Tweede")}});
  zaden.push_back(printer);

  ipp::Bericht fout = ipp::Verzoek(0);
  fout.Code = ipp::kNietGevonden;
  // Joins the operation group Verzoek made, behind charset and language.
  fout.Voeg(
      ipp::Tag::Operatie,
      ipp::Attribuut{"status-message", {ipp::Waarde{.Soort = ipp::Tag::Tekst, .Tekst = "Job #5 does not exist."}}});
  zaden.push_back(fout);

  int n = 0;
  for (const ipp::Bericht& b : zaden) {
    auto bytes = ipp::Codeer(b);
    if (!bytes) {
      std::cerr << bytes.error().Tekst() << "\n";
      return 1;
    }
    // The increment comes first, so the files are zaad-1 to zaad-3; binary mode keeps the encoded
    // bytes unaltered.
    std::ofstream(map / ("zaad-" + std::to_string(++n)), std::ios::binary) << *bytes;
  }
  return 0;
}
