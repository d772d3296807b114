// The browser control over Qt WebEngine: loads, alerts without dialogs, scripts, no new
// windows or local files, the stall watch, the profile in the program folder.
#include <gtest/gtest.h>

#include <QThread>

#include <csignal>
#include <QWebEngineProfile>

#include "CodePage.h"
#include "PageServer.h"
#include "Renderers.h"
#include "TempFolder.h"
#include "TestSupport.h"
#include "Chromium.h"
#include "uLog.h"
#include "WebProfile.h"

namespace {

// Members are destroyed in reverse order, so the browser goes before the server and the log it was
// given through SetLog. The temporary folder outlives them all.
class BrowserTest : public ::testing::Test {
protected:
  void SetUp() override {
    log = std::make_unique<TLog>(folder / "Log", "test.log");
    browser.SetLog(log.get());
    browser.SetName("wbTest");
    browser.resize(400, 300);
    browser.show();
    // alertOnGuiThread only ever goes from true to false, so it stays true only if every alert
    // arrived on the GUI thread.
    QObject::connect(&browser, &TChromium::OnJsAlert, &browser, [this](const std::string &text) {
      alerts.push_back(text);
      alertOnGuiThread = alertOnGuiThread && QThread::currentThread() == qApp->thread();
    });
    QObject::connect(&browser, &TChromium::OnLoadEnd, &browser, [this](int status) { loadEnds.push_back(status); });
  }
  // The log file is read back as GBK bytes and converted, so the Chinese log lines can be searched
  // as UTF-8.
  std::string LogText() const { return GbkToUtf8(ReadBytes(log->FilePath())); }

  TempFolder folder;
  std::unique_ptr<TLog> log;
  PageServer server;
  TChromium browser;
  std::vector<std::string> alerts;
  std::vector<int> loadEnds;
  bool alertOnGuiThread = true;
};

TEST_F(BrowserTest, AlertsArriveAsTextsInOrderWithoutADialog) {
  // A dialog would block the page after the first alert; both must arrive.
  server.Page("/a", "<html><body><script>alert('第一条'); alert('second &amp; more'); document.title='done';"
                    "alert(document.title);</script></body></html>");
  browser.Load(server.Base() + "/a");
  ASSERT_TRUE(WaitFor([&] { return alerts.size() >= 3; }));
  // The second text keeps "&amp;" as written, because a JavaScript string is passed through
  // undecoded. The third alert sees the title the script set just before it.
  EXPECT_EQ(alerts, (std::vector<std::string>{"第一条", "second &amp; more", "done"}));
  EXPECT_TRUE(alertOnGuiThread);
  ASSERT_TRUE(WaitFor([&] { return !loadEnds.empty(); }));
  EXPECT_EQ(loadEnds.front(), 0);
}

TEST_F(BrowserTest, LoadIfCreatedDoesNothingBeforeTheBrowserExists) {
  server.Page("/b", "<script>alert('b')</script>");
  // Before any browser exists, LoadIfCreated must neither load nor create one. Load does create
  // it; the about:blank load end proves the browser is up, while the server has still seen no
  // request.
  browser.LoadIfCreated(server.Base() + "/b");
  EXPECT_FALSE(browser.BrowserCreated());
  browser.Load("about:blank");
  ASSERT_TRUE(WaitFor([&] { return !loadEnds.empty(); }));
  EXPECT_TRUE(server.Requests().empty()) << "nothing was loaded before creation";
  browser.LoadIfCreated(server.Base() + "/b");
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts.front(), "b");
}

// A browser let go (its pages asleep) comes back on the next load as it was set up: the
// frame scripts added before still run, and nothing of the old page reaches its owner.
TEST_F(BrowserTest, AReleasedBrowserComesBackWithItsFrameScripts) {
  server.Page("/s", "<html><body>s</body></html>");
  browser.CreateBrowser();
  browser.AddFrameScript("alert('frame script ' + location.pathname)");
  browser.Load(server.Base() + "/s");
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  ASSERT_TRUE(WaitFor([&] { return !loadEnds.empty(); }));

  // The slow load is still pending when the browser is released, so the release must drop both the
  // load and its stall watch.
  browser.Load(server.Base() + "/s?slow");
  browser.ReleaseBrowser();
  EXPECT_FALSE(browser.BrowserCreated());
  EXPECT_FALSE(browser.IsLoading());
  EXPECT_FALSE(browser.StallWatchActive());
  EXPECT_TRUE(browser.LoadedUrl().empty());
  EXPECT_FALSE(browser.Reload()) << "nothing left to reload";
  const size_t ends = loadEnds.size();
  // Any report from the released page that was already queued would be delivered here; the
  // load-end count must not move.
  QCoreApplication::processEvents();
  EXPECT_EQ(loadEnds.size(), ends) << "the released page still reported";

  alerts.clear();
  // Load recreates the released browser, and the frame script added before the release must run on
  // the new page.
  browser.Load(server.Base() + "/s");
  EXPECT_TRUE(browser.BrowserCreated());
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts.front(), "frame script /s");
}

TEST_F(BrowserTest, RunScriptRunsInThePage) {
  server.Page("/c", "<html><head><title>page c</title></head><body></body></html>");
  browser.Load(server.Base() + "/c");
  ASSERT_TRUE(WaitFor([&] { return !loadEnds.empty(); }));
  browser.RunScript("alert(document.title + ' ' + location.pathname)");
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts.front(), "page c /c");
}

TEST_F(BrowserTest, PagesCannotOpenWindows) {
  // window.open must return null, so the page reports "no window" instead of getting a window
  // object.
  server.Page("/d", "<script>var w = window.open('/popup'); alert(w === null ? 'no window' : 'window');</script>");
  server.Page("/popup", "<script>alert('popup ran')</script>");
  browser.Load(server.Base() + "/d");
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts.front(), "no window");
  // A later page proves the event queue has moved on; the popup never loaded.
  server.Page("/e", "<script>alert('e')</script>");
  browser.Load(server.Base() + "/e");
  ASSERT_TRUE(WaitFor([&] { return alerts.back() == "e"; }));
  EXPECT_FALSE(server.Requested("/popup"));
  EXPECT_EQ(std::count(alerts.begin(), alerts.end(), "popup ran"), 0);
}

TEST_F(BrowserTest, PagesCannotReachLocalFiles) {
  const auto secret = folder / "secret.html";
  WriteBytes(secret, "<script>alert('local file ran')</script>");
  // The file URL is used twice: once as a fetch target from a served page, and once as an address
  // given to Load.
  const std::string fileUrl = "file://" + secret.string();
  // A page that tries to read the file, and an address that points at it.
  server.Page("/f", "<script>fetch('" + fileUrl + "').then(function(){alert('read')}, function(){alert('refused')});"
                    "</script>");
  browser.Load(server.Base() + "/f");
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  EXPECT_EQ(alerts.front(), "refused");
  browser.Load(fileUrl);
  // The log is searched right after Load returns, so the refusal must be written at once. The line
  // starts with the name given by SetName.
  EXPECT_NE(LogText().find("wbTest 拒绝打开地址 -》" + fileUrl), std::string::npos);
  server.Page("/g", "<script>alert('g')</script>");
  browser.Load(server.Base() + "/g");
  ASSERT_TRUE(WaitFor([&] { return alerts.back() == "g"; }));
  EXPECT_EQ(std::count(alerts.begin(), alerts.end(), "local file ran"), 0);
}

TEST_F(BrowserTest, AStalledLoadIsLoggedAndTriedOnceMore) {
  server.Stall("/stall");
  // With a 300 ms watch, the first stall logs and tries the address once more. The second stall
  // logs again but starts no third try, and the browser is left loading.
  browser.SetStallTimeoutMs(300);
  browser.Load(server.Base() + "/stall");
  const std::string line = "wbTest 页面加载超时 -》" + server.Base() + "/stall";
  const auto stalls = [&] {
    const std::string text = LogText();
    size_t count = 0;
    // Counts every occurrence by searching again from one character past the last match.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  };
  ASSERT_TRUE(WaitFor([&] { return stalls() == 2; })) << "the second try was not watched";
  EXPECT_EQ(std::count(server.Requests().begin(), server.Requests().end(), "/stall"), 2) << "not tried once more";
  EXPECT_FALSE(browser.StallWatchActive()) << "a second stall starts no third try";
  EXPECT_TRUE(browser.IsLoading());
}

TEST_F(BrowserTest, ARendererDeathIsLoggedCountedAndReloadedOncePerDeath) {
  server.Page("/k", "<script>alert('k')</script>");
  browser.Load(server.Base() + "/k");
  ASSERT_TRUE(WaitFor([&] { return alerts.size() == 1 && !browser.IsLoading(); }));
  int gone = 0;
  QObject::connect(&browser, &TChromium::OnRenderProcessGone, &browser, [&] { ++gone; });
  for (int death = 1; death <= 2; ++death) {
    SCOPED_TRACE(death);
    // Every renderer process found is killed, so the page cannot survive in one of them.
    const std::vector<pid_t> renderers = RendererProcesses();
    ASSERT_FALSE(renderers.empty()) << "no render process found";
    for (pid_t pid : renderers) kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return gone == death; }));
    EXPECT_EQ(browser.RendererDeaths(), death);
    EXPECT_NE(LogText().find("wbTest 页面进程退出"), std::string::npos);
    // Each death allows exactly one reload; the page's alert coming back (death + 1 alerts) proves
    // it loaded.
    EXPECT_TRUE(browser.Reload());
    ASSERT_TRUE(WaitFor([&] { return alerts.size() == static_cast<size_t>(death + 1); })) << "the page did not come back";
  }
  // One reload per death: until the reloaded page has finished, no second one (a page
  // that kills its renderer while loading would otherwise be reloaded without end).
  for (pid_t pid : RendererProcesses()) kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return gone == 3; }));
  // After the third death, the first Reload is taken. The second is refused while that reload is
  // still unfinished.
  EXPECT_TRUE(browser.Reload());
  EXPECT_FALSE(browser.Reload()) << "reloaded twice for one death";
  ASSERT_TRUE(WaitFor([&] { return alerts.size() == 4u && !browser.IsLoading(); }));
}

TEST_F(BrowserTest, AFinishedLoadStopsTheStallWatch) {
  server.Page("/h", "<p>h</p>");
  browser.Load(server.Base() + "/h");
  // The watch and the loading state are set by the time Load returns, before any event is
  // processed.
  EXPECT_TRUE(browser.StallWatchActive());
  EXPECT_TRUE(browser.IsLoading());
  ASSERT_TRUE(WaitFor([&] { return !loadEnds.empty(); }));
  EXPECT_FALSE(browser.StallWatchActive());
  EXPECT_FALSE(browser.IsLoading());
  EXPECT_EQ(LogText().find("页面加载超时"), std::string::npos);
}

TEST_F(BrowserTest, AnEmptyAddressLoadsNothing) {
  browser.Load("");
  EXPECT_FALSE(browser.IsLoading());
  EXPECT_FALSE(browser.StallWatchActive());
  // An empty address is neither loaded nor reported as a refused address.
  EXPECT_EQ(LogText().find("拒绝打开地址"), std::string::npos) << "nothing reported";
}

TEST(WebProfile, LivesInTheProgramFolderAndKeepsItsData) {
  QWebEngineProfile *profile = KestrovWebProfile();
  const std::string data = WebDataFolder(TestProgramFolder()).string();
  EXPECT_FALSE(profile->isOffTheRecord());
  EXPECT_EQ(profile->storageName().toStdString(), "KestrovShow");
  // rfind(data, 0) == 0 is a prefix test: both storage paths lie inside the program's web data
  // folder.
  EXPECT_EQ(profile->persistentStoragePath().toStdString().rfind(data, 0), 0u);
  EXPECT_EQ(profile->cachePath().toStdString().rfind(data, 0), 0u);
  EXPECT_EQ(profile->httpCacheType(), QWebEngineProfile::DiskHttpCache);
  EXPECT_EQ(KestrovWebProfile(), profile) << "one profile per process";

  PageServer server;
  server.Page("/s", "<script>localStorage.setItem('k','v'); alert('stored')</script>");
  TChromium browser;
  std::vector<std::string> alerts;
  QObject::connect(&browser, &TChromium::OnJsAlert, &browser, [&](const std::string &t) { alerts.push_back(t); });
  browser.Load(server.Base() + "/s");
  ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
  // The error_code overloads of exists and is_empty report a missing folder as false instead of
  // throwing, so the wait just keeps polling until the localStorage write reaches the Storage
  // folder.
  ASSERT_TRUE(WaitFor([&] {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(data) / "Storage", ec) &&
           !std::filesystem::is_empty(std::filesystem::path(data) / "Storage", ec);
  }));
}

} // namespace
