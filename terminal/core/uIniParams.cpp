/*
 * Moves the terminal settings between the ini file and TIniParams, with the server password sealed
 * by TDataProtect under its section and key. LoadSettings fills defaults for absent keys and opens
 * a sealed password, logging when it cannot. SaveSettings reloads the file first, then writes
 * every value back and seals the password again.
 */
#include "uIniParams.h"

#include "DataProtect.h"
#include "IniFile.h"
#include "uLog.h"

#include <algorithm>

namespace {
constexpr const char *kPasswordSection = "Svr";
constexpr const char *kPasswordKey = "Password";
} // namespace

bool LoadSettings(const TIniFile &file, TIniParams &params, TDataProtect &protect, TLog *log) {
  params.LoopPointPlay = file.ReadBool("APP", "LoopPointPlay", true);
  params.WebPort = file.ReadInteger("Web", "Port", 80);
  params.Host = file.ReadString("Svr", "Host", "");
  params.Port = file.ReadInteger("Svr", "Port", 9000);
  params.SvrUser = file.ReadString("Svr", "SvrUser", "");

  std::string stored = file.ReadString(kPasswordSection, kPasswordKey, "");
  if (TDataProtect::IsProtected(stored)) {
    auto clear = protect.Unprotect(stored, kPasswordSection, kPasswordKey);
    // A password that cannot be opened reads as empty, so the sealed text never ends up in
    // Password.
    params.Password = clear.value_or("");
    if (!clear && log) log->WriteError("Setting.ini: 密码无法解密 (" + protect.LastError() + ")");
  } else {
    params.Password = stored; // an older installation's or an installer's clear value
  }

  params.IsFirstUse = file.ReadBool("APP", "IsFirstUse", true);
  params.AutoHide = file.ReadBool("APP", "AutoHide", true);
  params.AutoHideCaption = "启动后，最小化到托盘    ";
  params.DirectPlay.Url = file.ReadString("DirectPlay", "Url", "");
  params.DirectPlay.Title = file.ReadString("DirectPlay", "Title", "");
  params.NotifyPage.Url = file.ReadString("NotifyPage", "Url", "");
  params.Version = file.ReadString("update", "version", "2.6");
  // Keep days below 1 become 1, so a stored 0 or -5 reads as 1.
  params.LogKeepDays = std::max(1, file.ReadInteger("Log", "KeepDays", 30));
  // True only for a non-empty clear value, which a caller can then save at once to seal it; an
  // empty or already sealed value returns false.
  return !stored.empty() && !TDataProtect::IsProtected(stored);
}

void SaveSettings(TIniFile &file, const TIniParams &params, TDataProtect &protect, TLog *log) {
  // The file is re-read before any write, so the password check below sees what the file now
  // holds.
  file.Reload();
  file.WriteBool("APP", "LoopPointPlay", params.LoopPointPlay);
  file.WriteInteger("Web", "Port", params.WebPort);
  file.WriteString("Svr", "Host", params.Host);
  file.WriteInteger("Svr", "Port", params.Port);
  file.WriteString("Svr", "SvrUser", params.SvrUser);
  const std::string stored = file.ReadString(kPasswordSection, kPasswordKey, "");
  if (params.Password.empty() && TDataProtect::IsProtected(stored) &&
      !protect.Unprotect(stored, kPasswordSection, kPasswordKey)) {
    // A password that could not be opened reads as empty; it stays as stored (its key may
    // come back) unless a new one is given.
  } else if (params.Password.empty()) {
    // An empty password clears the stored value when that value is clear text or a sealed value
    // that can still be opened.
    file.WriteString(kPasswordSection, kPasswordKey, "");
  } else if (auto sealed = protect.Protect(params.Password, kPasswordSection, kPasswordKey)) {
    file.WriteString(kPasswordSection, kPasswordKey, *sealed);
  } else if (log) {
    log->WriteError("Setting.ini: 密码无法加密保存 (" + protect.LastError() + ")");
  }
  file.WriteString("DirectPlay", "Url", params.DirectPlay.Url);
  file.WriteString("DirectPlay", "Title", params.DirectPlay.Title);
  file.WriteString("NotifyPage", "Url", params.NotifyPage.Url);
  file.WriteBool("APP", "IsFirstUse", params.IsFirstUse);
  file.WriteBool("APP", "AutoHide", params.AutoHide);
  file.UpdateFile();
}
