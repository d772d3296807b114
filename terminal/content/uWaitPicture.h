#pragma once

#include <QImage>

// The waiting-for-signal picture of the players: a dark grey field with an hourglass and
// the caption "等待信号中...", drawn once at the given size (pixels).
QImage WaitForSignalPicture(int width = 1280, int height = 720);
