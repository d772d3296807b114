#pragma once

#include <string>

// Fixed texts of the main window, with their exact trailing spaces.
namespace MainTexts {
inline constexpr const char *kNotLiveTask = "当前任务不是直播任务    ";
inline constexpr const char *kNotNotice = "当前任务不是通知   ";
inline constexpr const char *kNotPointTask = "当前任务不是点播任务   ";
inline constexpr const char *kCatalogueError = "加载视频流出错";
inline constexpr const char *kLoginSuccess = "  登录成功";
inline constexpr const char *kTaskTimeout = "任务超时";
inline constexpr const char *kCataloguePlay = "点击播放点播 ： ";
inline constexpr const char *kErrorCodeLine = "errorCode:  ";
inline constexpr const char *kMessageLine = "Message:   ";
inline constexpr const char *kChangeHint = "切换屏幕";
// Log lines of the tray watch (the project's own, not fixed by the design).
inline constexpr const char *kTrayMissing = "没有系统托盘：用命令 KestrovShow --show / --settings / --quit 操作终端";
inline constexpr const char *kTrayAppeared = "系统托盘已出现，托盘图标已显示";
} // namespace MainTexts

// The login text for a terminal number: the first 6 UTF-16 code units of svrUser (so 6
// Chinese characters stay whole; a surrogate pair cut in two is dropped rather than left
// half), followed by "  登录成功". Input and result are UTF-8.
std::string LoginStateText(const std::string &svrUser);

// The version text of a FileVersion: parts 2 and 3 joined by "." when it has more than
// two parts ("1.2.53.3" gives "2.53"), otherwise empty.
std::string VersionTextOf(const std::string &fileVersion);
