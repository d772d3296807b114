#include "CrashReport.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "UniqueHandle.h"

namespace {

char GReportPath[4096];
// The handler's own stack: a stack overflow leaves none for it on the thread's stack, and
// without one the report would be empty or never written. Static, so nothing is allocated.
alignas(16) char GSignalStack[64 * 1024];
char GLogFolder[4096];

void WriteText(int fd, const char *text) {
  size_t len = std::strlen(text);
  while (len > 0) {
    const ssize_t n = ::write(fd, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void WriteNumber(int fd, long value) {
  char buf[24];
  char *p = buf + sizeof buf;
  *--p = '\0';
  const bool negative = value < 0;
  unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  WriteText(fd, p);
}

extern "C" void OnFatalSignal(int sig) {
  ::mkdir(GLogFolder, 0700);
  // Only async-signal-safe calls here (the handle's release is a plain close).
  if (const TUniqueFd report(::open(GReportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
      report) {
    const int fd = report.Get();
    WriteText(fd, "KestrovShow crash report\r\nsignal ");
    WriteNumber(fd, sig);
    WriteText(fd, " (");
    WriteText(fd, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    WriteText(fd, ")\r\npid ");
    WriteNumber(fd, static_cast<long>(::getpid()));
    WriteText(fd, "\r\ntime ");
    WriteNumber(fd, static_cast<long>(::time(nullptr)));
    WriteText(fd, "\r\nbacktrace:\r\n");
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

} // namespace

void InstallCrashReport(const std::filesystem::path &logFolder) {
  const std::string folder = logFolder.string();
  const std::string path = (logFolder / ("crash-" + std::to_string(::getpid()) + ".txt")).string();
  if (folder.size() >= sizeof GLogFolder || path.size() >= sizeof GReportPath) return;
  std::memcpy(GLogFolder, folder.c_str(), folder.size() + 1);
  std::memcpy(GReportPath, path.c_str(), path.size() + 1);
  // The first backtrace loads its unwinder; doing it now keeps the handler from allocating.
  void *warm[1];
  ::backtrace(warm, 1);
  stack_t stack {};
  stack.ss_sp = GSignalStack;
  stack.ss_size = sizeof GSignalStack;
  const bool ownStack = ::sigaltstack(&stack, nullptr) == 0;
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER | (ownStack ? SA_ONSTACK : 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}
