#include "kern/json.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavelo::kern {
namespace {

TEST(Json, VolgordeBlijftEnFoutenZijnWaarden) {
  Json j;
  j["zeta"] = 1;
  j["alfa"] = "<&>";
  EXPECT_EQ(SchrijfJson(j), R"({"zeta":1,"alfa":"<&>"})");
  auto kapot = LeesJson("{kapot");
  ASSERT_FALSE(kapot);
  EXPECT_EQ(kapot.error().Tekst().rfind("parse error at line 1, column 2", 0), 0u) << kapot.error().Tekst();
  auto getallen = LeesJson(R"({"groot":4294967296,"neg":-1,"half":1.5,"ok":42})");
  ASSERT_TRUE(getallen);
  int i = 0;
  unsigned u = 0;
  EXPECT_TRUE(VeldLezer(*getallen).Veld("groot", i).Fout());
  EXPECT_TRUE(VeldLezer(*getallen).Veld("neg", u).Fout());
  EXPECT_TRUE(VeldLezer(*getallen).Veld("half", i).Fout());
  EXPECT_FALSE(VeldLezer(*getallen).Veld("ok", i).Fout());
  EXPECT_EQ(i, 42);
  auto o = LeesJson(R"({"n":"tekst","t":"2026-12-06T15:25:00Z","x":1})");
  ASSERT_TRUE(o);
  int n = 7;
  EXPECT_EQ(VeldLezer(*o).Veld("n", n).Fout().Tekst(), "veld n heeft een ongeldig type");
  EXPECT_EQ(n, 7);
  int ontbreekt = 5;
  EXPECT_FALSE(VeldLezer(*o).Veld("weg", ontbreekt).Fout());
  EXPECT_EQ(ontbreekt, 5);
  Tijd t;
  EXPECT_FALSE(VeldLezer(*o).Tijd("t", t).Fout());
  EXPECT_EQ(t.RFC3339(), "2026-12-06T15:25:00Z");
  EXPECT_TRUE(VeldLezer(*o).Tijd("n", t).Fout());
}

// A nested record with its own VanJson, as a package would write it.
struct Binnen {
  std::string Naam;
  int Getal = 0;
  friend bool operator==(const Binnen&, const Binnen&) = default;
};

Fout VanJson(const Json& j, Binnen& b) {
  if (!j.is_object()) return Fout::Nieuw("een object verwacht");
  return VeldLezer(j).Veld("naam", b.Naam).Veld("getal", b.Getal).Fout();
}

// Every kind of field once; the values before reading are not the zero
// values, so a field that is left alone shows.
struct Proef {
  std::string Tekst = "oud";
  bool Aan = true;
  int Klein = 7;
  std::uint64_t Groot = 9;
  std::int64_t Getal = 5;
  Tijd Moment = *Tijd::Ontleed("2020-01-01T00:00:00Z");
  Binnen Record{"oud", 3};
  std::vector<Binnen> Records{{"oud", 1}};
  std::vector<int> Getallen{1};
  std::vector<std::string> Teksten{"oud"};
  std::map<std::string, std::string> Kaart;
  std::string Eigen = "oud";
  friend bool operator==(const Proef&, const Proef&) = default;
};

// A record read by a function of its own instead of a VanJson.
Fout leesEigen(const Json& j, std::string& uit) {
  if (!j.is_string()) return Fout::Nieuw("geen tekst");
  uit = j.get<std::string>();
  return {};
}

Fout lees(const Json& j, Proef& p) {
  return VeldLezer(j)
      .Veld("tekst", p.Tekst)
      .Veld("aan", p.Aan)
      .Veld("klein", p.Klein)
      .Veld("groot", p.Groot)
      .Veld("getal", p.Getal)
      .Tijd("moment", p.Moment)
      .Record("record", p.Record)
      .Lijst("records", p.Records)
      .Veld("getallen", p.Getallen)
      .Lijst("teksten", p.Teksten)
      .Veld("kaart", p.Kaart)
      .Record("eigen", p.Eigen, leesEigen)
      .Fout();
}

std::string tijdFout(std::string_view tekst) {
  return "veld moment: " + Tijd::Ontleed(tekst).error().Tekst();
}

// SchrijfJson writes what the library's dump writes, byte for byte: trees
// of every kind of value, their texts random bytes and pieces that matter
// (quotes, backslashes, control characters, DEL, UTF-8 of every length, and
// sequences that are not UTF-8, which the library writes with U+FFFD).
TEST(Json, SchrijvenZoalsDeBibliotheek) {
  std::mt19937_64 kans(20270103);
  const std::vector<std::string> stukken = {"\"",
                                            "\\",
                                            "/",
                                            "\x7f",
                                            "\x01",
                                            "\x1f",
                                            "\b\f\n\r\t",
                                            "é",
                                            "€",
                                            "𝄞",
                                            "\xed\xa0\x80",
                                            "\xc0\xaf",
                                            "\xf4\x90\x80\x80",
                                            "\xe2\x82",
                                            "\xff",
                                            "abc"};
  const auto tekst = [&] {
    std::string s;
    for (int n = static_cast<int>(kans() % 8); n > 0; --n) {
      if (kans() % 3 == 0) {
        s += static_cast<char>(kans() % 256);
      } else {
        s += stukken[kans() % stukken.size()];
      }
    }
    return s;
  };
  std::function<Json(int)> boom = [&](int diepte) -> Json {
    switch (kans() % (diepte > 3 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return kans() % 2 == 0;
      case 2:
        return static_cast<std::int64_t>(kans());
      case 3:
        return static_cast<std::uint64_t>(kans());
      case 4:
        return tekst();
      case 5:
        return kans() % 10 == 0 ? Json(static_cast<double>(kans() % 1000) / 7) : Json(tekst());
      case 6: {
        Json a = Json::array();
        for (int n = static_cast<int>(kans() % 4); n > 0; --n) a.push_back(boom(diepte + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        for (int n = static_cast<int>(kans() % 4); n > 0; --n) o[tekst()] = boom(diepte + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 5000; ++i) {
    const Json j = boom(0);
    ASSERT_EQ(SchrijfJson(j), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << i;
  }
  for (const std::int64_t g : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0}}) {
    EXPECT_EQ(SchrijfJson(Json(g)), Json(g).dump());
  }
}

TEST(VeldLezer, RegelsVoorElkVeld) {
  const std::string ongeldig = " heeft een ongeldig type";
  struct Geval {
    std::string json;
    std::string fout;                    // "" for no error
    std::function<void(Proef&)> gelezen;  // what reading changes; nullptr: nothing
  };
  const std::vector<Geval> gevallen = {
      // Missing and null fields are left alone; a value that is not an
      // object has no fields.
      {"{}", "", nullptr},
      {R"({"tekst":null,"aan":null,"klein":null,"groot":null,"getal":null,"moment":null,"record":null,)"
       R"("records":null,"getallen":null,"teksten":null,"kaart":null,"eigen":null})",
       "", nullptr},
      {"[1,2]", "", nullptr},
      {R"({"tekst":"nieuw","aan":false,"klein":-2147483648,"groot":18446744073709551615,)"
       R"("getal":-9223372036854775808,"moment":"2026-12-06T15:25:00Z","record":{"naam":"r"},)"
       R"("records":[{"naam":"a","getal":1},{"getal":2}],"getallen":[2147483647,-2],"teksten":[],)"
       R"("kaart":{"a":"b"},"eigen":"e"})",
       "",
       [](Proef& p) {
         p.Tekst = "nieuw";
         p.Aan = false;
         p.Klein = INT32_MIN;
         p.Groot = 18446744073709551615u;
         p.Getal = INT64_MIN;
         p.Moment = *Tijd::Ontleed("2026-12-06T15:25:00Z");
         p.Record.Naam = "r";  // Getal is not in the JSON and stays
         p.Records = {{"a", 1}, {"", 2}};
         p.Getallen = {2147483647, -2};
         p.Teksten = {};
         p.Kaart = {{"a", "b"}};
         p.Eigen = "e";
       }},
      // Wrong types; the reading stops at the first error, the fields before
      // it are read, the ones after it are not.
      {R"({"tekst":1})", "veld tekst" + ongeldig, nullptr},
      {R"({"tekst":"nieuw","aan":"ja","klein":1})", "veld aan" + ongeldig, [](Proef& p) { p.Tekst = "nieuw"; }},
      {R"({"aan":1})", "veld aan" + ongeldig, nullptr},
      {R"({"klein":"1"})", "veld klein" + ongeldig, nullptr},
      {R"({"klein":true})", "veld klein" + ongeldig, nullptr},
      {R"({"kaart":{"a":1}})", "veld kaart" + ongeldig, nullptr},
      // Whole numbers must be whole and fit.
      {R"({"klein":2147483648})", "veld klein" + ongeldig, nullptr},
      {R"({"klein":-2147483649})", "veld klein" + ongeldig, nullptr},
      {R"({"klein":1.5})", "veld klein" + ongeldig, nullptr},
      {R"({"getal":1e3})", "veld getal" + ongeldig, nullptr},
      {R"({"getal":9223372036854775808})", "veld getal" + ongeldig, nullptr},
      {R"({"groot":-1})", "veld groot" + ongeldig, nullptr},
      {R"({"groot":18446744073709551616})", "veld groot" + ongeldig, nullptr},
      {R"({"klein":1e30})", "veld klein" + ongeldig, nullptr},
      {R"({"getal":1.0})", "veld getal" + ongeldig, nullptr},
      {R"({"getal":-0.0})", "veld getal" + ongeldig, nullptr},
      {R"({"getal":-0})", "", [](Proef& p) { p.Getal = 0; }},
      {R"({"groot":-0})", "", [](Proef& p) { p.Groot = 0; }},
      {R"({"getallen":[1e30]})", "veld getallen" + ongeldig, nullptr},
      {R"({"kaart":[["a","b"]]})", "veld kaart" + ongeldig, nullptr},
      // Times.
      {R"({"moment":5})", "veld moment" + ongeldig, nullptr},
      {R"({"moment":"gisteren"})", tijdFout("gisteren"), nullptr},
      // Records, with the record's own words after the field's name.
      {R"({"record":{"naam":5}})", "veld record: veld naam" + ongeldig, nullptr},
      {R"({"record":[]})", "veld record: een object verwacht", nullptr},
      {R"({"eigen":1})", "veld eigen: geen tekst", nullptr},
      // Lists: an array, of records or of values by the same rules; a list
      // that does not read as a whole leaves its target as it was.
      {R"({"records":{}})", "veld records" + ongeldig, nullptr},
      {R"({"records":[{"naam":"a"},{"getal":1.5}]})", "veld records: veld getal" + ongeldig, nullptr},
      {R"({"records":[{"naam":"a"},7]})", "veld records: een object verwacht", nullptr},
      {R"({"getallen":5})", "veld getallen" + ongeldig, nullptr},
      {R"({"getallen":[1,2.5]})", "veld getallen" + ongeldig, nullptr},
      {R"({"getallen":[1,4294967296]})", "veld getallen" + ongeldig, nullptr},
      {R"({"getallen":[1,-2147483649]})", "veld getallen" + ongeldig, nullptr},
      {R"({"getallen":[true]})", "veld getallen" + ongeldig, nullptr},
      {R"({"getallen":[null]})", "veld getallen" + ongeldig, nullptr},
      {R"({"teksten":["a",1]})", "veld teksten" + ongeldig, nullptr},
  };
  for (const Geval& g : gevallen) {
    auto j = LeesJson(g.json);
    ASSERT_TRUE(j) << g.json;
    Proef gelezen;
    const Fout f = lees(*j, gelezen);
    EXPECT_EQ(f.Tekst(), g.fout) << g.json;
    Proef verwacht;
    if (g.gelezen) g.gelezen(verwacht);
    EXPECT_TRUE(gelezen == verwacht) << g.json;
  }
}

// Fields that must be there, and whole numbers with bounds.
TEST(VeldLezer, NodigEnGrenzen) {
  struct Velden {
    std::string Naam = "oud";
    int Getal = 7;
    std::int64_t Maat = 3;
    bool operator==(const Velden&) const = default;
  };
  const auto lees = [](const Json& j, Velden& v) {
    return VeldLezer(j)
        .Nodig("naam", v.Naam)
        .Veld("getal", v.Getal, {-5, 5})
        .Nodig("maat", v.Maat, {0, 9})
        .Fout();
  };
  struct Geval {
    std::string json;
    std::string fout;  // "" for no error
    Velden gelezen;
  };
  const std::vector<Geval> gevallen = {
      {R"({"naam":"n","getal":-5,"maat":0})", "", {"n", -5, 0}},
      {R"({"naam":"n","getal":5,"maat":9})", "", {"n", 5, 9}},
      // A field that may be missing or null is left alone; one that must be
      // there may not.
      {R"({"naam":"n","maat":1})", "", {"n", 7, 1}},
      {R"({"naam":"n","getal":null,"maat":1})", "", {"n", 7, 1}},
      {R"({"getal":1,"maat":1})", "veld naam ontbreekt", {}},
      {R"({"naam":null,"getal":1,"maat":1})", "veld naam ontbreekt", {}},
      {R"({"naam":"n","getal":1})", "veld maat ontbreekt", {"n", 1, 3}},
      {R"({"naam":"n","getal":1,"maat":null})", "veld maat ontbreekt", {"n", 1, 3}},
      // A field that must be there follows the type rules all the same.
      {R"({"naam":1,"maat":1})", "veld naam heeft een ongeldig type", {}},
      {R"({"naam":"n","maat":1.5})", "veld maat heeft een ongeldig type", {"n"}},
      // Bounds: outside them the target keeps its value; a number that does
      // not fit the type at all is a wrong type, not a bound.
      {R"({"naam":"n","getal":6,"maat":1})", "veld getal buiten de grenzen", {"n"}},
      {R"({"naam":"n","getal":-6,"maat":1})", "veld getal buiten de grenzen", {"n"}},
      {R"({"naam":"n","getal":4294967296,"maat":1})", "veld getal heeft een ongeldig type", {"n"}},
      {R"({"naam":"n","getal":"1","maat":1})", "veld getal heeft een ongeldig type", {"n"}},
      {R"({"naam":"n","maat":10})", "veld maat buiten de grenzen", {"n"}},
      {R"({"naam":"n","maat":-1})", "veld maat buiten de grenzen", {"n"}},
      {R"({"naam":"n","maat":18446744073709551615})", "veld maat heeft een ongeldig type", {"n"}},
  };
  for (const Geval& g : gevallen) {
    auto j = LeesJson(g.json);
    ASSERT_TRUE(j) << g.json;
    Velden v;
    EXPECT_EQ(lees(*j, v).Tekst(), g.fout) << g.json;
    EXPECT_TRUE(v == g.gelezen) << g.json;
  }
}

}  // namespace
}  // namespace kavelo::kern
