/*
 * Suspends the X screen saver and DPMS through Xlib for as long as the object lives. The
 * constructor keeps the machine's time-out, interval, blanking, exposure and DPMS values in a
 * root-window property unless one is already there, then zeroes the time-out and turns DPMS off.
 * The destructor writes those values back, turns DPMS on again only if it was on, lifts the
 * suspension and deletes the property. FState exists only when the extension answered, and FActive
 * guards the destructor.
 */
#include "KioskScreen.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <array>

namespace {

// Saved as five 32-bit items: time-out (s), interval (s), prefer blanking, allow
// exposures, DPMS enabled (1/0; 0 too where the server has no DPMS).
constexpr const char *kSavedProperty = "_KESTROV_SCREEN_SAVER";
using TSaved = std::array<long, 5>;

// Fills out only when the property holds exactly five 32-bit integers. Any other type, format or
// length counts as no saved values, and the returned buffer is freed either way.
bool ReadSaved(Display *dpy, Window root, Atom prop, TSaved &out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(dpy, root, prop, 0, static_cast<long>(out.size()), False, XA_INTEGER, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  const bool ok = data && type == XA_INTEGER && format == 32 && count == out.size();
  if (ok) {
    const long *items = reinterpret_cast<const long *>(data); // Xlib hands 32-bit items as long
    for (size_t i = 0; i < out.size(); ++i) out[i] = items[i];
  }
  if (data) XFree(data);
  return ok;
}

} // namespace

struct TKioskScreen::TState {
  Display *Dpy = nullptr;
  Window Root = 0;
  Atom Property = None;
  bool HasDpms = false;
  TSaved Saved{};
};

TKioskScreen::TKioskScreen() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display *dpy = x11 ? x11->display() : nullptr;
  int event = 0, error = 0;
  if (!dpy || !XScreenSaverQueryExtension(dpy, &event, &error)) return;

  FState = std::make_unique<TState>();
  TState &s = *FState;
  s.Dpy = dpy;
  s.Root = DefaultRootWindow(dpy);
  s.Property = XInternAtom(dpy, kSavedProperty, False);
  s.HasDpms = DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy);

  // A property that is still present means an earlier run never restored the settings. Its values
  // win over the current ones, which may be this program's own zeros.
  if (!ReadSaved(dpy, s.Root, s.Property, s.Saved)) {
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(dpy, &timeout, &interval, &blanking, &exposures);
    CARD16 level = 0;
    BOOL dpmsOn = False;
    if (s.HasDpms) DPMSInfo(dpy, &level, &dpmsOn);
    s.Saved = {timeout, interval, blanking, exposures, dpmsOn ? 1 : 0};
    XChangeProperty(dpy, s.Root, s.Property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(s.Saved.data()), static_cast<int>(s.Saved.size()));
  }

  XScreenSaverSuspend(dpy, True);
  // Only the time-out is zeroed. Interval, blanking and exposures keep their saved values, so the
  // destructor's restore changes just the time-out.
  XSetScreenSaver(dpy, 0, static_cast<int>(s.Saved[1]), static_cast<int>(s.Saved[2]), static_cast<int>(s.Saved[3]));
  if (s.HasDpms) {
    DPMSForceLevel(dpy, DPMSModeOn);
    DPMSDisable(dpy);
  }
  XResetScreenSaver(dpy); // a screen already blank when we start lights up
  XFlush(dpy);
  FActive = true;
}

TKioskScreen::~TKioskScreen() {
  if (!FActive) return;
  TState &s = *FState;
  XSetScreenSaver(s.Dpy, static_cast<int>(s.Saved[0]), static_cast<int>(s.Saved[1]), static_cast<int>(s.Saved[2]),
                  static_cast<int>(s.Saved[3]));
  if (s.HasDpms && s.Saved[4]) DPMSEnable(s.Dpy);
  XScreenSaverSuspend(s.Dpy, False);
  XDeleteProperty(s.Dpy, s.Root, s.Property);
  XFlush(s.Dpy);
}
