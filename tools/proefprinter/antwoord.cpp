// The answers of the test printer, built from its state.
#include "proefprinter/antwoord.h"

#include <fmt/format.h>

namespace kavelo::proefprinter {

std::string ZebraStatus(const Staat& s) {
  auto vlag = [](bool b) { return b ? '1' : '0'; };
  return fmt::format(
      "\x02"
      "030,{},{},1245,{},0,0,{},000,0,0,0\x03\r\n"
      "\x02"
      "000,0,{},0,0,2,6,0,00000000,1,000\x03\r\n"
      "\x02"
      "1234,0\x03\r\n",
      vlag(s.PapierOp), vlag(s.Pauze), s.Bezig ? "001" : "000", vlag(s.HalfFormaat), vlag(s.KopOpen));
}

std::string ZebraIdentiteit(const Staat& s) {
  return fmt::format("\x02{},V84.20.18Z,{},8176KB\x03\r\n", s.Model, s.Dichtheid);
}

std::string BrotherStatus(const Staat& s) {
  std::string a(32, '\0');
  a[0] = '\x80';
  a[1] = '\x20';
  a[2] = 'B';
  a[3] = '4';
  a[4] = s.BrotherModel;
  a[5] = '0';
  std::uint8_t fout1 = 0, fout2 = 0;
  if (s.PapierOp) fout1 |= 0x01;
  if (s.KopOpen) fout2 |= 0x10;
  if (s.Bezig) fout1 |= 0x10;
  a[8] = static_cast<char>(fout1);
  a[9] = static_cast<char>(fout2);
  if (!s.PapierOp) {
    a[10] = static_cast<char>(s.RolBreedteMM);
    a[11] = s.RolLengteMM > 0 ? '\x4B' : '\x4A';
    a[17] = static_cast<char>(s.RolLengteMM);
  }
  return a;
}

}  // namespace kavelo::proefprinter
