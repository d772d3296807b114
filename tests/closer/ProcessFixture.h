#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

// Starts path without a shell; -1 on failure. posix_spawn returns after the exec, so the
// process table already shows the new executable.
inline pid_t Spawn(const std::string &path, const std::vector<std::string> &args = {}) {
  std::vector<char *> argv{const_cast<char *>(path.c_str())};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The signal that ended pid, 0 when it exited normally, -1 when it could not be waited for.
inline int WaitSignal(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Ends pid with SIGTERM and tells which signal really ended it: SIGTERM proves that
// nothing else had killed it before (a SIGKILL sent earlier is already pending and wins).
inline int TerminateAndWait(pid_t pid) {
  ::kill(pid, SIGTERM);
  return WaitSignal(pid);
}
