#pragma once

#include <filesystem>

class QWebEngineProfile;

// The one browser profile of the terminal: persistent, named "KestrovShow", with its
// storage and HTTP cache under <programDir>/Chrome, so the browser's files stay in the
// program folder (not the user's home) and survive restarts. Pages may not open windows
// or reach local files. Created on first call with the program folder given then (empty:
// the executable's folder); later calls return the same profile. GUI thread only; the
// profile lives until the application ends.
QWebEngineProfile *KestrovWebProfile(const std::filesystem::path &programDir = {});

// The folder that holds the browser's own files for a program folder.
std::filesystem::path WebDataFolder(const std::filesystem::path &programDir);
