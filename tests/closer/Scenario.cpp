// Runs inside a private PID namespace (unshare --pid --fork --mount-proc), so that the real
// closer, which ends every "KestrovShow" it can see, sees only the processes started here.
// Arguments: <closer> <sleeper> <scratch folder>. Prints one line per finding; exit 0
// when everything happened as expected.
#include "ProcessFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

int failures = 0;

void Expect(bool ok, const std::string &what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

fs::path Copy(const fs::path &sleeper, const fs::path &folder, const std::string &name) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  fs::copy_file(sleeper, folder / name, fs::copy_options::overwrite_existing);
  ::chmod((folder / name).c_str(), 0755);
  return folder / name;
}

// Starts path as uid (0 keeps root), without a shell, and returns once the exec is done:
// the close-on-exec pipe reaches end of file exactly then.
pid_t SpawnAs(const std::string &path, uid_t uid, const std::vector<std::string> &args = {}) {
  if (uid == 0) return Spawn(path, args);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    char failed = 1;
    (void)!::write(pipeFds[1], &failed, 1);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char byte;
  ssize_t n;
  do {
    n = ::read(pipeFds[0], &byte, 1);
  } while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  return pid > 0 && n == 0 ? pid : -1;
}

int RunCloserAs(const std::string &closer, uid_t uid) {
  pid_t pid = SpawnAs(closer, uid);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  const std::string closer = argv[1];
  const fs::path sleeper = argv[2], scratch = argv[3];
  ::chmod(scratch.c_str(), 0755); // the other users below run copies from here

  // Two terminals from two folders, one with a differently cased name and its file
  // deleted after the start, and a process of another name.
  pid_t first = Spawn(Copy(sleeper, scratch / "one", "KestrovShow"));
  fs::path secondPath = Copy(sleeper, scratch / "two", "kestrovshow");
  pid_t second = Spawn(secondPath);
  fs::remove(secondPath);
  pid_t other = Spawn(Copy(sleeper, scratch / "three", "KestrovShowNot"));
  Expect(first > 0 && second > 0 && other > 0, "test processes started");

  Expect(RunCloserAs(closer, 0) == 0, "closer exits with 0");
  Expect(WaitSignal(first) == SIGKILL, "terminal in folder one ended by SIGKILL");
  Expect(WaitSignal(second) == SIGKILL, "terminal with deleted executable ended by SIGKILL");
  Expect(TerminateAndWait(other) == SIGTERM, "process with another name left running");

  // A terminal of another user cannot be signalled: left alone, silently, while the
  // closer user's own terminal is still ended.
  const uid_t victimUser = 65534, closerUser = 65533;
  fs::path shared = Copy(sleeper, scratch / "four", "KestrovShow");
  pid_t foreign = SpawnAs(shared, victimUser);
  pid_t own = SpawnAs(shared, closerUser);
  Expect(foreign > 0 && own > 0, "test processes of two users started");
  Expect(RunCloserAs(closer, closerUser) == 0, "closer of another user exits with 0");
  Expect(WaitSignal(own) == SIGKILL, "own user's terminal ended");
  Expect(TerminateAndWait(foreign) == SIGTERM, "other user's terminal left running");

  // A closer that is itself named like the terminal ends the others, never itself.
  fs::path closerCopy = Copy(closer, scratch / "five", "KestrovShow");
  pid_t last = Spawn(Copy(sleeper, scratch / "six", "KestrovShow"));
  Expect(RunCloserAs(closerCopy, 0) == 0, "closer named KestrovShow exits normally");
  Expect(WaitSignal(last) == SIGKILL, "and still ends the terminal");
  return failures == 0 ? 0 : 1;
}
