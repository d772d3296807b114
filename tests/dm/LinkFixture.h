/*
 * Builds the shared scaffolding for tests that drive the terminal's link code: event-loop helpers,
 * an encoder for the server's frame format, a splitter for the JSON the terminal sends back, and
 * builders for login and schedule replies. TScriptServer listens on loopback and keeps one byte
 * record per accepted socket. It calls OnData after every chunk, so a test can answer the way a
 * server would. TFakeViews hands out TFakeMainView and TFakeLoginView, which only record each call
 * in public fields for the test to check. TProgramFolder gives each test its own temporary folder
 * and removes it on destruction.
 */
#pragma once

// Fixtures of the link controller's tests: a temporary program folder, a fake clock, a
// scripted loopback server that frames its replies, and fakes of the two windows.

#include "CodePage.h"
#include "DMs.h"
#include "Clock.h"
#include "LoginView.h"
#include "MainView.h"
#include "ViewFactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace dmtest {

// Runs the event loop until pred holds; the cap only guards against a hang.
inline bool WaitFor(const std::function<bool()> &pred, int capMs = 5000) {
  // The cap is measured from the first check, and pred is tested before any wait, so a predicate
  // that already holds returns true without turning the loop.
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > capMs) return false;
    // WaitForMoreEvents blocks up to 20 ms when nothing is queued, so the loop sleeps instead of
    // spinning. The cap is only checked between waits, so a call can overrun capMs by about one
    // wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Lets queued events run without waiting for anything in particular.
inline void Settle(int rounds = 5) {
  // Without WaitForMoreEvents, each round runs only what is already queued, for at most 10 ms.
  // Several rounds let events posted by earlier handlers run too, but a reply that comes later is
  // not waited for.
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One server frame: FF 04, 2 bytes, length (LE32), 6 bytes, FF 05, payload.
inline QByteArray Frame(const std::string &payload) {
  // The header starts zeroed, so bytes 2-3 and 8-13 stay zero. A 3-byte payload gets the header FF
  // 04 00 00 03 00 00 00 00 00 00 00 00 00 FF 05.
  QByteArray f(16, '\0');
  f[0] = char(0xFF);
  f[1] = char(0x04);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  // Little-endian, low byte first. A length of 1535 (0x5FF) gives FF 05 00 00, the same bytes as
  // the end mark.
  for (int i = 0; i < 4; ++i) f[4 + i] = char((n >> (8 * i)) & 0xFF);
  f[14] = char(0xFF);
  f[15] = char(0x05);
  f.append(payload.data(), static_cast<qsizetype>(payload.size()));
  return f;
}

// Splits the terminal's bare JSON stream into its top-level objects.
inline std::vector<std::string> SplitJson(const std::string &stream) {
  std::vector<std::string> out;
  int depth = 0;
  bool inString = false, escape = false;
  size_t start = 0;
  // Braces count only outside string literals, so a brace inside a string is ignored. A '}' at
  // depth 0 is skipped, and an object still open at the end of the stream is not returned.
  for (size_t i = 0; i < stream.size(); ++i) {
    const char c = stream[i];
    if (inString) {
      // A backslash escapes exactly the next character, so \" inside a string does not end it.
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{') {
      // start is set only when depth goes from 0 to 1, so nested objects stay inside their
      // parent's text.
      if (depth++ == 0) start = i;
    } else if (c == '}' && depth > 0 && --depth == 0) {
      out.push_back(stream.substr(start, i - start + 1));
    }
  }
  return out;
}

// A server on 127.0.0.1, port 0, that records what each connection sent.
class TScriptServer : public QObject {
public:
  TScriptServer() {
    // Port 0 lets the system pick a free port, which Port() reads back. A failed listen is
    // recorded as a test failure, but construction goes on.
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
      // Drains every pending connection on one signal, since several may queue before the handler
      // runs.
      while (QTcpSocket *s = FServer.nextPendingConnection()) {
        FClients.push_back(s);
        FReceived.emplace_back();
        // Each socket writes into its own FReceived slot by index. FReceived is only ever appended
        // to, so the captured index stays valid when the vector grows.
        const size_t index = FReceived.size() - 1;
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
          const QByteArray b = s->readAll();
          FReceived[index].append(b.constData(), static_cast<size_t>(b.size()));
          // One readyRead may carry part of a message or several messages, so an OnData handler
          // must look at what has arrived instead of counting calls.
          if (OnData) OnData(*this);
        });
      }
    });
  }
  quint16 Port() const { return FServer.serverPort(); }
  size_t Connections() const { return FClients.size(); }
  // Messages the terminal sent on connection index (default: the latest).
  std::vector<std::string> Messages(int index = -1) const {
    if (FReceived.empty()) return {};
    // -1 picks the latest connection. The split is redone on each call from all bytes so far, and
    // an object not yet complete is left out.
    return SplitJson(FReceived[index < 0 ? FReceived.size() - 1 : size_t(index)]);
  }
  // QPointer reads null once its socket is deleted, so this can return null even when FClients is
  // not empty.
  QTcpSocket *Client() const { return FClients.empty() ? nullptr : FClients.back().data(); }
  // Only the latest connection is checked; earlier ones are ignored.
  bool ClientOpen() const { return Client() && Client()->state() == QAbstractSocket::ConnectedState; }
  void SendRaw(const QByteArray &bytes) {
    // ASSERT_TRUE in a void function returns from SendRaw only, not from the test that called it.
    ASSERT_TRUE(Client());
    Client()->write(bytes);
    // flush hands the bytes to the system now instead of on a later turn of the loop.
    Client()->flush();
  }
  void Send(const std::string &json) { SendRaw(Frame(json)); }
  void CloseClient() {
    if (Client()) Client()->disconnectFromHost();
  }
  // Closing the server only stops new connections; sockets already accepted stay open.
  void Stop() { FServer.close(); }
  // Runs after every chunk received, e.g. to answer a login.
  std::function<void(TScriptServer &)> OnData;

private:
  QTcpServer FServer;
  std::vector<QPointer<QTcpSocket>> FClients;
  std::vector<std::string> FReceived;
};

class TFakeMainView : public TMainView {
public:
  void ShowTask(const TServerMsg &msg) override { Tasks.push_back(msg); }
  void SetScreenLock(bool locked) override { Locks.push_back(locked); }
  void ShowLoginState() override { ++LoginStateShown; }
  void HideLoginState() override { ++LoginStateHidden; }
  void SetDebugText(const std::string &text) override { DebugTexts.push_back(text); }
  // Any version different from InstalledVersion counts as new, whether it is higher or lower.
  bool IsNewVersion(const std::string &version) override { return version != InstalledVersion; }
  void HideWindow() override { ++Hidden; }
  bool LiveTaskActive() const override { return LiveActive; }
  // Clearing LiveActive makes LiveTaskActive read false after a stop, and LiveStops counts each
  // call.
  void StopLive() override {
    ++LiveStops;
    LiveActive = false;
  }

  std::vector<TServerMsg> Tasks;
  std::vector<bool> Locks;
  int LoginStateShown = 0, LoginStateHidden = 0, Hidden = 0, LiveStops = 0;
  std::vector<std::string> DebugTexts;
  std::string InstalledVersion = "2.6";
  bool LiveActive = false;
};

class TFakeLoginView : public TLoginView {
public:
  // Acts like a modal login dialog. It shows itself, lets OnExecute play the test's part, then
  // turns the event loop until LoginSucceeded sets FLoggedIn or the test sets GiveUp, for at most
  // 10 s, and returns whether login happened.
  bool Execute() override {
    // Reset first, so a login from an earlier Execute does not end this one at once.
    FLoggedIn = false;
    Visible = true;
    ++Executed;
    if (OnExecute) OnExecute();
    WaitFor([this] { return FLoggedIn || GiveUp; }, 10000);
    return FLoggedIn;
  }
  void ShowStatus(const std::string &text) override { Statuses.push_back(text); }
  void ShowLoggingIn() override { Statuses.push_back("登录中......"); }
  void ShowConnectError(int code) override {
    // Clearing FLoggedIn does not end a running Execute; only a success or GiveUp does.
    FLoggedIn = false;
    ErrorCodes.push_back(code);
    Statuses.push_back("连接服务器失败！错误代码 " + std::to_string(code));
  }
  void ShowLoginFailed(const std::string &message) override { Statuses.push_back("登陆服务器失败！ " + message); }
  void LoginSucceeded() override {
    FLoggedIn = true;
    Visible = false;
    ++Succeeded;
  }
  void ShowLogin() override { Visible = true; ++Shown; }
  void HideLogin() override { Visible = false; }
  bool IsLoginVisible() const override { return Visible; }
  bool LoggedIn() const override { return FLoggedIn; }

  std::vector<std::string> Statuses;
  std::vector<int> ErrorCodes;
  bool Visible = false, GiveUp = false;
  int Executed = 0, Succeeded = 0, Shown = 0;
  std::function<void()> OnExecute;
  bool FLoggedIn = false;
};

class TFakeViews : public TViewFactory {
public:
  // Each call makes a new view that the caller owns. Login points at the latest one, valid only
  // while the caller keeps it.
  std::unique_ptr<TLoginView> CreateLoginView() override {
    auto view = std::make_unique<TFakeLoginView>();
    Login = view.get();
    // The hook runs before the caller can call Execute, so a test can set OnExecute or GiveUp on
    // the new view here.
    if (OnLoginCreated) OnLoginCreated(*Login);
    return view;
  }
  // Every call returns the same Main, which the factory keeps owning.
  TMainView *CreateMainWindows() override { return &Main; }
  void SetShowMainForm(bool show) override { ShowMainForm = show; }

  TFakeMainView Main;
  TFakeLoginView *Login = nullptr;
  bool ShowMainForm = true;
  std::function<void(TFakeLoginView &)> OnLoginCreated;
};

// A temporary program folder with the fake clock set to a fixed moment.
class TProgramFolder {
public:
  TProgramFolder() {
    // The pid keeps concurrent test processes apart, and the counter keeps folders within one
    // process apart. For example, the second folder of pid 4242 is dm-test-4242-2.
    Path = std::filesystem::temp_directory_path() /
           ("dm-test-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()));
    // Clears anything left under the same name, so each test starts from an empty folder.
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TProgramFolder() { std::filesystem::remove_all(Path); }
  // Binary mode keeps the \r\n line ends exactly as given, and each call replaces the file.
  void WriteSettings(const std::string &text) const { std::ofstream(Path / "Setting.ini", std::ios::binary) << text; }
  std::string ReadFile(const std::filesystem::path &rel) const {
    std::ifstream in(Path / rel, std::ios::binary);
    std::stringstream ss;
    // If the file cannot be opened, nothing is inserted and the result is an empty string.
    ss << in.rdbuf();
    return ss.str();
  }
  // The log of the fixed day, as UTF-8.
  std::string LogText() const {
    // Returns the first .log file the iterator yields, in no fixed order. directory_iterator
    // throws if the Log folder does not exist.
    for (const auto &e : std::filesystem::directory_iterator(Path / "Log"))
      if (e.path().extension() == ".log") return GbkToUtf8(ReadFile(std::filesystem::relative(e.path(), Path)));
    return {};
  }
  std::filesystem::path Path;

private:
  // A function-local static shared by every folder in the process; it is never reset between
  // tests.
  static int &Counter() {
    static int n = 0;
    return n;
  }
};

// message is pasted in without escaping, so it must contain no quote or backslash.
inline std::string LoginReply(bool success, const std::string &message = "", int terminalId = 7) {
  return std::string("{\"key\":\"001\",\"success\":") + (success ? "true" : "false") + ",\"message\":\"" + message +
         "\",\"errorCode\":\"\",\"data\":{\"playUrl\":\"http://127.0.0.1/play\",\"terminalId\":" +
         std::to_string(terminalId) + ",\"terminalGroupId\":3,\"videoUrl\":\"http://127.0.0.1/vod\"}}";
}

struct TTaskSpec {
  int id;
  int type;
  long long start, end, send;
  std::string url;
};

// Type 0 puts url under RTSP next to an empty RTMP, type 1 puts it under RTMP, and any other type
// puts it under CONTENT with an empty ATTACHMENT list.
inline std::string TaskJson(const TTaskSpec &t) {
  std::string data;
  if (t.type == 0) data = "{\"RTMP\":\"\",\"RTSP\":\"" + t.url + "\"}";
  else if (t.type == 1) data = "{\"RTMP\":\"" + t.url + "\"}";
  else data = "{\"CONTENT\":\"" + t.url + "\",\"ATTACHMENT\":[]}";
  return "{\"scheduleId\":" + std::to_string(t.id) + ",\"type\":" + std::to_string(t.type) +
         ",\"startTime\":{\"time\":" + std::to_string(t.start) + "},\"endTime\":{\"time\":" + std::to_string(t.end) +
         "},\"sendTime\":{\"time\":" + std::to_string(t.send) + "},\"message\":\"ok\",\"errorCode\":\"0\",\"data\":" +
         data + "}";
}

// extra is pasted into data right after the tasks array, so a non-empty extra must begin with a
// comma, e.g. ",\"x\":1".
inline std::string Schedule(const std::vector<TTaskSpec> &tasks, bool lock, const std::string &extra = "") {
  std::string list;
  // A comma goes before every task but the first, so an empty vector gives "tasks":[].
  for (const auto &t : tasks) list += (list.empty() ? "" : ",") + TaskJson(t);
  return "{\"key\":\"002\",\"success\":true,\"errorCode\":\"\",\"data\":{\"lockscreen\":" +
         std::string(lock ? "true" : "false") + ",\"tasks\":[" + list + "]" + extra + "}}";
}

} // namespace dmtest
