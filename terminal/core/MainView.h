#pragma once

#include <string>

#include "uMyRecords.h"

// What the data module needs of the main window (and, through it, of the live player).
// The main window implements it; tests of the link controller use a fake.
class TMainView {
public:
  virtual ~TMainView() = default;

  virtual void ShowTask(const TServerMsg &msg) = 0;
  virtual void SetScreenLock(bool locked) = 0;
  virtual void ShowLoginState() = 0;
  virtual void HideLoginState() = 0;
  // Hands a text to the debug window's detail page.
  virtual void SetDebugText(const std::string &text) = 0;
  // True when version differs from the installed version (exact text comparison).
  virtual bool IsNewVersion(const std::string &version) = 0;
  virtual void HideWindow() = 0;
  // The live player's LiveTaskActive flag and its Stop.
  virtual bool LiveTaskActive() const = 0;
  virtual void StopLive() = 0;
};
