#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "UniqueHandle.h"

// A test installer that reports its start through a FIFO: the test blocks on the FIFO
// (bounded by a deadline for a broken build) instead of polling for a file.
class InstallerMark {
public:
  explicit InstallerMark(const std::filesystem::path &fifo) : FFifo(fifo) {
    ::mkfifo(fifo.c_str(), 0600);
    FFd.Reset(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)); // never blocks, never hangs up
  }

  // The installer: a shell script writing "started <its working folder>" into the FIFO,
  // followed by whatever the shell words of `more` expand to.
  std::string Script(const std::string &more = {}) const {
    return "#!/bin/sh\necho \"started $(pwd)" + more + "\" > '" + FFifo.string() + "'\n";
  }

  // The line the installer wrote, or empty when none came within deadline_ms.
  std::string Wait(int deadline_ms = 10000) {
    pollfd p{FFd.Get(), POLLIN, 0};
    if (::poll(&p, 1, deadline_ms) != 1) return {};
    char buf[512];
    ssize_t n = ::read(FFd.Get(), buf, sizeof buf);
    std::string line(buf, n > 0 ? static_cast<size_t>(n) : 0);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  // Whether anything was written so far, without waiting.
  bool Written() {
    pollfd p{FFd.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

private:
  std::filesystem::path FFifo;
  TUniqueFd FFd;
};
