#pragma once

#include <string>
#include <string_view>

// Texts in files (settings, log, Update.ini, archive index) are in code page 936 (GBK);
// inside the programs texts are UTF-8. Conversion never fails: a byte sequence that has
// no counterpart in the other encoding becomes '?', so a damaged file still reads.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);
