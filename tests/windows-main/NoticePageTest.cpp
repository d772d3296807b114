// The notice page: size parameters, pre-load and swap, alerts from either browser, the
// closing flag, and what a grab of the frame shows right after a swap.
#include <gtest/gtest.h>

#include <QImage>
#include <QWebEngineView>

#include <csignal>

#include "CodePage.h"
#include "FrameNotifyPages.h"
#include "PageServer.h"
#include "Renderers.h"
#include "TempFolder.h"
#include "TestSupport.h"
#include "uAppStatus.h"
#include "Chromium.h"
#include "uLog.h"

namespace {

std::string ColourPage(const std::string &colour, const std::string &alertText = {}) {
  std::string html = "<html><body style='margin:0;background:" + colour + "'>";
  if (!alertText.empty()) html += "<script>alert('" + alertText + "')</script>";
  return html + "</body></html>";
}

TServerMsg Notice(const std::string &url) {
  TServerMsg m;
  m.Action = TAction::Show;
  m.Kind = TKind::Notice;
  m.Url = url;
  m.Valid = true;
  return m;
}

class NoticePageTest : public ::testing::Test {
protected:
  void SetUp() override {
    AppStatus().Closing = false;
    log = std::make_unique<TLog>(folder / "Log", "test.log");
    frame = std::make_unique<TFrameNotifyPage>(*log);
    frame->resize(320, 240);
    frame->InitLayout();
    QObject::connect(frame.get(), &TFrameNotifyPage::OnMessage, frame.get(),
                     [this](const std::string &text) { tips.push_back(text); });
    frame->show();
    server.Page("/red", ColourPage("#ff0000"));
    server.Page("/green", ColourPage("#00ff00"));
    server.Page("/blue", ColourPage("#0000ff"));
  }
  void TearDown() override { AppStatus().Closing = false; }

  std::string LogText() const { return GbkToUtf8(ReadBytes(log->FilePath())); }
  bool Loaded(const TChromium *browser) {
    return WaitFor([&] { return browser->BrowserCreated() && !browser->IsLoading(); });
  }
  // Colour at the centre of what the frame shows.
  QColor Shown() {
    QCoreApplication::processEvents();
    const QImage image = frame->grab().toImage();
    return image.pixelColor(image.rect().center());
  }
  bool Shows(const QColor &colour) {
    return WaitFor([&] { return Shown() == colour; }, 10000);
  }
  // The browser on top at the frame's centre.
  QWidget *OnTop() {
    QWidget *w = frame->childAt(frame->rect().center());
    while (w && w->parentWidget() != frame.get()) w = w->parentWidget();
    return w;
  }

  TempFolder folder;
  std::unique_ptr<TLog> log;
  PageServer server;
  std::unique_ptr<TFrameNotifyPage> frame;
  std::vector<std::string> tips;
};

TEST_F(NoticePageTest, AStartWithoutPreloadCarriesTheSize) {
  frame->SetPageSize(800, 600);
  frame->ShowNotice(Notice(server.Base() + "/red"));
  ASSERT_TRUE(WaitFor([&] { return server.Requested("/red?w=800&h=600"); }));
  ASSERT_TRUE(Loaded(frame->wbNotify()));
  frame->ShowNotice(Notice(server.Base() + "/green?id=3"));
  ASSERT_TRUE(WaitFor([&] { return server.Requested("/green?id=3&w=800&h=600"); }));
  EXPECT_NE(LogText().find("******开始公告任务 -》" + server.Base() + "/red"), std::string::npos);
}

TEST_F(NoticePageTest, BeforeSetPageSizeBothAreZero) {
  frame->ShowNotice(Notice(server.Base() + "/red"));
  ASSERT_TRUE(WaitFor([&] { return !server.Requests().empty(); }));
  EXPECT_EQ(server.Requests().front(), "/red?w=0&h=0");
}

TEST_F(NoticePageTest, APreloadedNoticeSwapsInWithoutSizeOrNewRequest) {
  frame->SetPageSize(320, 240);
  frame->ShowNotice(Notice(server.Base() + "/red"));
  const TChromium *front = frame->wbNotify();
  const QWidget *frontPanel = frame->pnlCur();
  ASSERT_TRUE(Loaded(front));
  ASSERT_TRUE(Shows(Qt::red));

  frame->PreLoad(Notice(server.Base() + "/green"));
  EXPECT_EQ(frame->PreloadedUrl(), server.Base() + "/green");
  EXPECT_NE(LogText().find("******预加载公告 -》" + server.Base() + "/green"), std::string::npos);
  ASSERT_TRUE(Loaded(frame->wbNotifyPre()));
  EXPECT_TRUE(server.Requested("/green")) << "no size parameters on a pre-load";
  EXPECT_EQ(OnTop(), frontPanel) << "the pre-loading panel stays beneath";
  EXPECT_TRUE(frame->pnlPre()->isVisible()) << "stacked, not hidden: it keeps rendering";
  // The browser beneath paints its page while the viewer still sees the red one.
  const TChromium *pre = frame->wbNotifyPre();
  ASSERT_TRUE(WaitFor([&] {
    const QImage image = pre->View()->grab().toImage();
    return image.pixelColor(image.rect().center()) == QColor(Qt::green);
  }));
  EXPECT_EQ(Shown(), QColor(Qt::red));
  const size_t requests = server.Requests().size();

  frame->ShowNotice(Notice(server.Base() + "/green"));
  EXPECT_EQ(frame->wbNotifyPre(), front) << "roles swapped";
  EXPECT_EQ(frame->pnlPre(), frontPanel);
  EXPECT_EQ(OnTop(), frame->pnlCur());
  // The very first grab after the swap already shows the pre-loaded page.
  EXPECT_EQ(Shown(), QColor(Qt::green));
  QCoreApplication::processEvents();
  EXPECT_EQ(server.Requests().size(), requests) << "nothing loaded again";
  EXPECT_EQ(frame->PreloadedUrl(), server.Base() + "/green") << "a swap does not clear it";
}

// The same notice started again with no pre-load in between (a link drop and reconnection
// re-sends it, or the viewer reopens it) must not swap back to the older notice behind.
TEST_F(NoticePageTest, AStartWithoutAFreshPreloadLoadsAfresh) {
  frame->SetPageSize(320, 240);
  frame->ShowNotice(Notice(server.Base() + "/red"));
  frame->PreLoad(Notice(server.Base() + "/green"));
  ASSERT_TRUE(Loaded(frame->wbNotify()) && Loaded(frame->wbNotifyPre()));
  frame->ShowNotice(Notice(server.Base() + "/green"));
  ASSERT_TRUE(Shows(Qt::green));
  const QWidget *frontPanel = frame->pnlCur();
  frame->ShowNotice(Notice(server.Base() + "/green"));
  EXPECT_EQ(frame->pnlCur(), frontPanel) << "swapped back";
  EXPECT_TRUE(WaitFor([&] { return server.Requested("/green?w=320&h=240"); })) << "not loaded as a fresh start";
  ASSERT_TRUE(Loaded(frame->wbNotify()));
  EXPECT_EQ(Shown(), QColor(Qt::green));
  // A new pre-load of the same address swaps again.
  frame->PreLoad(Notice(server.Base() + "/green"));
  ASSERT_TRUE(Loaded(frame->wbNotifyPre()));
  frame->ShowNotice(Notice(server.Base() + "/green"));
  EXPECT_NE(frame->pnlCur(), frontPanel);
  EXPECT_TRUE(Shows(Qt::green));
}

// Asleep, both pages are gone; the next start loads afresh and shows its own notice, never
// the one in front before the sleep nor the pre-load behind.
TEST_F(NoticePageTest, AfterASleepAStartLoadsAfreshIntoANewBrowser) {
  frame->SetPageSize(320, 240);
  frame->ShowNotice(Notice(server.Base() + "/red"));
  frame->PreLoad(Notice(server.Base() + "/green"));
  ASSERT_TRUE(Loaded(frame->wbNotify()) && Loaded(frame->wbNotifyPre()));
  ASSERT_TRUE(Shows(Qt::red));

  frame->Sleep();
  EXPECT_TRUE(frame->Asleep());
  EXPECT_FALSE(frame->wbNotify()->BrowserCreated());
  EXPECT_FALSE(frame->wbNotifyPre()->BrowserCreated());

  const QWidget *frontPanel = frame->pnlCur();
  frame->ShowNotice(Notice(server.Base() + "/green"));
  EXPECT_FALSE(frame->Asleep());
  EXPECT_EQ(frame->pnlCur(), frontPanel) << "a pre-load from before the sleep was swapped in";
  EXPECT_TRUE(WaitFor([&] { return server.Requested("/green?w=320&h=240"); })) << "not loaded as a fresh start";
  EXPECT_TRUE(Shows(Qt::green));
}

// A refused address (a local file, a script) shows nothing of an older notice: neither the
// page in front nor the one a refused pre-load left behind.
TEST_F(NoticePageTest, ARefusedAddressShowsNoOlderNotice) {
  struct Case {
    const char *name;
    std::string url;
    bool preload;
  };
  const Case cases[] = {
      {"local file started over a shown notice", "file:///etc/passwd", false},
      {"script address pre-loaded, then started", "javascript:alert(1)", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    frame->ShowNotice(Notice(server.Base() + "/red"));
    frame->PreLoad(Notice(server.Base() + "/blue"));
    ASSERT_TRUE(Loaded(frame->wbNotifyPre()));
    frame->ShowNotice(Notice(server.Base() + "/blue")); // red now waits behind
    ASSERT_TRUE(Shows(Qt::blue));
    EXPECT_FALSE(frame->Refused());
    if (c.preload) frame->PreLoad(Notice(c.url));
    frame->ShowNotice(Notice(c.url));
    EXPECT_TRUE(frame->Refused());
    EXPECT_TRUE(Shows(Qt::white)) << "an older notice is still on screen";
    EXPECT_NE(LogText().find("拒绝打开地址 -》" + c.url), std::string::npos);
  }
}

TEST_F(NoticePageTest, AnotherAddressLoadsInFrontAndKeepsThePreload) {
  frame->SetPageSize(10, 20);
  frame->PreLoad(Notice(server.Base() + "/green"));
  const QWidget *frontPanel = frame->pnlCur();
  frame->ShowNotice(Notice(server.Base() + "/blue"));
  EXPECT_EQ(frame->pnlCur(), frontPanel) << "the panels are not touched";
  ASSERT_TRUE(Loaded(frame->wbNotify()));
  EXPECT_EQ(frame->wbNotify()->LoadedUrl(), server.Base() + "/blue?w=10&h=20");
  EXPECT_EQ(frame->wbNotifyPre()->LoadedUrl(), server.Base() + "/green");
  ASSERT_TRUE(Shows(Qt::blue));
  // The pre-load is still there for a later start.
  ASSERT_TRUE(Loaded(frame->wbNotifyPre()));
  frame->ShowNotice(Notice(server.Base() + "/green"));
  EXPECT_TRUE(Shows(Qt::green));
}

// Both notice browsers share one render process. Killed while a notice shows and the next
// one loads behind, the screen must come back to the notice, the swap must bring in a
// living page, and each death is logged under the role of the browser it hit.
TEST_F(NoticePageTest, AKilledRendererBringsBackTheNoticeAndThePreload) {
  frame->SetPageSize(320, 240);
  frame->ShowNotice(Notice(server.Base() + "/red"));
  frame->PreLoad(Notice(server.Base() + "/green"));
  ASSERT_TRUE(Loaded(frame->wbNotify()) && Loaded(frame->wbNotifyPre()));
  ASSERT_TRUE(Shows(Qt::red));
  const auto killRenderers = [&] {
    const int before = frame->wbNotify()->RendererDeaths();
    const std::vector<pid_t> renderers = RendererProcesses();
    ASSERT_FALSE(renderers.empty()) << "no render process found";
    for (pid_t pid : renderers) kill(pid, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return frame->wbNotify()->RendererDeaths() > before; }));
  };
  killRenderers();
  // The front page died: it is requested again and painted again.
  EXPECT_TRUE(WaitFor([&] {
    return std::count(server.Requests().begin(), server.Requests().end(), "/red?w=320&h=240") == 2;
  })) << "the notice in front was not reloaded";
  EXPECT_TRUE(Loaded(frame->wbNotify()));
  EXPECT_TRUE(Shows(Qt::red)) << "the screen stayed without the notice";
  EXPECT_TRUE(WaitFor([&] { return std::count(server.Requests().begin(), server.Requests().end(), "/green") == 2; }))
      << "the pre-load was not reloaded";
  ASSERT_TRUE(Loaded(frame->wbNotifyPre()));
  frame->ShowNotice(Notice(server.Base() + "/green"));
  EXPECT_TRUE(Shows(Qt::green)) << "the swap brought in a dead page";

  // After the swap the browser in front is the one that pre-loaded: its death is the front's.
  killRenderers();
  const std::string text = LogText();
  bool frontNamed = false;
  for (size_t at = text.find("wbNotify 页面进程退出"); at != std::string::npos;
       at = text.find("wbNotify 页面进程退出", at + 1)) {
    const std::string line = text.substr(at, text.find('\n', at) - at);
    if (line.find("-》" + server.Base() + "/green") != std::string::npos) frontNamed = true;
  }
  EXPECT_TRUE(frontNamed) << "the death of the page in front is logged under another browser's name";
  EXPECT_TRUE(Shows(Qt::green));
}

// A page no longer due is not loaded again after its render process died.
TEST_F(NoticePageTest, ANoticeNoLongerDueIsNotReloaded) {
  bool due = true;
  frame->SetNoticeDue([&due] { return due; });
  frame->ShowNotice(Notice(server.Base() + "/red"));
  ASSERT_TRUE(Loaded(frame->wbNotify()));
  due = false;
  for (pid_t pid : RendererProcesses()) kill(pid, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return frame->wbNotify()->RendererDeaths() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(std::count(server.Requests().begin(), server.Requests().end(), "/red?w=0&h=0"), 1)
      << "reloaded; requests: " << server.Requests().size() << " last " << server.Requests().back();
  EXPECT_FALSE(frame->wbNotify()->IsLoading());
}

TEST_F(NoticePageTest, WhileClosingShowDoesNothingButPreloadStillLoads) {
  AppStatus().Closing = true;
  frame->ShowNotice(Notice(server.Base() + "/red"));
  frame->PreLoad(Notice(server.Base() + "/green"));
  ASSERT_TRUE(WaitFor([&] { return server.Requested("/green"); }));
  EXPECT_FALSE(server.Requested("/red?w=0&h=0"));
  EXPECT_FALSE(frame->wbNotify()->BrowserCreated());
  EXPECT_EQ(LogText().find("开始公告任务"), std::string::npos);
}

TEST_F(NoticePageTest, AlertsOfBothBrowsersBecomeTips) {
  server.Page("/say", ColourPage("#ffffff", "前台"));
  server.Page("/hidden", ColourPage("#ffffff", "后台预加载"));
  frame->ShowNotice(Notice(server.Base() + "/say"));
  frame->PreLoad(Notice(server.Base() + "/hidden"));
  ASSERT_TRUE(WaitFor([&] { return tips.size() >= 2; }));
  std::sort(tips.begin(), tips.end());
  EXPECT_EQ(tips, (std::vector<std::string>{"前台", "后台预加载"}));
}

} // namespace
