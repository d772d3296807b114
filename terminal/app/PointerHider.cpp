/*
 * Hides the pointer with an application-wide override cursor once a single-shot idle timer fires.
 * An event filter shows it again and restarts the timer on each pointer, wheel or touch input.
 * FHidden pairs each setOverrideCursor with exactly one restoreOverrideCursor, including in the
 * destructor.
 */
#include "PointerHider.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

TPointerHider::TPointerHider(std::function<QWidget *()> watched, QObject *parent)
    : QObject(parent), FWatched(std::move(watched)) {
  FIdle.setSingleShot(true);
  FIdle.setInterval(kIdleMs);
  connect(&FIdle, &QTimer::timeout, this, &TPointerHider::TimerIdleTimeout);
  qApp->installEventFilter(this);
  FIdle.start();
}

TPointerHider::~TPointerHider() { Show(); }

bool TPointerHider::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseMove:
  case QEvent::MouseButtonPress:
  case QEvent::Wheel:
  case QEvent::TabletMove:
  case QEvent::TouchBegin:
    Show();
    FIdle.start();
    break;
  default:
    break;
  }
  // Events are only observed: the base filter's result is returned, so they still reach their
  // receivers.
  return QObject::eventFilter(watched, event);
}

void TPointerHider::TimerIdleTimeout() {
  QWidget *window = FWatched ? FWatched() : nullptr;
  // When any check here fails, the timer is not restarted, and the pointer stays visible until the
  // next input restarts it.
  if (!window || FHidden || !window->isVisible()) return;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
  QWidget *active = QApplication::activeWindow();
  if (active && active != window) return;
  if (!window->frameGeometry().contains(QCursor::pos())) return;
  QGuiApplication::setOverrideCursor(Qt::BlankCursor);
  FHidden = true;
}

void TPointerHider::Show() {
  if (!FHidden) return;
  FHidden = false;
  QGuiApplication::restoreOverrideCursor();
}
