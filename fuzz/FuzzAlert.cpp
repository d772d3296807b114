// libFuzzer target: any text as a page's alert. The bounded reader agrees with the
// library's own reader on every text within its depth and refuses every deeper one; the
// chosen address is a member of "data" that the library's reader sees too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "BoundedJson.h"
#include "StreamUrl.h"

namespace {

constexpr int kAlertDepth = 16; // the catalogue's bound

int Depth(const nlohmann::json &value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto &item : value) deepest = std::max(deepest, Depth(item));
  return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string url = GetStreamUrl(text);

  bool tooDeep = false;
  const nlohmann::json bounded = ParseBoundedJson(text, kAlertDepth, &tooDeep);
  const nlohmann::json full = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (full.is_discarded()) {
    if (!bounded.is_discarded() || !url.empty()) std::abort();
    return 0;
  }
  if (tooDeep != (Depth(full) > kAlertDepth)) std::abort();
  if (tooDeep) {
    if (!bounded.is_discarded() || !url.empty()) std::abort();
    return 0;
  }
  if (bounded != full) std::abort();

  const auto member = [&](const char *name) -> std::string {
    if (!full.is_object() || !full.contains("data") || !full["data"].is_object()) return {};
    const auto &d = full["data"];
    return d.contains(name) && d[name].is_string() ? d[name].get<std::string>() : std::string();
  };
  const std::string rtmp = member("RTMP"), rtmpH = member("RTMP_H"), rtmpSh = member("RTMP_SH");
  const std::string expected = !rtmp.empty() ? rtmp : !rtmpH.empty() ? rtmpH : rtmpSh;
  if (url != expected) std::abort();
  return 0;
}
