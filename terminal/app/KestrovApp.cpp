/*
 * Wraps every event delivery in a try block. An escaping exception becomes one text naming the
 * exception, the receiver's class and object name, and the event type. That text goes to the data
 * module's log, or to stderr when there is no log.
 */
#include "KestrovApp.h"

#include "DMs.h"
#include "uLog.h"

#include <QEvent>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <string>

TKestrovApp::TKestrovApp(int &argc, char **argv) : QApplication(argc, argv) {}

std::string TKestrovApp::DescribeException(const char *what, QObject *receiver, QEvent *event) {
  std::string text = "未处理的异常: ";
  text += what;
  text += " (";
  text += receiver ? receiver->metaObject()->className() : "?";
  if (receiver && !receiver->objectName().isEmpty()) text += " " + receiver->objectName().toStdString();
  text += ", event " + std::to_string(event ? static_cast<int>(event->type()) : -1) + ")";
  return text;
}

namespace {
void ReportException(const std::string &text) {
  try {
    // If reaching the log throws, the empty catch falls through to stderr, so the report itself
    // never escapes.
    if (DM() && DM()->Log()) {
      DM()->Log()->WriteError(text);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "KestrovShow: %s\n", text.c_str());
}
} // namespace

bool TKestrovApp::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &e) {
    ReportException(DescribeException(e.what(), receiver, event));
  } catch (...) {
    ReportException(DescribeException("unknown", receiver, event));
  }
  return false;
}
