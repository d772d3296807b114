#pragma once

#include <QEvent>
#include <QString>
#include <QWidget>

#include <deque>

class QPlainTextEdit;
class QTabWidget;
class TLog;

// The technician's debug window: a short pane ("简单") for notes on the shown tasks and
// players and a detailed pane ("详细") for whole received schedules. Every entry also goes
// to the log as a hint, so the window is a live view of part of the log. Created hidden at
// start-up after the main window; closing only hides it. GUI thread only.
class TDebugForm : public QWidget {
  Q_OBJECT
public:
  // The message number the detailed append is posted under (WM_USER + 26).
  static constexpr int WM_ADDLOGEX = 0x400 + 26;
  static constexpr QEvent::Type kAddLogExEvent = static_cast<QEvent::Type>(QEvent::User + WM_ADDLOGEX);
  // A pane holding more lines than this is emptied before its next entry.
  static constexpr int kMaxPaneLines = 500;

  // log: where every entry is written as a hint; may be null (tests). Not owned.
  explicit TDebugForm(TLog *log, QWidget *parent = nullptr);
  ~TDebugForm() override;

  // The one debug window of the process, or null before it exists / after it is gone.
  static TDebugForm *Instance();

  // Appends to the short pane at once and writes the text to the log.
  void AddLog(const QString &text);
  // Queues the text for the detailed pane (appended on a later turn of the event loop,
  // in call order) and writes it to the log now.
  void AddLogEx(const QString &text);

  // Lines a pane holds (0 when empty).
  static int PaneLineCount(const QPlainTextEdit *pane);

  QTabWidget *PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr;
  QWidget *TabSheet2 = nullptr;
  QPlainTextEdit *mmoLog = nullptr;
  QPlainTextEdit *mmoLogEx = nullptr;

protected:
  void customEvent(QEvent *event) override;

private:
  void AppendEntry(QPlainTextEdit *pane, const QString &text);
  void WriteHint(const QString &text);

  TLog *FLog = nullptr;
  std::deque<QString> FPendingLogEx;
};
