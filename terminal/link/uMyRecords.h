#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Value types of the server protocol. Texts are UTF-8. Times are signed 64-bit
// millisecond counts on the server's clock, only ever compared with one another.

struct TATTACHMENT {
  std::string fileName;
  std::string fileType;
  std::string uri;

  bool operator==(const TATTACHMENT &) const = default;
};

// One scheduled item. type: 0 live stream, 1 on-demand video, 2 notice.
struct TTask {
  int32_t scheduleId = 0;
  int32_t type = 0;
  int64_t startTime = 0;
  int64_t endTime = 0;
  int64_t sendTime = 0;
  std::string liveUrl;
  std::string pointUrl;
  std::string content;
  TATTACHMENT attachment;
  std::string message;
  std::string errorCode;

  bool operator==(const TTask &) const = default;
};

// Action values of TServerMsg.
enum : uint8_t {
  kActionShow = 0,
  kActionNone = 2,
  kActionLoginReply = 3,
  kActionEnded = 4,
  kActionIdle = 5,
  kActionPreload = 7,
};

// Kind values of TServerMsg.
enum : uint8_t {
  kKindNone = 0,
  kKindLive = 1,
  kKindPoint = 2,
  kKindNotice = 3,
};

// The record in which a decoded message travels to its handler and in which the task
// list and the pages hand content to the main window. Copied whole.
struct TServerMsg {
  int32_t ScheduleId = 0;
  bool Valid = false;
  uint8_t Action = kActionNone;
  uint8_t Kind = kKindNone;
  std::string Url;
  std::string Title;
  int32_t TerminalId = 0;
  int32_t TerminalGroupId = 0;
  bool LockScreen = false;
  std::string VideoUrl;
  bool Success = false;
  std::string ErrorCode;
  std::string Message;
  std::vector<TTask> Tasks; // in the order of the received array
  TATTACHMENT Attachment;

  bool operator==(const TServerMsg &) const = default;
};

struct TLoginData {
  std::string username;
  std::string password;
  std::string serverIp;
};

struct TLiveDataData {
  std::string serverIp;
  int32_t terminalId = 0;
  int32_t terminalGroupId = 0;
};

struct TLiveData {
  TLiveDataData data;
};

struct TLoginReturnData {
  std::string playUrl;
  int32_t terminalId = 0;
  int32_t terminalGroupId = 0;
  std::string videoUrl;
};

struct TLoginReturn {
  std::string message;
  std::string errorCode;
  bool success = false;
  TLoginReturnData data;
};

struct TLiveReturnData {
  bool lockscreen = false;
  std::vector<TTask> tasks; // owned by whoever takes them
};

struct TLiveReturn {
  std::string errorCode;
  bool success = false;
  TLiveReturnData data;
};

struct TUpdateData {
  bool present = false;
  std::string version;
  std::string url;
};
