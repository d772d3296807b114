/*
 * Applies the protocol's lenient reading rules over nlohmann::json, then maps parsed messages onto
 * the record types. Parse bounds the nesting and gives a discarded value for bad input. Member,
 * Object and Array find members only inside objects, so a discarded or non-object root reads as
 * empty throughout. Text, Int64, Int32 and Bool coerce whatever kind of value they find and fall
 * back to empty, 0 or false. Task, LoginReturn, LiveReturn and Update build on these accessors,
 * and each TDecoderJsonData method simply parses the text and passes the result to one of them.
 */
#include "JsonDecoders.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "BoundedJson.h"
#include "JsonReadRules.h"

namespace JsonRead {

Json Parse(std::string_view text, bool *tooDeep) { return ParseBoundedJson(text, kMaxDepth, tooDeep); }

const Json *Member(const Json &obj, const char *name) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

const Json *Object(const Json &obj, const char *name) {
  const Json *m = Member(obj, name);
  return m && m->is_object() ? m : nullptr;
}

const Json *Array(const Json &obj, const char *name) {
  const Json *m = Member(obj, name);
  return m && m->is_array() ? m : nullptr;
}

std::string Text(const Json &obj, const char *name) {
  const Json *m = Member(obj, name);
  if (!m) return {};
  if (m->is_string()) return m->get_ref<const std::string &>();
  // dump gives the JSON spelling: 12 becomes "12", 1.5 becomes "1.5", true becomes "true".
  if (m->is_number() || m->is_boolean()) return m->dump();
  return {};
}

namespace {

// A decimal integer in a text: optional sign, then digits only.
bool ParseDecimal(const std::string &s, int64_t &out) {
  const char *b = s.data();
  const char *e = b + s.size();
  if (b != e && *b == '+') ++b; // from_chars refuses a plus sign
  // After one leading plus is stripped, an empty text or a second plus is refused: "+12" reads as
  // 12, while "" , "+" and "++1" fail.
  if (b == e || *b == '+') return false;
  const auto r = std::from_chars(b, e, out, 10);
  // The whole text must be consumed, so "12a" and " 12" fail.
  return r.ec == std::errc() && r.ptr == e;
}

bool FloatToInt64(double d, int64_t &out) {
  if (!std::isfinite(d)) return false;
  // Examples: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2.
  const double r = std::round(d); // halves away from zero
  // 2^63 is exact as a double; everything below it converts safely.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(r);
  return true;
}

bool ToInt64(const Json *m, int64_t &out) {
  if (!m) return false;
  switch (m->type()) {
  case Json::value_t::number_integer:
    out = m->get<int64_t>();
    return true;
  case Json::value_t::number_unsigned: {
    const uint64_t u = m->get<uint64_t>();
    // An unsigned value above INT64_MAX fails here, and the member reads as 0.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  case Json::value_t::number_float:
    return FloatToInt64(m->get<double>(), out);
  case Json::value_t::boolean:
    out = m->get<bool>() ? 1 : 0;
    return true;
  case Json::value_t::string:
    return ParseDecimal(m->get_ref<const std::string &>(), out);
  default:
    return false;
  }
}

} // namespace

int64_t Int64(const Json &obj, const char *name) {
  int64_t v = 0;
  return ToInt64(Member(obj, name), v) ? v : 0;
}

int32_t Int32(const Json &obj, const char *name) {
  int64_t v = 0;
  if (!ToInt64(Member(obj, name), v)) return 0;
  // Out-of-range values read as 0 rather than being clamped: 3000000000 gives 0.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(v);
}

bool Bool(const Json &obj, const char *name) {
  const Json *m = Member(obj, name);
  if (!m) return false;
  switch (m->type()) {
  case Json::value_t::boolean:
    return m->get<bool>();
  case Json::value_t::number_integer:
    return m->get<int64_t>() != 0;
  case Json::value_t::number_unsigned:
    return m->get<uint64_t>() != 0;
  case Json::value_t::number_float:
    return m->get<double>() != 0.0;
  case Json::value_t::string:
    // Any non-empty text counts as true, including "0" and "false".
    return !m->get_ref<const std::string &>().empty();
  default:
    return false;
  }
}

namespace {

int64_t TimeOf(const Json &task, const char *name) {
  const Json *t = Object(task, name);
  // Each time is nested as an object holding "time", e.g. {"startTime":{"time":N}}; any other
  // shape reads as 0.
  return t ? Int64(*t, "time") : 0;
}

// The first non-empty of the members, in order.
std::string FirstText(const Json &obj, std::initializer_list<const char *> names) {
  for (const char *n : names) {
    std::string v = Text(obj, n);
    if (!v.empty()) return v;
  }
  return {};
}

} // namespace

TTask Task(const Json &element) {
  TTask t;
  t.scheduleId = Int32(element, "scheduleId");
  t.type = Int32(element, "type");
  t.startTime = TimeOf(element, "startTime");
  t.endTime = TimeOf(element, "endTime");
  t.sendTime = TimeOf(element, "sendTime");
  t.message = Text(element, "message");
  t.errorCode = Text(element, "errorCode");
  // A static empty object keeps the reference valid when "data" is missing, so every field below
  // reads as empty.
  static const Json kEmpty = Json::object();
  const Json *d = Object(element, "data");
  const Json &data = d ? *d : kEmpty;
  // The type decides which data members are read; types other than 0, 1 and 2 leave the URLs,
  // content and attachment empty.
  switch (t.type) {
  case 0:
    // With RTMP "" and RTSP "x", liveUrl is "x".
    t.liveUrl = FirstText(data, {"RTMP", "RTSP", "HLS"});
    break;
  case 1:
    t.pointUrl = FirstText(data, {"RTMP", "RTMP_H", "RTMP_SH"});
    break;
  case 2: {
    t.content = Text(data, "CONTENT");
    const Json *list = Array(data, "ATTACHMENT");
    // Only the first attachment is read; any later elements are ignored.
    if (list && !list->empty()) {
      const Json &first = list->front();
      t.attachment.uri = Text(first, "uri");
      t.attachment.fileName = Text(first, "fileName");
      t.attachment.fileType = Text(first, "fileType");
    }
    break;
  }
  default:
    break;
  }
  return t;
}

std::string Key(const Json &root) {
  // A parsed root that is not an object, or has no "key", gives empty text instead.
  if (!Parsed(root)) return TDecoderJsonData::kNotJson;
  return Text(root, "key");
}

void LoginReturn(const Json &root, TLoginReturn &ret) {
  ret.success = Bool(root, "success");
  ret.message = Text(root, "message");
  // Without a data object only success and message are written, and the rest of ret keeps its
  // earlier values.
  if (const Json *data = Object(root, "data")) {
    ret.data.terminalId = Int32(*data, "terminalId");
    ret.data.terminalGroupId = Int32(*data, "terminalGroupId");
    ret.data.videoUrl = Text(*data, "videoUrl");
    ret.errorCode = Text(root, "errorCode");
    ret.data.playUrl = Text(*data, "playUrl");
  }
}

void LiveReturn(const Json &root, TLiveReturn &ret) {
  const Json *data = Object(root, "data");
  // A missing data object or tasks array sets success to false and leaves the other fields as they
  // were; lockscreen is already written when only the tasks are missing.
  if (!data) {
    ret.success = false;
    return;
  }
  ret.data.lockscreen = Bool(*data, "lockscreen");
  const Json *tasks = Array(*data, "tasks");
  if (!tasks) {
    ret.success = false;
    return;
  }
  ret.data.tasks.reserve(ret.data.tasks.size() + tasks->size());
  // Tasks are appended to any already in ret, not replacing them.
  for (const Json &element : *tasks) ret.data.tasks.push_back(Task(element));
  ret.errorCode = Text(root, "errorCode");
  ret.success = Bool(root, "success");
}

void Update(const Json &root, TUpdateData &update) {
  // present is cleared first, so a message without data.update reports no update while version and
  // url keep their old text.
  update.present = false;
  if (!root.is_object()) return;
  const Json *data = Object(root, "data");
  if (!data) return;
  const Json *u = Object(*data, "update");
  if (!u) return;
  update.present = true;
  update.version = Text(*u, "version");
  update.url = Text(*u, "url");
}

} // namespace JsonRead

std::string TDecoderJsonData::DecodeKey(std::string_view text) const {
  return JsonRead::Key(JsonRead::Parse(text));
}

void TDecoderJsonData::DecodeLoginReturn(std::string_view text, TLoginReturn &ret) const {
  JsonRead::LoginReturn(JsonRead::Parse(text), ret);
}

void TDecoderJsonData::DecodeLiveReturn(std::string_view text, TLiveReturn &ret) const {
  JsonRead::LiveReturn(JsonRead::Parse(text), ret);
}

void TDecoderJsonData::DecodeUpdate(std::string_view text, TUpdateData &update) const {
  JsonRead::Update(JsonRead::Parse(text), update);
}
