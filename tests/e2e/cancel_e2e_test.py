"""An open that takes long can be given up from its progress screen with a real click: the reading and
the drawing of its first board picture stop (the program goes quiet at once instead of working on), the
screen goes back to what it showed before, and a toast says that the open was cancelled."""
import io
import os
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import fake_portal  # noqa: E402
from fake_portal import uri  # noqa: E402
from harness import XServer  # noqa: E402

LAYERS = 40000  # a 2 MB archive whose tens of thousands of layers take many seconds to read and prepare


def slow_design(path, layers=LAYERS):
    """A .tgz design of `layers` signal layers, a few pads each (little memory, much work)."""
    files = {}
    matrix = ["STEP {\n    COL=1\n    NAME=PCB\n}\n\n"]
    for i in range(layers):
        matrix.append(f"LAYER {{\n    ROW={i + 1}\n    CONTEXT=BOARD\n    TYPE=SIGNAL\n    NAME=L{i}\n"
                      f"    POLARITY=POSITIVE\n}}\n\n")
        pads = "".join(f"P {x} {i % 50} 0 P 0 0\n" for x in range(8))
        files[f"slow/steps/pcb/layers/l{i}/features"] = "UNITS=MM\n$0 r500\n" + pads
    files["slow/matrix/matrix"] = "".join(matrix)
    files["slow/misc/info"] = "JOB_NAME=slow\nUNITS=MM\nODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\n"
    files["slow/steps/pcb/stephdr"] = "UNITS=MM\n"
    files["slow/steps/pcb/profile"] = "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 50\nOS 0 50\nOS 0 0\nOE\nSE\n"
    with tarfile.open(path, "w:gz", compresslevel=1) as tar:
        for name, text in files.items():
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return path


# Cancel under the loading screen's message, from the window's centre (one point is one pixel): the
# brand block (logo 84, caption, track, message) and the button row, centred together.
CANCEL = (0, 92)
# The floating progress card's Cancel: right of the window's centre, from the window's top.
CARD_CANCEL = (150, 120)


class CancelTest(unittest.TestCase):
    def test_the_loading_screen_cancel_stops_the_open_and_shows_the_welcome_screen(self):
        design = slow_design(os.path.join(tempfile.mkdtemp(prefix="tarvek-cancel-e2e-"), "slow.tgz"))
        with XServer() as x:
            # The welcome screen as it is with nothing opened, for comparison.
            app = x.start_app()
            wid = x.wait_window()
            time.sleep(2.5)  # past the splash
            self.assertTrue(app.wait_idle(timeout=60))
            gx, gy, w, h = x.geometry(wid)
            # The welcome card and the text above it (the toast shows lower down).
            card = (gx + w // 2 - 200, gy + h // 6, gx + w // 2 + 200, gy + h // 2 + 60)
            welcome = x.screenshot()
            app.stop()

            app = x.start_app([design])
            wid = x.wait_window()
            gx, gy, w, h = x.geometry(wid)
            time.sleep(2.5)
            loading = x.screenshot("cancel-loading.png")
            self.assertEqual(x.window_name(wid), "Tarvek++")  # still reading
            busy0 = app.cpu_seconds()
            time.sleep(1.0)
            self.assertGreater(app.cpu_seconds() - busy0, 0.3, "the open is not running")
            cpu_at_click = app.cpu_seconds()
            x.click(gx + w // 2 + CANCEL[0], gy + h // 2 + CANCEL[1])
            clicked = time.time()
            # The toast at the bottom says so ("Opening slow.tgz was cancelled"), for three seconds.
            bottom = (gx + w // 2 - 300, gy + h - 90, gx + w // 2 + 300, gy + h - 30)
            toast_pixels = lambda shot: sum(1 for yy in range(bottom[1], bottom[3], 2)
                                            for xx in range(bottom[0], bottom[2], 2) if max(shot.pixel(xx, yy)) > 150)
            told = x._wait(lambda: (lambda s: s if toast_pixels(s) > 50 else None)(x.screenshot("cancel-toast.png")),
                           10, "no toast after the click")
            # The reading stops: the program is quiet within seconds, long before the open would end.
            self.assertTrue(app.wait_idle(quiet=1.0, timeout=60))
            settled = time.time() - clicked
            after = x.screenshot("cancel-welcome.png")
            used = app.cpu_seconds() - cpu_at_click
            print(f"quiet {settled:.1f} s after the click, {used:.1f} s of CPU", file=sys.stderr)
            # Only the toast's frames are drawn after it (the whole open takes far more).
            self.assertLess(used, 8.0, "the open went on after the click")
            self.assertEqual(x.window_name(wid), "Tarvek++")
            differs = lambda a, b: sum(1 for yy in range(card[1], card[3], 4) for xx in range(card[0], card[2], 4)
                                       if a.pixel(xx, yy) != b.pixel(xx, yy))
            self.assertEqual(differs(after, welcome), 0, "not the welcome screen")
            self.assertGreater(differs(loading, welcome), 0)
            self.assertGreater(toast_pixels(told), toast_pixels(after) + 50, "the toast stays")
            # It stays that way: no design arrives later.
            time.sleep(3.0)
            self.assertEqual(x.window_name(wid), "Tarvek++")

    def test_the_progress_card_cancel_keeps_the_open_design(self):
        tmp = tempfile.mkdtemp(prefix="tarvek-cancel-e2e-")
        small = slow_design(os.path.join(tmp, "small.tgz"), layers=3)
        slow = slow_design(os.path.join(tmp, "slow.tgz"))
        chooser = fake_portal.Chooser(tmp)
        try:
            with XServer(window_manager=True) as x:
                app = x.start_app([small], extra_env={"DBUS_SESSION_BUS_ADDRESS": chooser.address})
                wid = x.wait_design(app, "small \u2014 Tarvek++", timeout=90)
                gx, gy, w, h = x.geometry(wid)
                board = (gx + w // 4, gy + h // 3, gx + 3 * w // 4, gy + 2 * h // 3)
                before = x.screenshot()
                # Another design is chosen; while it is read, the floating card offers Cancel.
                chooser.answer(uri(slow))
                x.key("ctrl+o")
                x._wait(lambda: chooser.calls(), 20, "the file chooser was not asked")
                time.sleep(2.5)
                x.screenshot("cancel-card.png")
                self.assertEqual(x.window_name(wid), "small \u2014 Tarvek++")
                cpu_at_click = app.cpu_seconds()
                x.click(gx + w // 2 + CARD_CANCEL[0], gy + CARD_CANCEL[1])
                time.sleep(0.4)
                x.screenshot("cancel-card-toast.png")
                self.assertTrue(app.wait_idle(quiet=1.0, timeout=20))
                # Neither the reading nor the drawing of its first board picture goes on.
                self.assertLess(app.cpu_seconds() - cpu_at_click, 8.0, "the open went on after the click")
                # The design stays, drawn as before; nothing replaces it later.
                time.sleep(3.0)
                self.assertEqual(x.window_name(wid), "small \u2014 Tarvek++")
                after = x.screenshot("cancel-card-after.png")
                differs = sum(1 for yy in range(board[1], board[3], 4) for xx in range(board[0], board[2], 4)
                              if before.pixel(xx, yy) != after.pixel(xx, yy))
                self.assertEqual(differs, 0)
        finally:
            chooser.stop()


if __name__ == "__main__":
    unittest.main()
