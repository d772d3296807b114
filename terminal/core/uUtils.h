#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Waits at least ms milliseconds while the application keeps handling its events
// (pending events are handled at least once, even for 0). GUI thread only.
void Delay(int32_t ms);

// The executable's embedded four-part FileVersion, or empty.
std::string GetFileVersion(const std::string &fileName);

// A dotted IPv4 address: exactly four parts of 0..255 (a line break also splits).
bool IsIPv4(std::string_view text);

// A port number 1..65534.
bool IsPort(std::string_view text);
