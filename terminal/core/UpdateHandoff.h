#pragma once

#include "uMyRecords.h"

#include <filesystem>
#include <string>

// The terminal's side of the self-update: the version test and the hand-off to the
// updater program through Update.ini. GUI thread; no state of its own.

// True when the announced version differs from the installed one as byte strings:
// letter case, spacing and an empty text all count. There is no ordering of versions.
bool IsNewVersion(const std::string &version, const std::string &installedVersion);

// Writes section "update", keys "url" then "version" of programFolder/Update.ini (GBK),
// creating the file or replacing only these two values. Throws std::system_error naming
// the file when it cannot be written.
void WriteUpdateIni(const std::filesystem::path &programFolder, const TUpdateData &notice);

// Starts programFolder/PlovanUpdateDownload without a shell, without arguments, detached
// (it outlives the terminal and is not waited for), in the terminal's working folder.
// Returns whether it was started; callers do not examine it.
bool StartUpdater(const std::filesystem::path &programFolder);

// The hand-off: WriteUpdateIni, then StartUpdater. When the file cannot be written the
// updater is not started and the std::system_error goes to the caller.
void StartUpdate(const TUpdateData &notice, const std::filesystem::path &programFolder);
