#pragma once

#include <string>

// Executables carry no suffix on Linux; every place that names one goes through here.
inline constexpr const char *kExeSuffix = "";

inline std::string ExeName(const std::string &base) { return base + kExeSuffix; }
