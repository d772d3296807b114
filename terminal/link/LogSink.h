#pragma once

#include <string>

// Where the link layer's log entries go. The data module passes the terminal's log in
// through it; the link itself knows nothing of files or settings. Texts are UTF-8.
// Implementations must not throw: a log that fails may never stop the link.
class TLogSink {
public:
  virtual ~TLogSink() = default;
  virtual void WriteHint(const std::string &text) = 0;
  virtual void WriteError(const std::string &text) = 0;
};
