#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "uMyRecords.h"

// The protocol's reading rules over a parsed value (internal to terminal_link).
// Every accessor takes the containing value and a member name; a container that is not
// an object, or a missing member, reads as empty/0/false. None of them throws.
namespace JsonRead {

using Json = nlohmann::json;

// Deeper nesting than this is no message of the protocol (a schedule nests five levels);
// such a text is refused without building it, so a frame of brackets costs no memory.
inline constexpr int kMaxDepth = 64;

// Parses without exceptions; a text that is not JSON, or nests deeper than kMaxDepth,
// gives a discarded value (tooDeep, when given, tells the second case).
Json Parse(std::string_view text, bool *tooDeep = nullptr);
inline bool Parsed(const Json &v) { return !v.is_discarded(); }

// The member, or null when the container is not an object or has no such member.
const Json *Member(const Json &obj, const char *name);
// The member when it is an object (resp. array), else null.
const Json *Object(const Json &obj, const char *name);
const Json *Array(const Json &obj, const char *name);

std::string Text(const Json &obj, const char *name);
int64_t Int64(const Json &obj, const char *name);
int32_t Int32(const Json &obj, const char *name);
bool Bool(const Json &obj, const char *name);

// One element of a task array, decoded as the task table says.
TTask Task(const Json &element);

// The decoders' work on an already parsed message.
std::string Key(const Json &root);
void LoginReturn(const Json &root, TLoginReturn &ret);
void LiveReturn(const Json &root, TLiveReturn &ret);
void Update(const Json &root, TUpdateData &update);

} // namespace JsonRead
