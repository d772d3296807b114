// libFuzzer target: any text through the message decoder, the update notice, the key,
// the password mask and the writer; decoded task lists run through the task list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "JsonDecoders.h"
#include "JsonEncoders.h"
#include "uDecoderDatas.h"
#include "uIniParams.h"
#include "uSendSocketDatas.h"
#include "uTaskList.h"
#include "uUtf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  TIniParams params;
  TDataDecoder decoder(params, nullptr);
  TServerMsg msg = decoder.Decode(text);
  if (!nlohmann::json::accept(text) && msg.Valid) std::abort(); // no JSON: never valid
  TUpdateData update = decoder.DecodeUpdate(text);
  (void)update;
  (void)TDecoderJsonData().DecodeKey(text);

  if (msg.Action == kActionShow) {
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

  // A login message with the text as password never shows it in the logged copy.
  TLoginData login{"u", text, "h"};
  const std::string masked = TSendSocketData::MaskPassword(TEncoderJsonData().EncodeLoginData(login));
  if (masked.find("\"password\": \"******\"") == std::string::npos) std::abort();
  (void)TSendSocketData::MaskPassword(text);
  return 0;
}
