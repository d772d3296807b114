#pragma once

#include <QImage>

class QLabel;
class QWidget;

// The waiting-for-signal picture of the players: a dark grey field with an hourglass and
// the caption "等待信号中...", drawn once at the given size (pixels).
QImage WaitForSignalPicture(int width = 1280, int height = 720);

// The players' error panel: a white panel, hidden, holding the waiting picture scaled to
// the label. Both are children of parent (Qt owns them); picture receives the label.
QWidget *NewWaitPanel(QWidget *parent, QLabel *&picture);
