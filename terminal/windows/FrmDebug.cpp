/*
 * Shows entries in two read-only tabbed panes, each entry as a time stamp line followed by its
 * text, and passes every entry to the log as a hint. Short entries are appended at once. Detailed
 * entries wait in a queue and are appended one per posted event, so the log receives the text
 * before the pane shows it. A guarded pointer to the most recently built form answers Instance.
 */
#include "FrmDebug.h"

#include "Clock.h"
#include "uLog.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace {
// QPointer resets itself to null when the form is destroyed, which lets Instance return null
// afterwards.
QPointer<TDebugForm> GDebugForm;

QWidget *MakePage(QPlainTextEdit *&pane) {
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  pane = new QPlainTextEdit(page);
  pane->setReadOnly(true);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(pane);
  return page;
}
} // namespace

TDebugForm::TDebugForm(TLog *log, QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), FLog(log) {
  setWindowTitle(QStringLiteral("DebugForm"));
  setGeometry(568, 305, 568, 558);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new QTabWidget(this);
  layout->addWidget(PageControl1);
  TabSheet1 = MakePage(mmoLog);
  TabSheet2 = MakePage(mmoLogEx);
  PageControl1->addTab(TabSheet1, QStringLiteral("简单"));
  PageControl1->addTab(TabSheet2, QStringLiteral("详细"));
  GDebugForm = this;
}

TDebugForm::~TDebugForm() = default;

TDebugForm *TDebugForm::Instance() { return GDebugForm.data(); }

int TDebugForm::PaneLineCount(const QPlainTextEdit *pane) {
  // An empty document still has one block, so emptiness is checked first in order to report 0.
  return pane->document()->isEmpty() ? 0 : pane->document()->blockCount();
}

void TDebugForm::AppendEntry(QPlainTextEdit *pane, const QString &text) {
  // The limit is checked before adding, so a pane can exceed kMaxPaneLines by one entry's lines
  // before it is cleared.
  if (PaneLineCount(pane) > kMaxPaneLines) pane->clear();
  const QString stamp = QString::fromStdString(Clock::FormatTime(Clock::Now())).left(8);
  QString body = text;
  // "\r\n" is replaced first; otherwise each one would become two line breaks.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (pane->document()->isEmpty()) pane->setPlainText(stamp);
  else pane->appendPlainText(stamp);
  pane->appendPlainText(body);
}

void TDebugForm::WriteHint(const QString &text) {
  if (!FLog) return;
  try {
    FLog->WriteHint(text.toStdString());
  } catch (const std::exception &e) {
    // The pane still shows the entry; a log that cannot be written is reported once per
    // entry on the trace stream rather than stopping the caller.
    std::fprintf(stderr, "TDebugForm: %s\n", e.what());
  }
}

void TDebugForm::AddLog(const QString &text) {
  AppendEntry(mmoLog, text);
  WriteHint(text);
}

void TDebugForm::AddLogEx(const QString &text) {
  FPendingLogEx.push_back(text);
  // Each posted event takes one text from the front of the queue, so entries appear in call order.
  QCoreApplication::postEvent(this, new QEvent(kAddLogExEvent));
  WriteHint(text);
}

void TDebugForm::customEvent(QEvent *event) {
  if (event->type() != kAddLogExEvent) {
    QWidget::customEvent(event);
    return;
  }
  if (FPendingLogEx.empty()) return;
  QString text = std::move(FPendingLogEx.front());
  FPendingLogEx.pop_front();
  AppendEntry(mmoLogEx, text);
}
