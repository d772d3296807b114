#pragma once

#include <string>

// The stream address in a catalogue page's alert text (JSON): data.RTMP, else
// data.RTMP_H, else data.RTMP_SH (a missing or empty member passes to the next); empty
// when the text is not a JSON object with an object member "data". Plain C++ over the
// bounded JSON reader, so that it can be fuzzed alone.
std::string GetStreamUrl(const std::string &alertText);
