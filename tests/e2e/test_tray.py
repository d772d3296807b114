"""The installed terminal under Xvfb with a system tray (trayer), clicked with xdotool:
the tray click before any login brings the login window, the menu's "设置" opens the
settings window, and "关闭" ends the program in order. Without a tray: the
start-up hide, the log line that says so, and a second start with --show / --quit. The
X server ending: the terminal ends in order, no crash report. A task that ends: the idle
hide 10 s later, and the tray click brings the window back. btnExit and a window
manager's close request during a live stream only hide (the stream goes on); btnExit
during an on-demand video pauses it until the tray click. A changed port in the settings
window logs in again there. A keyboard-only first start. With KESTROV_DOCS_DIR set,
keeps pictures of the settings window and the tray menu there.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder or trayer
is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
DOCS = os.environ.get("KESTROV_DOCS_DIR", "")
SCENARIO = {"accounts": [{"username": "T042", "password": "pw-42", "terminalId": 42, "terminalGroupId": 7}],
            "schedule": {"tasks": []}}


def tray_icon_centre(h):
    """Where the terminal's icon sits in trayer's panel, in root coordinates, or None."""
    tree = subprocess.run(["xwininfo", "-display", h.display, "-root", "-tree"], check=True,
                          stdout=subprocess.PIPE, timeout=30).stdout.decode("utf-8", "replace")
    in_panel = False
    for line in tree.splitlines():
        if '"panel"' in line and "trayer" in line:
            in_panel = True
            continue
        m = re.search(r'\("KestrovShow" "KestrovShow"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
        if in_panel and m:
            w, h_, x, y = (int(v) for v in m.groups())
            return x + w // 2, y + h_ // 2
    return None


def visible_windows(h, name):
    try:
        return h.xdotool("search", "--onlyvisible", "--name", "^%s$" % name).split()
    except subprocess.CalledProcessError:  # xdotool ends with 1 when nothing matches
        return []


def open_tray_menu(h, panel, icon):
    """Right-clicks the icon and returns once the pop-up menu is mapped (keys sent before
    would be lost). A click that lands while the previous pop-up is still closing opens
    nothing, as it would for a person: the click is repeated then."""
    def shown():
        try:
            return set(h.xdotool("search", "--onlyvisible", "--class", "KestrovShow").split())
        except subprocess.CalledProcessError:
            return set()
    before = shown()
    for attempt in range(5):
        h.xdotool("windowraise", panel)
        h.click(*icon, button=3)
        try:
            h.wait_until(lambda: shown() - before, timeout=2, what="the tray menu")
            return
        except harness.HarnessError:
            if attempt == 4:
                raise


def keep_for_docs(h, name, x, y, w, h_):
    """Crops the display to a region into KESTROV_DOCS_DIR/name (nothing without it)."""
    if not DOCS:
        return
    os.makedirs(DOCS, exist_ok=True)
    shot = h.screenshot("docs-" + name)
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h_, x, y), "+repage", os.path.join(DOCS, name)],
                   check=True, timeout=30)


def window_geometry(h, window):
    out = h.xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def main_windows(h):
    """The full-screen main window while it is visible (small windows share its title)."""
    found = []
    for w in visible_windows(h, "校园Vantri终端"):
        try:
            if window_geometry(h, w)[2] >= 600:
                found.append(w)
        except subprocess.CalledProcessError:
            pass
    return found


def strip_button(h, window, slot):
    """Centre of one of the tool strip's four big buttons (0 live ... 3 exit), in root
    coordinates: the strip is 100 high at the bottom, the buttons 32 high, 190 apart."""
    x, y, w, height = window_geometry(h, window)
    return x + (w - 665) // 2 + 190 * slot + 50, y + height - 100 + 34 + 16


def colours(h, path, x, y, w, h_):
    """How many distinct colours a region holds: a test pattern has hundreds, the waiting
    picture and a blank window a handful."""
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h_, x, y), "+repage", "-format", "%k",
                          "info:"], check=True, stdout=subprocess.PIPE, timeout=30).stdout
    return int(out.decode().strip())


def tray_click(h, icon):
    """A left click on the tray icon. Without a window manager the full-screen main window
    covers trayer's panel: the panel is raised first."""
    h.xdotool("windowraise", h.xdotool("search", "--name", "^panel$").split()[0])
    h.click(*icon)


def press_exit(h, window, just_before=lambda: None):
    """Brings the tool strip up with a click on the picture (any click does), then presses
    btnExit on it; just_before runs between the two."""
    h.click(640, 300)
    h.wait_until(lambda: h.colour_count(h.screenshot("strip.png"), 0, 640, 1280, 60, (255, 255, 255), 10) > 20000,
                 timeout=10, what="the tool strip")
    seen = just_before()
    h.click(*strip_button(h, window, 3))
    return seen

RAMP_SECONDS = 40
RAMP_STEP = 6  # red rises 6 a second: the picture tells where the video is to within a second


def make_ramp(h):
    """A media folder with the demo media and ramp.mp4: a flat colour whose red channel
    tells the playing position."""
    folder = os.path.join(h.root, "media")
    os.makedirs(folder)
    src = os.environ.get("KESTROV_MEDIA_DIR") or h.make_media()
    for name in os.listdir(src):
        os.symlink(os.path.join(src, name), os.path.join(folder, name))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                    "color=c=black:s=320x180:r=25:d=%d" % RAMP_SECONDS, "-vf",
                    "format=gbrp,geq=r='%d*T':g='90':b='90',format=yuv420p" % RAMP_STEP, "-c:v", "libx264",
                    "-preset", "ultrafast", "-g", "25", os.path.join(folder, "ramp.mp4")], check=True, timeout=120)
    return folder


def ramp_position(h, name):
    """Seconds into ramp.mp4 as the screen shows it (the middle of the main window)."""
    shot = h.screenshot(name)
    return h.pixel(shot, 640, 300)[0] / RAMP_STEP


class TrayTest(unittest.TestCase):
    def test_click_menu_and_close(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            h.start_tray()
            srv = h.start_server(SCENARIO)
            # A refused login: the terminal runs with LoggedIn false, its login window hidden.
            prog = h.program_folder("tray", server=srv, user="T042", password="wrong")
            proc = h.start_program(prog)
            h.wait_log(prog, "用户名或密码错误", timeout=40)
            icon = h.wait_until(lambda: tray_icon_centre(h), timeout=20, what="the icon docked in trayer")
            self.assertEqual(visible_windows(h, "登陆"), [])

            # Without a window manager the full-screen main window covers the panel.
            panel = h.xdotool("search", "--name", "^panel$").split()[0]
            tray_click(h, icon)
            h.wait_until(lambda: visible_windows(h, "登陆"), timeout=10, what="the login window after a tray click")

            # The menu: 设置, separator, 关闭, separator.
            open_tray_menu(h, panel, icon)
            h.xdotool("key", "Down", "Return")
            settings = h.wait_until(lambda: visible_windows(h, "设置"), timeout=10,
                                    what="the settings window from 设置")
            keep_for_docs(h, "settings-window.png", *window_geometry(h, settings[0]))

            open_tray_menu(h, panel, icon)
            keep_for_docs(h, "tray-menu.png", icon[0] - 200, 0, 240, 140)
            h.xdotool("key", "Down", "Down", "Return")
            # The 2 s delay itself is the offscreen shutdown test's; on a loaded machine the
            # end may come later, so here only that it comes, in order.
            h.wait_until(lambda: not proc.alive(), timeout=30, what="the end after 关闭")
            self.assertEqual(proc.popen.returncode, 0)
            entries = h.log_entries(prog)
            self.assertEqual(entries[-1][2], "退出程序！！")

    def test_without_a_tray_a_second_start_passes_its_word(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            srv = h.start_server(SCENARIO)
            prog = h.program_folder("notray", server=srv, user="T042", password="pw-42",
                                    settings={"APP": {"AutoHide": "1"}})
            proc = h.start_program(prog)
            h.wait_log(prog, "没有系统托盘", timeout=40)
            srv.wait_event("recv", key="002", timeout=40)  # logged in: the status message runs
            main = "^校园Vantri终端$"
            # AutoHide: shown invisibly once, hidden 500 ms later.
            h.wait_until(lambda: not visible_windows(h, main), timeout=10, what="the start-up hide")

            def second(argument):
                p = h.start_program(prog, args=[argument], settle=0)
                h.wait_until(lambda: not p.alive(), timeout=15, what="the second copy with %s to end" % argument)
                return p.popen.returncode

            self.assertEqual(second("--show"), 0)
            h.wait_until(lambda: visible_windows(h, main), timeout=10, what="the main window after --show")
            self.assertTrue(proc.alive())
            self.assertEqual(self._count(h.log_text(prog), "没有系统托盘"), 1, "said once")

            self.assertEqual(second("--quit"), 0)
            h.wait_until(lambda: not proc.alive(), timeout=10, what="the end after --quit")
            self.assertEqual(proc.popen.returncode, 0)
            self.assertEqual(h.log_entries(prog)[-1][2], "退出程序！！")

    def test_losing_the_display_ends_in_order(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            xvfb = next(p for p in h._started if p.name == "Xvfb")
            srv = h.start_server(SCENARIO)
            prog = h.program_folder("noscreen", server=srv, user="T042", password="pw-42")
            proc = h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=40)
            h.stop(xvfb)
            h.wait_until(lambda: not proc.alive(), timeout=20, what="the terminal to end without its display")
            self.assertEqual(proc.popen.returncode, 0)
            self.assertEqual(h.log_entries(prog)[-1][2], "退出程序！！")
            self.assertEqual([n for n in os.listdir(os.path.join(prog, "Log")) if n.startswith("crash-")], [])
            # Sections only the terminal's own save writes.
            sections = {name.lower() for name in h.read_settings(prog)}
            self.assertTrue({"web", "directplay", "notifypage"} <= sections, "settings saved: %s" % sections)

    def test_keyboard_only_first_start(self):
        """No server stored: wrong IP, Enter, the box; Enter closes it (its release must not
        bring it back); fix the IP; Enter logs in."""
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            srv = h.start_server(SCENARIO)
            prog = h.program_folder("keyboard")
            h.start_program(prog)
            login = h.wait_until(lambda: visible_windows(h, "登陆"), timeout=40, what="the login window")[0]
            h.xdotool("windowfocus", "--sync", login)

            def boxes():
                # The message box carries the application's title and is small, unlike the
                # full-screen main window of the same title.
                found = []
                for w in visible_windows(h, "校园Vantri终端"):
                    try:
                        if window_geometry(h, w)[2] < 600:
                            found.append(w)
                    except subprocess.CalledProcessError:
                        pass
                return found

            h.xdotool("type", "--delay", "20", "127.0.0.300")
            h.xdotool("key", "Tab", "ctrl+a")
            h.xdotool("type", "--delay", "20", str(srv.tcp_port))
            h.xdotool("key", "Tab")
            h.xdotool("type", "--delay", "20", "T042")
            h.xdotool("key", "Tab")
            h.xdotool("type", "--delay", "20", "pw-42")
            h.xdotool("key", "Return")
            box = h.wait_until(boxes, timeout=10, what="the box IP填写错误！")[0]
            h.xdotool("windowfocus", "--sync", box)
            h.xdotool("key", "Return")
            h.wait_until(lambda: not boxes(), timeout=10, what="the box to close")
            h.xdotool("windowfocus", "--sync", login)
            h.xdotool("key", "shift+Tab", "shift+Tab", "shift+Tab", "ctrl+a")
            self.assertEqual(boxes(), [], "the Enter that closed the box did not log in again")
            h.xdotool("type", "--delay", "20", "127.0.0.1")
            h.xdotool("key", "Return")
            reply = srv.wait_event("recv", key="001", timeout=20)
            self.assertTrue(reply["loginOk"])
            self.assertEqual(reply["json"]["username"], "T042")
            h.wait_log(prog, "收到平台播放页面", timeout=20)

    def test_idle_hide_after_a_task_and_the_tray_click_brings_it_back(self):
        scenario = dict(SCENARIO, schedule={"tasks": [
            {"id": 201, "atMs": 0, "durationMs": 6000, "type": "vod", "url": "{http}/media/test.mp4"}]})
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            h.start_tray()
            srv = h.start_server(scenario)
            prog = h.program_folder("idle", server=srv, user="T042", password="pw-42")
            h.start_program(prog)
            shown = h.wait_log(prog, "TFramePointPlayer.PlayVideo", timeout=40)
            self.assertTrue(main_windows(h), "a task brings the window up")
            h.wait_log(prog, "任务超时", timeout=30, after=shown.end())
            # Still up right after the end; gone once the idle time (10 s) has passed.
            self.assertTrue(main_windows(h))
            h.wait_until(lambda: not main_windows(h), timeout=20, what="the idle hide")
            icon = h.wait_until(lambda: tray_icon_centre(h), timeout=20, what="the icon docked in trayer")
            tray_click(h, icon)
            h.wait_until(lambda: main_windows(h), timeout=10, what="the main window after a tray click")

    def test_exit_and_close_request_during_live_keep_the_stream(self):
        """btnExit and a window manager's close request only hide: the live stream goes on
        (never reopened), and a tray click brings the window back over it."""
        scenario = dict(SCENARIO, schedule={"tasks": [
            {"id": 301, "atMs": 0, "durationMs": 600000, "type": "live", "url": "{http}/live/cam.m3u8"}]})
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            h.start_tray()
            srv = h.start_server(scenario)
            prog = h.program_folder("live", server=srv, user="T042", password="pw-42")
            proc = h.start_program(prog)
            h.wait_log(prog, "TFrameDirectPlayer.Play", timeout=40)
            window = h.wait_until(lambda: main_windows(h), timeout=20, what="the main window")[0]
            h.wait_until(lambda: colours(h, h.screenshot("live.png"), 340, 160, 600, 300) > 200, timeout=30,
                         what="the live picture")
            icon = h.wait_until(lambda: tray_icon_centre(h), timeout=20, what="the icon docked in trayer")
            panel = h.xdotool("search", "--name", "^panel$").split()[0]

            def segments():
                return [e for e in srv.events("http") if e["path"].startswith("/live/cam/")]

            def hidden_and_streaming(hide):
                hide()
                h.wait_until(lambda: not main_windows(h), timeout=10, what="the window to hide")
                seen = len(segments())
                h.wait_until(lambda: len(segments()) >= seen + 3, timeout=30, what="segments fetched while hidden")
                self.assertTrue(proc.alive())
                tray_click(h, icon)
                h.wait_until(lambda: main_windows(h), timeout=10, what="the window after a tray click")
                h.wait_until(lambda: colours(h, h.screenshot("back.png"), 340, 160, 600, 300) > 200, timeout=20,
                             what="the live picture after a tray click")

            hidden_and_streaming(lambda: press_exit(h, window))
            hidden_and_streaming(lambda: h.close_request(window))
            log = h.log_text(prog)
            for start in ("TFrameDirectPlayer.Play ", "TFrameDirectPlayer.tmrPlayNowTimer"):
                self.assertEqual(self._count(log, start), 1, "the stream was opened once: %s" % start)

    def test_exit_during_on_demand_pauses_and_the_tray_click_resumes(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            h.start_tray()
            scenario = dict(SCENARIO, schedule={"tasks": [
                {"id": 302, "atMs": 0, "durationMs": 600000, "type": "vod", "url": "{http}/media/ramp.mp4"}]})
            srv = h.start_server(scenario, media_dir=make_ramp(h))
            prog = h.program_folder("vod", server=srv, user="T042", password="pw-42")
            h.start_program(prog)
            h.wait_log(prog, "TFramePointPlayer.PlayVideo", timeout=40)
            window = h.wait_until(lambda: main_windows(h), timeout=20, what="the main window")[0]
            h.wait_until(lambda: ramp_position(h, "vod.png") >= 3, timeout=30, what="the video to play 3 s")
            before = press_exit(h, window, lambda: ramp_position(h, "before.png"))
            h.wait_until(lambda: not main_windows(h), timeout=10, what="the window to hide")
            hidden_at = time.monotonic()
            icon = h.wait_until(lambda: tray_icon_centre(h), timeout=20, what="the icon docked in trayer")
            # Time must pass while hidden for a pause to be told from playing on.
            time.sleep(max(0.0, 6 - (time.monotonic() - hidden_at)))
            tray_click(h, icon)
            h.wait_until(lambda: main_windows(h), timeout=10, what="the window after a tray click")
            back = ramp_position(h, "back.png")
            self.assertLess(back, before + 3, "paused while hidden (playing on would have gone 6 s further)")
            h.wait_until(lambda: ramp_position(h, "later.png") >= back + 2, timeout=20, what="the video to resume")

    def test_settings_with_a_changed_port_log_in_again_there(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            h.start_tray()
            first = h.start_server(SCENARIO)
            second = h.start_server(SCENARIO)
            prog = h.program_folder("port", server=first, user="T042", password="pw-42")
            h.start_program(prog)
            first.wait_event("recv", key="002", timeout=40)
            icon = h.wait_until(lambda: tray_icon_centre(h), timeout=20, what="the icon docked in trayer")
            panel = h.xdotool("search", "--name", "^panel$").split()[0]
            open_tray_menu(h, panel, icon)
            h.xdotool("key", "Down", "Return")
            settings = h.wait_until(lambda: visible_windows(h, "设置"), timeout=10, what="the settings window")[0]
            x, y, _, _ = window_geometry(h, settings)
            h.click(x + 236, y + 110)  # the port field
            h.xdotool("key", "ctrl+a")
            h.xdotool("type", "--delay", "20", str(second.tcp_port))
            h.click(x + 100, y + 301)  # 确 定
            h.wait_until(lambda: not visible_windows(h, "设置"), timeout=10, what="the settings window to close")
            login = second.wait_event("recv", key="001", timeout=40)
            self.assertTrue(login["loginOk"])
            first.wait_event("disconnect", timeout=20)
            sections = {name.lower(): {k.lower(): v for k, v in keys.items()}
                        for name, keys in h.read_settings(prog).items()}
            self.assertEqual(int(sections["svr"]["port"]), second.tcp_port)

    @staticmethod
    def _count(text, part):
        return text.count(part)


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK) or shutil.which("trayer") is None:
        print("skipped: no KestrovShow in %s or no trayer" % DIST)
        sys.exit(77)
    unittest.main()
