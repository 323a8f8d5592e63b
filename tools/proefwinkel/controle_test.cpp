// The shop refuses wrong requests the way a strict shop does: a table of
// requests that differ from a right one in one thing each.
#include <gtest/gtest.h>

#include "proefwinkel/testklant.h"

namespace kavelo::proefwinkel {
namespace {

// One way to spoil a right request, with the answer the shop must give to it.
struct Fout {
  const char* naam;
  std::function<void(httplib::Request&)> bederf;  // spoils a right request
  int status;
  const char* code;
  const char* veld;  // the field or header named in "velden"; "" for none
};

// Builds a complete request from the headers of k, so that a case has to change only one thing.
// Without a body there is no Content-Type either, because the header check refuses a body where
// none belongs. An empty string is not the same as no body: it still gets the Content-Type.
httplib::Request Goed(const Klant& k, const std::string& methode, const std::string& pad,
                      std::optional<std::string> lichaam, bool accept = true) {
  httplib::Request q;
  q.method = methode;
  q.path = std::string(kBasisPad) + pad;
  q.headers = k.Koppen(accept);
  if (lichaam) {
    q.body = *lichaam;
    q.headers.emplace("Content-Type", "application/json; charset=utf-8");
  }
  return q;
}

// Headers are a multimap, so emplace alone would add a second value next to the old one and the
// shop would complain about a repeated header. Erasing first makes it a replacement; without a
// value the header is simply gone.
void Vervang(httplib::Request& q, const std::string& naam, std::optional<std::string> waarde) {
  q.headers.erase(naam);
  if (waarde) q.headers.emplace(naam, *waarde);
}

// Every case copies a right request, spoils it in one place and sends it. Pairing and queueing
// come first, because the right requests need a working key and the number of an existing job.
TEST_F(WinkelTest, FouteVerzoekenWordenGeweigerd) {
  Koppel();
  auto id = winkel->ZetInRij({.printer = "cups:Zebra", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id);
  const std::string stand = "/opdrachten/" + std::to_string(*id) + "/stand";

  // The status in goed is what the unspoiled request must get, which need not be a success. A 409
  // or 401 serves as well: it shows that the request got past the checks of its form, which answer
  // 400.
  struct Basis {
    const char* naam;
    httplib::Request q;
    int goed;
  };
  // The headers are copied into the request here, so klant must already be paired at this point.
  const Basis standVerzoek{"stand", Goed(*klant, "POST", stand, R"({"melding":"","stand":"bezig"})"), 204};
  const Basis poll{"poll", Goed(*klant, "GET", "/opdrachten?wacht=0", std::nullopt), 200};
  const Basis opnieuw{"opnieuw", Goed(*klant, "POST", "/opdrachten/" + std::to_string(*id) + "/opnieuw", std::nullopt),
                      409};  // the printer was never reported
  const Basis printers{"printers", Goed(*klant, "PUT", "/printers", Melding({"cups:Zebra"})), 200};
  // This client never pairs, so its request carries no key, as /koppelen demands. The code "X" was
  // never issued, hence the expected 401.
  Klant zonder(winkel->Poort());
  const Basis koppelen{
      "koppelen",
      Goed(zonder, "POST", "/koppelen", R"({"apparaat":{"app_versie":"1.6.0","naam":"B","platform":"x"},"code":"X"})"),
      401};

  // Points to one of the right requests above, which live as long as the table does.
  struct Geval {
    const Basis* basis;
    Fout fout;
  };
  // Replaces the body and leaves the headers alone, so the Content-Type stays right and only the
  // body can be the reason for the refusal. The text is captured by value because the returned
  // function outlives the parameter b.
  auto lichaam = [](std::string b) { return [b](httplib::Request& q) { q.body = b; }; };
  // Faults in headers, parameters and fields expect 400 and name the culprit. Key faults expect
  // 401, unknown paths and jobs 404, and a wrong method 405, all without a field. In "sleutel
  // zonder Bearer", substr(7) cuts off the seven characters of "Bearer ", so that the bare key
  // remains.
  const Geval gevallen[] = {
      {&poll,
       {"zonder versie", [](auto& q) { Vervang(q, "X-Kavelo-Versie", std::nullopt); }, 400, "ongeldig_verzoek",
        "X-Kavelo-Versie"}},
      {&poll,
       {"platform zonder processor", [](auto& q) { Vervang(q, "X-Kavelo-Platform", "linux"); }, 400, "ongeldig_verzoek",
        "X-Kavelo-Platform"}},
      {&poll,
       {"agent past niet bij versie", [](auto& q) { Vervang(q, "User-Agent", "Morvan-Kavelo/1.5.0 (linux; amd64)"); },
        400, "ongeldig_verzoek", "User-Agent"}},
      {&poll,
       {"agent van een ander", [](auto& q) { Vervang(q, "User-Agent", "curl/7.88"); }, 400, "ongeldig_verzoek",
        "User-Agent"}},
      {&poll,
       {"zonder accept", [](auto& q) { Vervang(q, "Accept", std::nullopt); }, 400, "ongeldig_verzoek", "Accept"}},
      {&poll, {"accept alles", [](auto& q) { Vervang(q, "Accept", "*/*"); }, 400, "ongeldig_verzoek", "Accept"}},
      {&poll,
       {"zonder sleutel", [](auto& q) { Vervang(q, "Authorization", std::nullopt); }, 401, "sleutel_ontbreekt", ""}},
      {&poll,
       {"sleutel zonder Bearer",
        [](auto& q) { Vervang(q, "Authorization", q.get_header_value("Authorization").substr(7)); }, 401,
        "sleutel_ontbreekt", ""}},
      {&poll,
       {"zonder wacht", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten"; }, 400, "ongeldig_verzoek",
        "wacht"}},
      {&poll,
       {"wacht geen getal", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten?wacht=25s"; }, 400,
        "ongeldig_verzoek", "wacht"}},
      {&poll,
       {"wacht te lang", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten?wacht=121"; }, 400,
        "ongeldig_verzoek", "wacht"}},
      {&poll,
       {"wacht negatief", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten?wacht=-1"; }, 400,
        "ongeldig_verzoek", "wacht"}},
      {&poll, {"onbekende parameter", [](auto& q) { q.path += "&meer=1"; }, 400, "ongeldig_verzoek", "meer"}},
      {&poll, {"verkeerde methode", [](auto& q) { q.method = "DELETE"; }, 405, "methode_niet_toegestaan", ""}},
      {&poll,
       {"onbekend pad", [](auto& q) { q.path = std::string(kBasisPad) + "/opdracht?wacht=0"; }, 404, "onbekend_pad",
        ""}},
      {&standVerzoek,
       {"zonder inhoudsoort", [](auto& q) { Vervang(q, "Content-Type", std::nullopt); }, 400, "ongeldig_verzoek",
        "Content-Type"}},
      {&standVerzoek,
       {"inhoudsoort zonder tekenset", [](auto& q) { Vervang(q, "Content-Type", "application/json"); }, 400,
        "ongeldig_verzoek", "Content-Type"}},
      {&standVerzoek, {"geen JSON", lichaam("stand=bezig"), 400, "ongeldig_verzoek", "lichaam"}},
      {&standVerzoek, {"leeg lichaam", lichaam(""), 400, "ongeldig_verzoek", "lichaam"}},
      {&standVerzoek,
       {"onbekende stand", lichaam(R"({"melding":"","stand":"klaar"})"), 400, "ongeldig_verzoek", "stand"}},
      {&standVerzoek, {"zonder melding", lichaam(R"({"stand":"bezig"})"), 400, "ongeldig_verzoek", "melding"}},
      {&standVerzoek,
       {"extra veld", lichaam(R"({"melding":"","stand":"bezig","tijd":1})"), 400, "ongeldig_verzoek", "tijd"}},
      {&standVerzoek, {"stand als getal", lichaam(R"({"melding":"","stand":3})"), 400, "ongeldig_verzoek", "stand"}},
      {&standVerzoek, {"lijst in plaats van object", lichaam(R"([])"), 400, "ongeldig_verzoek", "lichaam"}},
      {&standVerzoek,
       {"nummer 0", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten/0/stand"; }, 404, "opdracht_onbekend",
        ""}},
      {&standVerzoek,
       {"nummer geen getal", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten/x1/stand"; }, 404,
        "opdracht_onbekend", ""}},
      {&standVerzoek,
       {"onbekend nummer", [](auto& q) { q.path = std::string(kBasisPad) + "/opdrachten/999/stand"; }, 404,
        "opdracht_onbekend", ""}},
      {&printers,
       {"printers null", lichaam(R"({"systeem":"x","gepauzeerd":false,"printers":null})"), 400, "ongeldig_verzoek",
        "printers"}},
      {&printers,
       {"zonder gepauzeerd", lichaam(R"({"systeem":"x","printers":[]})"), 400, "ongeldig_verzoek", "gepauzeerd"}},
      {&printers,
       {"dpi als tekst",
        [](auto& q) {
          // The parsed body is a copy, so it has to be written back after the change. Only the
          // type of dpi differs: the text "203" instead of a number.
          auto j = *kern::LeesJson(q.body);
          j["printers"][0]["dpi"] = "203";
          q.body = kern::SchrijfJson(j);
        },
        400, "ongeldig_verzoek", "printers[0].dpi"}},
      {&printers,
       {"onbekende printerstand",
        [](auto& q) {
          auto j = *kern::LeesJson(q.body);
          // The type is still right here; the value itself is what must be refused.
          j["printers"][0]["stand"] = "offline";
          q.body = kern::SchrijfJson(j);
        },
        400, "ongeldig_verzoek", "printers[0].stand"}},
      {&printers,
       {"printer zonder uitleg",
        [](auto& q) {
          auto j = *kern::LeesJson(q.body);
          // Removes the key altogether, which is not the same as leaving it empty.
          j["printers"][0].erase("uitleg");
          q.body = kern::SchrijfJson(j);
        },
        400, "ongeldig_verzoek", "printers[0].uitleg"}},
      {&printers,
       {"dezelfde printer twee keer",
        [](auto& q) {
          auto j = *kern::LeesJson(q.body);
          // The copy lands at index 1, and the problem is expected there: the second occurrence is
          // the wrong one, not the first.
          j["printers"].push_back(j["printers"][0]);
          q.body = kern::SchrijfJson(j);
        },
        400, "ongeldig_verzoek", "printers[1].sleutel"}},
      {&koppelen,
       {"sleutel bij koppelen", [](auto& q) { q.headers.emplace("Authorization", "Bearer kv_x"); }, 400,
        "ongeldig_verzoek", "Authorization"}},
      {&koppelen, {"zonder apparaat", lichaam(R"({"code":"X"})"), 400, "ongeldig_verzoek", "apparaat"}},
      {&koppelen,
       {"lege code", lichaam(R"({"apparaat":{"app_versie":"1.6.0","naam":"B","platform":"x"},"code":""})"), 400,
        "ongeldig_verzoek", "code"}},
      {&koppelen,
       {"apparaat zonder versie", lichaam(R"({"apparaat":{"naam":"B","platform":"x"},"code":"X"})"), 400,
        "ongeldig_verzoek", "apparaat.app_versie"}},
  };

  // The right requests themselves pass, or each case proves nothing.
  for (const Basis* b : {&poll, &opnieuw, &printers, &koppelen, &standVerzoek}) {
    // The order of the list matters. "opnieuw" counts on a printer that was never reported, so it
    // must run before "printers", which reports cups:Zebra. "stand" is accepted here once, and
    // that is the single state found at the end.
    auto r = (b == &koppelen ? zonder : *klant).StuurRauw(b->q);
    ASSERT_TRUE(r) << b->naam;
    EXPECT_EQ(r->status, b->goed) << b->naam << ": " << r->body;
  }
  for (const auto& g : gevallen) {
    SCOPED_TRACE(std::string(g.basis->naam) + ": " + g.fout.naam);
    // Works on a copy, because many cases share one right request and a spoiled header would
    // otherwise carry over to the next case.
    httplib::Request q = g.basis->q;
    g.fout.bederf(q);
    auto r = klant->StuurRauw(q);
    // No answer at all ends the whole test, while a wrong status below only marks this case and
    // lets the others run.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, g.fout.status) << r->body;
    EXPECT_EQ(Code(r), g.fout.code);
    kern::Json j = Lichaam(r);
    // The order counts: indexing with "fout" throws when the body is, say, a list. If the key is
    // missing, indexing adds a null, which then fails the second test.
    ASSERT_TRUE(j.is_object() && j["fout"].is_object()) << r->body;
    for (const char* k : {"code", "bericht", "doe", "tijdelijk", "velden"}) EXPECT_TRUE(j["fout"].contains(k)) << k;
    // Only the presence of the expected field is tested, so other entries beside it do not fail
    // the case.
    if (*g.fout.veld) {
      EXPECT_TRUE(j["fout"]["velden"].contains(g.fout.veld)) << r->body;
    }
  }
  // A refused report is not kept as a state of the job.
  auto standen = winkel->Standen(*id);
  // The one state comes from the right request in the first loop. Had a spoiled one been stored,
  // the count would be higher.
  ASSERT_EQ(standen.size(), 1u);
  EXPECT_EQ(standen[0].stand, "bezig");
}

// The content of a job is printer data, not JSON, so this route must answer without an Accept
// header. The poll in the table above gets a 400 for the same omission.
TEST_F(WinkelTest, InhoudVraagtGeenAccept) {
  Koppel();
  auto id = winkel->ZetInRij({.printer = "cups:Zebra", .formaat = "zpl", .inhoud = "^XA^XZ"});
  ASSERT_TRUE(id);
  auto r = klant->Stuur("GET", "/opdrachten/" + std::to_string(*id) + "/inhoud", std::nullopt, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

}  // namespace
}  // namespace kavelo::proefwinkel
