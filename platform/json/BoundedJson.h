#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON from outside (frames, page alerts) parsed with a bound on nesting: the reader stops at
// the first container deeper than maxDepth, before building it, so a text of nothing but
// brackets costs neither time nor memory. Header only: every layer that reads outside JSON
// uses it without linking more than nlohmann/json.
namespace BoundedJson {

// Builds the value as the library's own reader does, but stops at the first container
// deeper than the bound.
class TReader final : public nlohmann::json_sax<nlohmann::json> {
public:
  TReader(nlohmann::json &result, int maxDepth) : FDom(result, /*allow_exceptions=*/false), FMaxDepth(maxDepth) {}

  bool null() override { return FDom.null(); }
  bool boolean(bool v) override { return FDom.boolean(v); }
  bool number_integer(number_integer_t v) override { return FDom.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return FDom.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t &s) override { return FDom.number_float(v, s); }
  bool string(string_t &v) override { return FDom.string(v); }
  bool binary(binary_t &v) override { return FDom.binary(v); }
  bool start_object(std::size_t n) override { return Enter() && FDom.start_object(n); }
  bool key(string_t &v) override { return FDom.key(v); }
  bool end_object() override {
    --FDepth;
    return FDom.end_object();
  }
  bool start_array(std::size_t n) override { return Enter() && FDom.start_array(n); }
  bool end_array() override {
    --FDepth;
    return FDom.end_array();
  }
  bool parse_error(std::size_t at, const std::string &token, const nlohmann::detail::exception &e) override {
    return FDom.parse_error(at, token, e);
  }

  bool TooDeep() const { return FTooDeep; }

private:
  bool Enter() {
    if (++FDepth <= FMaxDepth) return true;
    FTooDeep = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<nlohmann::json> FDom;
  int FMaxDepth;
  int FDepth = 0;
  bool FTooDeep = false;
};

} // namespace BoundedJson

// Parses without exceptions; a text that is not JSON, or nests deeper than maxDepth, gives
// a discarded value (tooDeep, when given, tells the second case).
inline nlohmann::json ParseBoundedJson(std::string_view text, int maxDepth, bool *tooDeep = nullptr) {
  nlohmann::json result;
  BoundedJson::TReader reader(result, maxDepth);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                            nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (tooDeep) *tooDeep = reader.TooDeep();
  if (!ok || reader.TooDeep()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return result;
}
