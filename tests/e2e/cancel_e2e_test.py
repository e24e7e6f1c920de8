"""An open that takes long can be given up from its progress screen with a real click: the reading stops
(the program goes quiet at once instead of reading on), the screen goes back to what it showed before,
and a toast says that the open was cancelled."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402

LAYERS = 4000  # a small folder whose thousands of layer files take many seconds to read and prepare


def slow_design(folder):
    """A design folder of `LAYERS` signal layers, a few pads each."""
    def write(path, text):
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    matrix = "STEP {\n    COL=1\n    NAME=PCB\n}\n\n"
    for i in range(LAYERS):
        matrix += (f"LAYER {{\n    ROW={i + 1}\n    CONTEXT=BOARD\n    TYPE=SIGNAL\n    NAME=L{i}\n"
                   f"    POLARITY=POSITIVE\n}}\n\n")
        pads = "".join(f"P {x} {i % 50} 0 P 0 0\n" for x in range(8))
        write(f"steps/pcb/layers/l{i}/features", "UNITS=MM\n$0 r500\n" + pads)
    write("matrix/matrix", matrix)
    write("misc/info", "JOB_NAME=slow\nUNITS=MM\nODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\n")
    write("steps/pcb/stephdr", "UNITS=MM\n")
    write("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 50\nOS 0 50\nOS 0 0\nOE\nSE\n")
    return folder


# Cancel under the loading screen's message, from the window's centre (one point is one pixel): the
# brand block (logo 84, caption, track, message) and the button row, centred together.
CANCEL = (0, 92)


class CancelTest(unittest.TestCase):
    def test_the_loading_screen_cancel_stops_the_open_and_shows_the_welcome_screen(self):
        design = slow_design(os.path.join(tempfile.mkdtemp(prefix="tarvek-cancel-e2e-"), "slow"))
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
            time.sleep(1.5)
            loading = x.screenshot("cancel-loading.png")
            self.assertEqual(x.window_name(wid), "Tarvek++")  # still reading
            busy0 = app.cpu_seconds()
            time.sleep(1.0)
            self.assertGreater(app.cpu_seconds() - busy0, 0.3, "the open is not running")
            x.click(gx + w // 2 + CANCEL[0], gy + h // 2 + CANCEL[1])
            clicked = time.time()
            # The reading stops: the program is quiet within seconds, long before the open would end.
            self.assertTrue(app.wait_idle(quiet=1.0, timeout=20))
            settled = time.time() - clicked
            after = x.screenshot("cancel-welcome.png")
            self.assertLess(settled, 15.0)
            self.assertEqual(x.window_name(wid), "Tarvek++")
            differs = lambda a, b: sum(1 for yy in range(card[1], card[3], 4) for xx in range(card[0], card[2], 4)
                                       if a.pixel(xx, yy) != b.pixel(xx, yy))
            self.assertEqual(differs(after, welcome), 0, "not the welcome screen")
            self.assertGreater(differs(loading, welcome), 0)
            # It stays that way: no design arrives later.
            time.sleep(3.0)
            self.assertEqual(x.window_name(wid), "Tarvek++")


if __name__ == "__main__":
    unittest.main()
