// libFuzzer target: any text through the message decoder, the update notice, the key,
// and the writer; decoded task lists run through the task list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "JsonDecoders.h"
#include "JsonEncoders.h"
#include "uDecoderDatas.h"
#include "uTaskList.h"
#include "Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  TDataDecoder decoder(nullptr);
  TServerMsg msg = decoder.Decode(text);
  if (!nlohmann::json::accept(text) && msg.Valid) std::abort(); // no JSON: never valid
  TUpdateData update = decoder.DecodeUpdate(text);
  (void)update;
  (void)TDecoderJsonData().DecodeKey(text);

  if (msg.Action == TAction::Show) {
    TTaskList list;
    list.UpdateTasks(msg.Tasks);
    for (int tick = 0; tick < 3; ++tick) {
      if (!list.CheckPreload().Valid && !list.CheckCurrent().Valid) list.CheckExpired();
      if (const TTask *t = list.GetCurrent()) (void)t->liveUrl.size();
    }
    list.UpdateTasks(std::move(msg.Tasks));
    list.ClearTasks();
    (void)list.GetCurrentMsg();
    list.ResetTasks();
  }

  // The writer's output is ASCII and reads back as the (repaired) text.
  const std::string quoted = TEncoderJsonData::QuoteText(text);
  for (unsigned char c : quoted)
    if (c >= 128) std::abort();
  const auto back = nlohmann::json::parse(quoted, nullptr, false);
  if (back.is_discarded() || !back.is_string() || back.get<std::string>() != Utf8::Sanitize(text)) std::abort();

  return 0;
}
