/*
 * Chooses a folder only this user can enter and takes a non-blocking exclusive flock on a lock
 * file there, keeping the descriptor in FFd so the lock lasts as long as that member holds it.
 * RuntimeFolder tries /run/user/<uid> first, then creates a /tmp folder, and gives an empty path
 * when neither passes IsPrivateFolder. AlreadyRunning reports true only when the lock is busy;
 * every other failure returns false so the terminal still starts.
 */
#include "SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TSingleInstance::TSingleInstance(std::filesystem::path folder)
    : FFolder(folder.empty() ? RuntimeFolder() : std::move(folder)) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::IsPrivateFolder(const std::filesystem::path &path, unsigned uid) {
  struct stat st {};
  // lstat, not stat: a symlink pointing at a directory is not S_ISDIR here and is refused.
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

std::filesystem::path TSingleInstance::RuntimeFolder() {
  const unsigned uid = ::getuid();
  const std::filesystem::path run = "/run/user/" + std::to_string(uid);
  if (IsPrivateFolder(run, uid)) return run;
  const std::filesystem::path own = "/tmp/kestrov-" + std::to_string(uid);
  // EEXIST is accepted because an earlier run may have made the folder; the ownership and mode
  // check below decides whether it is used.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A folder someone else made first, or opened up, is not used.
  if (!IsPrivateFolder(own, uid)) return {};
  return own;
}

bool TSingleInstance::AlreadyRunning() {
  // Once the lock is held, a second call returns false without opening the file again.
  if (FFd) return false;
  if (FFolder.empty()) {
    std::fprintf(stderr, "KestrovShow: no private runtime folder; running without the instance lock\n");
    return false;
  }
  // O_NOFOLLOW makes the open fail on a symlink planted at the lock path.
  TUniqueFd fd(::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    std::fprintf(stderr, "KestrovShow: cannot open the instance lock (errno %d)\n", errno);
    return false;
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // EWOULDBLOCK means some other open of the file holds the lock, so another instance is
    // running.
    if (err == EWOULDBLOCK) return true;
    std::fprintf(stderr, "KestrovShow: cannot take the instance lock (errno %d)\n", err);
    return false;
  }
  FFd = std::move(fd);
  return false;
}
