#pragma once

#include <cstdint>
#include <string>

#include "uMyRecords.h"

class TIniFile;
class TDataProtect;
class TLog;

// The one settings object of the terminal. Texts are UTF-8; the password is clear in
// memory only.
struct TIniParams {
  std::string PlayUrl;        // not persisted: playUrl of the last login reply
  bool LoopPointPlay = true;  // APP/LoopPointPlay
  int32_t WebPort = 80;       // Web/Port, kept unchanged
  std::string VideoUrl;       // not persisted: videoUrl of the last login reply
  std::string Host;           // Svr/Host; empty selects the first-start path
  int32_t Port = 9000;        // Svr/Port
  std::string SvrUser;        // Svr/SvrUser
  std::string Password;       // Svr/Password, stored protected
  bool IsFirstUse = true;     // APP/IsFirstUse, forced true at every start
  bool AutoHide = true;       // APP/AutoHide
  std::string AutoHideCaption = "启动后，最小化到托盘    ";
  TServerMsg DirectPlay;      // DirectPlay/Url and DirectPlay/Title
  TServerMsg PointPlay;       // not persisted
  TServerMsg NotifyPage;      // NotifyPage/Url
  std::string Version = "2.6"; // update/version, read only
  int32_t LogKeepDays = 30;   // Log/KeepDays, read only: day files kept in Log/ (at least 1)
};

// Fills params from the file in the fixed key order. A stored password that cannot be
// unprotected reads as empty and is logged as an error, without its content. Returns true
// when the file held a password in clear (written by hand or by an installer), which the
// caller should save protected at once.
bool LoadSettings(const TIniFile &file, TIniParams &params, TDataProtect &protect, TLog *log);

// Writes the eleven keys in the fixed order and puts the file on disk. The file is read
// again first, so what others wrote meanwhile (update/version) stays. When the password
// cannot be protected the stored value is left as it was and an error is logged: a
// secret is never written in clear. Throws std::system_error when the file cannot be
// written.
void SaveSettings(TIniFile &file, const TIniParams &params, TDataProtect &protect, TLog *log);
