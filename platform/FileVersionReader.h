#pragma once

#include <filesystem>
#include <string>

// The FileVersion text that the build embeds in each executable (an ELF note of owner
// "Kestrov", type 1). Empty when the file is missing, not ELF, or carries no such note.
std::string ReadFileVersionNote(const std::filesystem::path &file);
