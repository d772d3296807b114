#pragma once

#include <filesystem>

#include "UniqueHandle.h"

// The single-instance guard: an exclusive flock on a file named after the terminal's
// mutex name, in the user's runtime folder. The kernel frees the lock when the process
// dies (no stale lock), and the folder is the user's own, so no other user can hold the
// name. The file is opened close-on-exec, so no child keeps the lock.
class TSingleInstance {
public:
  static constexpr const char *kMutexName = "(BRIX_KestrovShow)Only One Application Instance Run!";

  // folder: where the lock lives; empty: RuntimeFolder().
  explicit TSingleInstance(std::filesystem::path folder = {});
  // Releases the lock (the program itself keeps the object until it ends).
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance &) = delete;
  TSingleInstance &operator=(const TSingleInstance &) = delete;

  // Takes the lock. True when another process holds it. When no lock can be had at all
  // (no usable folder), false: a terminal that cannot guard itself still runs.
  bool AlreadyRunning();
  bool Held() const { return FFd.Valid(); }

  const std::filesystem::path &Folder() const { return FFolder; }
  std::filesystem::path LockPath() const { return FFolder / kMutexName; }
  // The command channel's socket, beside the lock.
  std::filesystem::path SocketPath() const { return FFolder / (std::string(kMutexName) + ".sock"); }

  // /run/user/<uid> when it exists and is the user's own 0700 folder; otherwise
  // /tmp/kestrov-<uid>, created 0700, refused (empty path) when it is not a plain folder
  // of the user's that only the user can enter. The uid comes from the process, never
  // from the environment.
  static std::filesystem::path RuntimeFolder();
  // True when path is a directory (not a symlink) owned by uid with no group/other access.
  static bool IsPrivateFolder(const std::filesystem::path &path, unsigned uid);

private:
  std::filesystem::path FFolder;
  TUniqueFd FFd;
};
