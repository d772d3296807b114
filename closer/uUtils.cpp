/*
 * Finds processes by executable name through /proc and kills them. SnapshotProcesses walks the
 * numeric entries and names each one with ProcessExeName (exe link, else comm). EndProcessByName
 * filters those entries with MatchesExeName, pins each match with a pidfd, checks its name again
 * and only then sends SIGKILL through the handle.
 */
#include "uUtils.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "UniqueHandle.h"

namespace {

// The kernel adds this to the exe link of a process whose file was replaced or removed.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// Raw system calls, each returning -1 with errno set on failure; the flags are zero.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

int PidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u));
}

// Accepts only names made entirely of digits: "123" gives 123, while "self", "" and "0" are
// refused, and so is anything above INT_MAX, which is checked at every digit so v cannot overflow.
bool ParsePid(const char *text, pid_t &pid) {
  if (*text == '\0') return false;
  long v = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  pid = static_cast<pid_t>(v);
  return v > 0;
}

} // namespace

std::string ProcessExeName(pid_t pid, const std::string &procRoot) {
  const std::string base = procRoot + "/" + std::to_string(pid);
  char buf[PATH_MAX + 1];
  // readlink writes no terminator; the length it returns bounds the string, and one byte is kept
  // spare.
  ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<size_t>(n));
    // The strict greater-than keeps a path that is nothing but the suffix.
    if (path.size() > kDeletedSuffix.size() && path.ends_with(kDeletedSuffix))
      path.resize(path.size() - kDeletedSuffix.size());
    return path;
  }
  // When the link cannot be read, the name falls back to comm; a process that has exited yields an
  // empty name.
  std::ifstream comm(base + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::vector<TProcessEntry> SnapshotProcesses(const std::string &procRoot) {
  std::vector<TProcessEntry> out;
  const TUniqueDir dir(::opendir(procRoot.c_str()));
  if (!dir) return out;
  while (dirent *e = ::readdir(dir.Get())) {
    pid_t pid;
    if (!ParsePid(e->d_name, pid)) continue;
    std::string name = ProcessExeName(pid, procRoot);
    // An empty name means the process exited during the walk, so it is skipped.
    if (!name.empty()) out.push_back({pid, std::move(name)});
  }
  return out;
}

std::string UpperLatin(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool MatchesExeName(std::string_view exeName, std::string_view name) {
  const std::string wanted = UpperLatin(name);
  size_t slash = exeName.rfind('/');
  std::string_view fileName = slash == std::string_view::npos ? exeName : exeName.substr(slash + 1);
  // "/opt/k/KestrovShow" matches "kestrovshow" through its file name, and a name given as a full
  // path matches the whole path.
  return UpperLatin(fileName) == wanted || UpperLatin(exeName) == wanted;
}

void EndProcessByName(const std::string &name) {
  const pid_t self = ::getpid();
  for (const TProcessEntry &entry : SnapshotProcesses()) {
    if (entry.pid == self || !MatchesExeName(entry.exeName, name)) continue;
    // EPERM (another user's process) and ESRCH are left alone on purpose.
    const TUniqueFd pidfd(PidfdOpen(entry.pid));
    if (!pidfd) continue; // gone meanwhile
    // The id may have been given to a new process between the walk and the open; now
    // that the handle pins one process, ask again whether it is a terminal.
    if (MatchesExeName(ProcessExeName(entry.pid), name)) PidfdSendSignal(pidfd.Get(), SIGKILL);
  }
}
