/*
 * Tests the tip strip: a frameless, semi-transparent window that lays itself across the top of a
 * given main window. It shows a text and hides itself after four seconds or when its close mark is
 * clicked. Each test gets a fresh main widget at 100,50 sized 1280x720, shown before a new tip
 * form is tied to it through SetMainForm. The strip is placed only when it goes from hidden to
 * shown. Every new tip replaces the text and restarts the auto-hide timer.
 */
#include "FrmTips.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// FMain is declared before FTip, so members are destroyed in reverse order and the tip form goes
// before the main widget it points at.
class TipFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    FMain.setGeometry(100, 50, 1280, 720);
    FMain.show();
    FTip = std::make_unique<TTipForm>();
    FTip->SetMainForm(&FMain);
  }
  QWidget FMain;
  std::unique_ptr<TTipForm> FTip;
};

TEST_F(TipFormTest, CreationState) {
  EXPECT_EQ(FTip->windowTitle(), QStringLiteral("TipForm"));
  EXPECT_FALSE(FTip->isVisible());
  EXPECT_FALSE(FTip->tmrAutoHide->isActive());
  EXPECT_EQ(FTip->tmrAutoHide->interval(), 4000);
  EXPECT_EQ(FTip->lbClose->text(), QStringLiteral(" X "));
  EXPECT_EQ(FTip->lbTitle->text(), QStringLiteral("提示"));
  EXPECT_TRUE(FTip->lbTitle->isHidden());
  // 200/255 is about 0.784; the tolerance allows for how the opacity value is stored.
  EXPECT_NEAR(FTip->windowOpacity(), 200.0 / 255.0, 0.01);
  EXPECT_EQ(FTip->lbTip->palette().color(QPalette::WindowText), QColor(247, 178, 47));
  EXPECT_TRUE(FTip->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(TipFormTest, ShowLaysStripOverTopOfMainWindow) {
  FTip->ShowTipText(QStringLiteral("当前任务不是通知   "));
  EXPECT_TRUE(FTip->isVisible());
  EXPECT_EQ(FTip->lbTip->text(), QStringLiteral("当前任务不是通知   "));
  // The strip takes the main window's x, y and width, with a fixed height of 70.
  EXPECT_EQ(FTip->geometry(), QRect(100, 50, 1280, 70));
  // (1280 - 200) / 2 = 540: the tip label is centred as a 200-wide label.
  EXPECT_EQ(FTip->lbTip->x(), (1280 - 200) / 2);
  EXPECT_TRUE(FTip->tmrAutoHide->isActive());
  // Anchored to the right edge: the close mark keeps its gap there.
  EXPECT_EQ(FTip->width() - FTip->lbClose->geometry().right(), 360 - (326 + 19));
}

// Moving the main window while the tip is shown must not move the strip. Only after the timer slot
// hides it does the next tip take the new 800x600 geometry, with the label at (800 - 200) / 2 =
// 300.
TEST_F(TipFormTest, NewTipWhileShownReplacesTextButDoesNotReplace) {
  FTip->ShowTipText(QStringLiteral("one"));
  FMain.setGeometry(0, 0, 800, 600);
  FTip->ShowTipText(QStringLiteral("two"));
  EXPECT_EQ(FTip->lbTip->text(), QStringLiteral("two"));
  EXPECT_EQ(FTip->geometry(), QRect(100, 50, 1280, 70)) << "placed only when going from hidden to shown";
  FTip->tmrAutoHideTimer();
  EXPECT_FALSE(FTip->isVisible());
  EXPECT_FALSE(FTip->tmrAutoHide->isActive());
  FTip->ShowTipText(QStringLiteral("three"));
  EXPECT_EQ(FTip->geometry(), QRect(0, 0, 800, 70));
  EXPECT_EQ(FTip->lbTip->x(), 300);
}

TEST_F(TipFormTest, TimerRestartsFromTheLatestTip) {
  FTip->ShowTipText(QStringLiteral("one"));
  FTip->tmrAutoHide->stop();
  // The running timer is replaced with a nearly expired one, so only a restart by the next tip can
  // leave more than 3000 ms remaining.
  FTip->tmrAutoHide->start(10); // as if most of the four seconds had gone
  FTip->ShowTipText(QStringLiteral("two"));
  EXPECT_EQ(FTip->tmrAutoHide->interval(), 4000);
  EXPECT_GT(FTip->tmrAutoHide->remainingTime(), 3000);
}

// Enter and Leave are sent straight to the close mark; they turn its text red and back to white.
// Clicking it hides the strip, and a later tip shows it again with the timer re-armed.
TEST_F(TipFormTest, CloseMarkColoursAndHides) {
  FTip->ShowTipText(QStringLiteral("tip"));
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(FTip->lbClose, &enter);
  EXPECT_EQ(FTip->lbClose->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(FTip->lbClose, &leave);
  EXPECT_EQ(FTip->lbClose->palette().color(QPalette::WindowText), QColor(Qt::white));
  FTip->lbCloseClick();
  EXPECT_FALSE(FTip->isVisible());
  FTip->ShowTipText(QStringLiteral("again"));
  EXPECT_TRUE(FTip->isVisible());
  EXPECT_TRUE(FTip->tmrAutoHide->isActive());
}

} // namespace
