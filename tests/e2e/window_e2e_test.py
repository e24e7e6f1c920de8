"""The program's window as a user meets it: title, start-up failure, window state kept between runs,
the splash on screen, and no work while nothing happens."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import APP, XServer  # noqa: E402

BLUE = (0x1A, 0x8C, 0xFF)


def near(c, ref, tol=40):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


def blue_pixels(x, box, want, name):
    """Pixels of the logo's blue in the box, once there are `want` of them (or after 15 s)."""
    wx, wy, w, h = box
    deadline = time.time() + 15
    while True:
        shot = x.screenshot(name)
        # Every third column and row: enough for a logo, quick in Python.
        blue = 9 * shot.count(wx, wy, wx + w, wy + h, lambda r, g, b: near((r, g, b), BLUE), step=3)
        if blue > want or time.time() > deadline:
            return blue
        time.sleep(0.2)


class WindowTest(unittest.TestCase):
    def test_title_and_splash(self):
        with XServer() as x:
            x.start_app()
            wid = x.wait_window("Tarvek++")
            self.assertEqual(x.window_name(wid), "Tarvek++")
            wx, wy, w, h = x.geometry(wid)
            self.assertEqual((w, h), (1440, 900))
            # The logo's blue plus marks sit in the middle of the window.
            # The splash's logo, or under load the welcome screen's smaller one after it (about 400).
            self.assertGreater(blue_pixels(x, (wx, wy, w, h), 500, "splash.png"), 350)
            self.assertIn("_NET_WM_ICON(CARDINAL)", x._run(["xprop", "-id", wid, "_NET_WM_ICON"]).stdout)

    def test_two_pixels_per_point(self):
        # Xft.dpi 192: twice the pixels for every point, the window sized in points; on a smaller screen
        # the first window is cut to it.
        with XServer(width=1600, height=1000, dpi=192) as x:
            x.start_app()
            self.assertEqual(x.geometry(x.wait_window())[2:], (1600, 1000))
        with XServer(width=3000, height=1900, dpi=192) as x:
            x.start_app()
            wid = x.wait_window()
            wx, wy, w, h = x.geometry(wid)
            self.assertEqual((w, h), (2880, 1800))
            # The splash's logo, or once it is over the welcome screen's smaller one (56 points high,
            # about 1,600 blue pixels at this scale, four times what one pixel per point gives).
            self.assertGreater(blue_pixels(x, (wx, wy, w, h), 4 * 500, "splash-2x.png"), 4 * 350)

    def test_without_display_fails_with_one_line(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        r = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith("Tarvek++ failed to start: "), r.stderr)
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)

    def test_closed_as_soon_as_it_shows_it_exits_cleanly(self):
        # The board's shaders are still being compiled on a context sharing the window's when the window
        # goes: the close waits for that rather than tearing the compiler down under it (a crash at
        # exit, about one close in twenty on a loaded machine).
        with XServer(window_manager=True) as x:
            for _ in range(8):
                app = x.start_app(data_home=tempfile.mkdtemp(prefix="tarvek-e2e-data-"))
                x.wmctrl("-i", "-c", x.wait_window())
                self.assertEqual(app.wait(timeout=60), 0, app.log())

    def test_window_state_comes_back(self):
        data = tempfile.mkdtemp(prefix="tarvek-e2e-data-")
        with XServer(window_manager=True) as x:
            app = x.start_app(data_home=data)
            wid = x.wait_window()
            x.wmctrl("-i", "-r", wid, "-e", "0,120,90,1000,700")
            x._wait(lambda: x.geometry(wid)[2:] == (1000, 700), 10, "the window was not resized")
            moved = x.geometry(wid)
            time.sleep(0.3)
            x.wmctrl("-i", "-c", wid)
            self.assertEqual(app.wait(), 0, app.log())

            app = x.start_app(data_home=data)
            wid = x.wait_window()
            # The window manager places the window a moment after it shows.
            x._wait(lambda: x.geometry(wid) == moved, 10, f"{x.geometry(wid)} != {moved}: not where it was")
            self.assertEqual(x.geometry(wid), moved)
            self.assertFalse(x.maximized(wid))
            # Closed maximised, it comes back maximised.
            x.wmctrl("-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz")
            x._wait(lambda: x.maximized(wid), 10, "the window was not maximised")
            time.sleep(0.3)
            x.wmctrl("-i", "-c", wid)
            self.assertEqual(app.wait(), 0, app.log())

            app = x.start_app(data_home=data)
            wid = x.wait_window()
            x._wait(lambda: x.maximized(wid), 10, "the window did not come back maximised")
            # Un-maximised again, it has the geometry it had before maximising.
            x.wmctrl("-i", "-r", wid, "-b", "remove,maximized_vert,maximized_horz")
            x._wait(lambda: not x.maximized(wid), 10, "the window stayed maximised")
            x._wait(lambda: x.geometry(wid) == moved, 10, f"{x.geometry(wid)} != {moved}")
            x.wmctrl("-i", "-c", wid)
            self.assertEqual(app.wait(), 0, app.log())
            with open(os.path.join(data, "tarvekpp", "state.json")) as f:
                self.assertIn('"window"', f.read())

    def test_stored_window_off_every_screen_or_absurd_comes_back_on_the_screen(self):
        # A state file from a larger screen, another monitor set-up or edited by hand: the window opens
        # within the screen, at every start, and is usable (it can be closed normally).
        cases = [
            ("far off and huge", {"x": -60000, "y": -60000, "width": 100000, "height": 100000}),
            ("beyond the driver", {"x": 5000, "y": 3000, "width": 32767, "height": 32767}),
            ("on screen, larger than it", {"x": 10, "y": 10, "width": 4000, "height": 3000}),
            ("past the right edge", {"x": 1900, "y": 100, "width": 800, "height": 600}),
            ("out of range: ignored", {"x": 0, "y": 0, "width": 10**9, "height": 10**9}),
        ]
        for what, geometry in cases:
            with self.subTest(what):
                data = tempfile.mkdtemp(prefix="tarvek-e2e-data-")
                os.makedirs(os.path.join(data, "tarvekpp"))
                with open(os.path.join(data, "tarvekpp", "state.json"), "w") as f:
                    json.dump({"window": json.dumps(geometry)}, f)
                with XServer(width=1920, height=1200, window_manager=True) as x:
                    app = x.start_app(data_home=data)
                    wid = x.wait_window()
                    time.sleep(0.5)  # the window manager places it a moment after it shows
                    wx, wy, w, h = x.geometry(wid)
                    self.assertTrue(64 <= w <= 1920 and 64 <= h <= 1200, (wx, wy, w, h))
                    self.assertTrue(0 <= wx < 1920 - 50 and 0 <= wy < 1200 - 50, (wx, wy, w, h))
                    x.wmctrl("-i", "-c", wid)
                    self.assertEqual(app.wait(), 0, app.log())

    def test_stop_signal_closes_and_keeps_the_window_state(self):
        data = tempfile.mkdtemp(prefix="tarvek-e2e-data-")
        with XServer(window_manager=True) as x:
            app = x.start_app(data_home=data)
            wid = x.wait_window()
            x.wmctrl("-i", "-r", wid, "-e", "0,100,80,900,650")
            x._wait(lambda: x.geometry(wid)[2:] == (900, 650), 10, "the window was not resized")
            time.sleep(0.3)
            app.proc.terminate()
            self.assertEqual(app.wait(), 0, app.log())
            with open(os.path.join(data, "tarvekpp", "state.json")) as f:
                state = f.read()
            self.assertIn('"width":900', state.replace(" ", "").replace("\\", ""))

    def test_idle_window_does_no_work(self):
        with XServer() as x:
            app = x.start_app()
            wid = x.wait_window()
            wx, wy, w, h = x.geometry(wid)
            time.sleep(2.0)  # the splash ends after two seconds
            # Input makes frames; once it stops, the window goes quiet again.
            x.drag(wx + 300, wy + 300, wx + 500, wy + 400)
            x.wheel(wx + 500, wy + 400, 3)
            x.key("ctrl+k", "Escape")
            # Settled: the screen stays the same for a second.
            before = x.screenshot()
            deadline = time.time() + 20
            while time.time() < deadline:
                time.sleep(1.0)
                now = x.screenshot()
                if now.rgb == before.rgb:
                    break
                before = now
            cpu0 = app.cpu_seconds()
            time.sleep(10.0)
            used = app.cpu_seconds() - cpu0
            self.assertLess(used, 0.1, f"{used:.3f} s of CPU in 10 s")
            self.assertEqual(x.screenshot().rgb, before.rgb)


if __name__ == "__main__":
    unittest.main()
