#pragma once

#include <dirent.h>
#include <iconv.h>
#include <unistd.h>

#include <utility>

// An owned C handle that is released exactly once: when it goes out of scope, on Reset, or
// through Close, which hands back the release function's result for callers that must see
// a failed close (a file whose last write is only reported there). Move-only.
//
// Traits: Handle (the C type), Invalid() (the empty value), Close(h) (release; its
// result is returned by Close). Header only: every program may use it, the closer too.
template <class Traits> class TUniqueHandle {
public:
  using Handle = typename Traits::Handle;

  TUniqueHandle() = default;
  explicit TUniqueHandle(Handle handle) : FHandle(handle) {}
  ~TUniqueHandle() { Reset(); }
  TUniqueHandle(TUniqueHandle &&other) noexcept : FHandle(other.Release()) {}
  TUniqueHandle &operator=(TUniqueHandle &&other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TUniqueHandle(const TUniqueHandle &) = delete;
  TUniqueHandle &operator=(const TUniqueHandle &) = delete;

  Handle Get() const { return FHandle; }
  bool Valid() const { return FHandle != Traits::Invalid(); }
  explicit operator bool() const { return Valid(); }

  // Gives up ownership without releasing.
  Handle Release() { return std::exchange(FHandle, Traits::Invalid()); }
  // Releases the current handle (its result ignored) and owns the new one.
  void Reset(Handle handle = Traits::Invalid()) {
    if (Valid()) Traits::Close(FHandle);
    FHandle = handle;
  }
  // Releases now and returns the release function's result (0 for an empty handle); errno
  // tells why a failure failed.
  int Close() { return Valid() ? Traits::Close(Release()) : 0; }

private:
  Handle FHandle = Traits::Invalid();
};

struct TFdTraits {
  using Handle = int;
  static constexpr int Invalid() { return -1; }
  static int Close(int fd) { return ::close(fd); }
};

struct TDirTraits {
  using Handle = DIR *;
  static constexpr DIR *Invalid() { return nullptr; }
  static int Close(DIR *dir) { return ::closedir(dir); }
};

struct TIconvTraits {
  using Handle = iconv_t;
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
  static int Close(iconv_t cd) { return ::iconv_close(cd); }
};

// A file descriptor; -1 (what ::open returns on failure) is none.
using TUniqueFd = TUniqueHandle<TFdTraits>;
using TUniqueDir = TUniqueHandle<TDirTraits>;
using TUniqueIconv = TUniqueHandle<TIconvTraits>;
