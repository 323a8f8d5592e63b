// How the shop writes its answers: JSON with the API's content type, and
// errors in the API's error form.
#include "proefwinkel/binnen.h"

namespace kavelo::proefwinkel {

void ZetJson(httplib::Response& r, int status, const kern::Json& j) {
  r.status = status;
  r.set_content(kern::SchrijfJson(j), "application/json; charset=utf-8");
}

// Fills the whole answer, status included. An empty velden still goes out as an object, not null,
// because v starts as one.
void ZetFout(httplib::Response& r, int status, std::string_view code, std::string_view bericht, bool tijdelijk,
             const std::map<std::string, std::string>& velden) {
  kern::Json v = kern::Json::object();
  for (const auto& [k, w] : velden) v[k] = w;
  kern::Json fout = {{"code", code}, {"bericht", bericht}, {"doe", ""}, {"tijdelijk", tijdelijk}, {"velden", v}};
  ZetJson(r, status, kern::Json{{"fout", fout}});
}

// The same error form as text, without a Response to fill; its five fields must stay in step with
// ZetFout. Here the caller chooses doe, and velden is always empty.
std::string FoutLichaam(std::string_view code, std::string_view bericht, bool tijdelijk, std::string_view doe) {
  kern::Json fout = {
      {"code", code}, {"bericht", bericht}, {"doe", doe}, {"tijdelijk", tijdelijk}, {"velden", kern::Json::object()}};
  return kern::SchrijfJson(kern::Json{{"fout", fout}});
}

// The computer a job belongs to and the reports on it are left out, and the time goes out as RFC
// 3339 text.
kern::Json OpdrachtJson(const Opdracht& o) {
  return kern::Json{{"id", o.id},           {"printer", o.printer}, {"document", o.document},
                    {"soort", o.soort},     {"formaat", o.formaat}, {"papier", o.papier},
                    {"grootte", o.grootte}, {"aantal", o.aantal},   {"gemaakt_op", o.gemaaktOp.RFC3339()},
                    {"door", o.door}};
}

}  // namespace kavelo::proefwinkel
