#pragma once

#include "FrameDirectPlayers.h"
#include "FramePointPlayPages.h"
#include "FramePointPlayers.h"

// The player frames with their state, components and handlers opened to the tests:
// test-only subclasses, so the program itself keeps them to the frames.

class TDirectPlayerProbe : public TFrameDirectPlayer {
public:
  using TFrameDirectPlayer::TFrameDirectPlayer;

  using TFrameDirectPlayer::CurrentUrl;
  using TFrameDirectPlayer::PendingUrl;
  using TFrameDirectPlayer::Stopped;
  using TFrameDirectPlayer::StreamLost;

  using TFrameDirectPlayer::Chromium1;
  using TFrameDirectPlayer::ShowPlayer;
  using TFrameDirectPlayer::tmrPlayNow;
  using TFrameDirectPlayer::tmrRePlay;

  using TFrameDirectPlayer::ShowPlayerMediaPlayerEncounteredError;
  using TFrameDirectPlayer::ShowPlayerMediaPlayerEndReached;
  using TFrameDirectPlayer::tmrPlayNowTimer;
  using TFrameDirectPlayer::tmrRePlayTimer;
};

class TPointPlayerProbe : public TFramePointPlayer {
public:
  using TFramePointPlayer::TFramePointPlayer;
  using TFramePointPlayer::ShowPlayer;
};

class TPointPlayPageProbe : public TFramePointPlayPage {
public:
  using TFramePointPlayPage::TFramePointPlayPage;
  using TFramePointPlayPage::wbPointPlay;
  using TFramePointPlayPage::wbPointPlayJsAlert;
};
