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

// What the receiver of a TServerMsg is to do.
enum class TAction : uint8_t {
  Show = 0,       // show the task (from the decoder: a task list)
  None = 2,       // nothing to act on
  LoginReply = 3, // a login reply
  Ended = 4,      // a task has ended or the schedule is empty
  Idle = 5,       // back to the main picture
  Preload = 7,    // load a notice ahead
};

// What a TServerMsg carries.
enum class TKind : uint8_t {
  None = 0,
  Live = 1,   // a live stream
  Point = 2,  // an on-demand video
  Notice = 3, // a notice page
};

// The record in which a decoded message travels to its handler and in which the task
// list and the pages hand content to the main window. Copied whole.
struct TServerMsg {
  int32_t ScheduleId = 0;
  bool Valid = false;
  TAction Action = TAction::None;
  TKind Kind = TKind::None;
  std::string Url;
  std::string Title;
  int32_t TerminalId = 0;
  int32_t TerminalGroupId = 0;
  bool LockScreen = false;
  std::string VideoUrl;
  std::string PlayUrl; // of a login reply: the live web player page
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
