#pragma once

#include <array>

#include <QAbstractButton>
#include <QPixmap>

// An image button drawn from a strip of three pictures: 0 ordinary, 1 under the mouse,
// 2 pressed. Which picture each state shows is set by three indices, so a button can keep
// its pressed look (SetButtonActive) while it stands for the panel on screen.
class TImageButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit TImageButton(QWidget *parent = nullptr);

  // The three pictures; a single picture serves all three states.
  void SetPictures(const QPixmap &ordinary, const QPixmap &hot, const QPixmap &pressed);
  void SetPictures(const QPixmap &only) { SetPictures(only, only, only); }

  // Picture index (0..2) for the ordinary, under-the-mouse and pressed states.
  void SetIndices(int ordinary, int hot, int pressed);
  int OrdinaryIndex() const { return FIndex[0]; }
  int HotIndex() const { return FIndex[1]; }
  int PressedIndex() const { return FIndex[2]; }

  // The picture index drawn now, from the state (pressed, under the mouse, ordinary).
  int ShownIndex() const;

  // How opaque the picture is drawn while the button is disabled, 0..1 (1: unchanged,
  // as the tool strip's login icon; the login window's buttons fade).
  void SetDisabledOpacity(qreal opacity);
  qreal DisabledOpacity() const { return FDisabledOpacity; }

  QSize sizeHint() const override;

signals:
  // A mouse button, any of them, was released over the button.
  void MouseUp(Qt::MouseButton button);

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  std::array<QPixmap, 3> FPictures;
  std::array<int, 3> FIndex{0, 1, 2};
  bool FHot = false;
  qreal FDisabledOpacity = 1.0;
};
