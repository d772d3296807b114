#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Hides the mouse pointer over the full-screen window after kIdleMs without pointer
// activity and shows it again at the next move, press or wheel turn anywhere in the
// program. It stays visible while another window of the program is active (the login or
// settings window, a menu) or the pointer is outside the watched window, where a person is
// working. GUI thread only.
class TPointerHider : public QObject {
  Q_OBJECT
public:
  static constexpr int kIdleMs = 3000;

  // watched gives the full-screen window, or null while there is none yet.
  explicit TPointerHider(std::function<QWidget *()> watched, QObject *parent = nullptr);
  ~TPointerHider() override;

  bool Hidden() const { return FHidden; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void TimerIdleTimeout();

private:
  void Show();

  std::function<QWidget *()> FWatched;
  QTimer FIdle;
  bool FHidden = false;
};
