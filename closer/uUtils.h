#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// One entry of a picture of the process table.
struct TProcessEntry {
  pid_t pid = 0;
  std::string exeName; // the executable's path, or the process name where that is unknown
};

// The processes running now, read from procRoot (normally /proc).
std::vector<TProcessEntry> SnapshotProcesses(const std::string &procRoot = "/proc");

// The executable's path of process pid without the " (deleted)" the kernel appends to a
// replaced or removed file; the process name when the path cannot be read (other users'
// processes, kernel threads); empty when the process is gone.
std::string ProcessExeName(pid_t pid, const std::string &procRoot = "/proc");

// ASCII a..z to A..Z; every other byte unchanged.
std::string UpperLatin(std::string_view text);

// True when the file-name part of exeName, or exeName as a whole, equals name with the
// letter case of Latin letters ignored.
bool MatchesExeName(std::string_view exeName, std::string_view name);

// Ends (SIGKILL through a process handle, so a reused process id is never hit) every
// running process whose executable matches name, never the calling process. Processes
// that cannot be signalled, such as other users', are left alone silently.
void EndProcessByName(const std::string &name);
