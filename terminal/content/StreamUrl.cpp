#include "StreamUrl.h"

#include "BoundedJson.h"

std::string GetStreamUrl(const std::string &alertText) {
  // A page may alert anything; a text that does not parse, or nests deeper than any choice
  // of the catalogue, names no address.
  constexpr int kMaxAlertDepth = 16;
  const nlohmann::json value = ParseBoundedJson(alertText, kMaxAlertDepth);
  if (value.is_discarded() || !value.is_object()) return {};
  const auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return {};
  for (const char *name : {"RTMP", "RTMP_H", "RTMP_SH"}) {
    const auto member = data->find(name);
    if (member != data->end() && member->is_string() && !member->get_ref<const std::string &>().empty()) {
      return member->get<std::string>();
    }
  }
  return {};
}
