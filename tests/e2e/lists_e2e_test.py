"""The side panel's lists on real designs: the Components and Nets tabs count what the design holds
(as tarvek-inspect reports it), and a net typed into the filter and clicked is highlighted on the board.
The counters are read off the screen with tesseract, at two pixels per point (the font's small digits
read reliably only there)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import APP, XServer  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGNS = [
    os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz"),
    os.path.join(DATA, "kicad9-flat_hierarchy", "flat_hierarchy-odb.tgz"),
    os.path.join(DATA, "pads-valor-sample_design", "sample_design.tgz"),
]
INSPECT = os.path.join(os.path.dirname(APP), "tarvek-inspect") if APP else ""
PPP = 2  # pixels per point (Xft.dpi 192)
# Points inside the window: the tab row's middle, and the band holding a list's counter.
TAB_Y = 46 + 10 + 15
COUNTER_BAND = (136, 172)
FIRST_ROW_Y = 192


def missing_data():
    absent = [d for d in DESIGNS if not os.path.exists(d)]
    return absent[0] if absent else None


def inspect_counts(design):
    out = subprocess.run([INSPECT, design], capture_output=True, text=True, timeout=120, check=True).stdout
    d = json.loads(out)["design"]
    return d["components"], d["nets"]


def unique_net(design):
    """A net name of the design's EDA data that no other net name contains (ASCII case ignored)."""
    names = []
    with tarfile.open(design) as tar:
        for m in tar.getmembers():
            if m.isfile() and m.name.lower().endswith("/eda/data"):
                for line in tar.extractfile(m).read().decode("latin-1").splitlines():
                    if line.startswith("NET "):
                        names.append(line.split()[1])
    lowered = [n.lower() for n in names]
    for n in sorted(names, key=len, reverse=True):
        if re.fullmatch(r"[A-Za-z0-9_]{4,}", n) and sum(n.lower() in o for o in lowered) == 1:
            return n
    return None


class ListsTest(unittest.TestCase):
    def setUp(self):
        absent = missing_data()
        if absent:
            if os.environ.get("CI"):
                self.fail(f"missing test data {absent}")
            self.skipTest(f"no test data at {absent}")
        if not shutil.which("tesseract"):
            self.skipTest("tesseract is not installed (scripts/setup.sh installs it)")

    def counter(self, x, wx, wy, name, timeout=30):
        """(shown, total, noun) read from the counter of the list shown, once it reads as one (none after
        `timeout` seconds)."""
        deadline = time.time() + timeout
        text = ""
        while True:
            shot = x.screenshot(name)
            y0, y1 = COUNTER_BAND
            width, height = 300 * PPP, (y1 - y0) * PPP
            band = b"P6 %d %d 255\n" % (width, height)
            for y in range(wy + y0 * PPP, wy + y1 * PPP):
                i = (y * shot.width + wx) * 3
                band += shot.rgb[i : i + width * 3]
            # Small text reads better enlarged.
            crop = os.path.join(x.tmp, "counter.png")
            subprocess.run(["convert", "ppm:-", "-colorspace", "gray", "-negate", "-resize", "150%", crop], input=band,
                           check=True, timeout=30)
            r = subprocess.run(["tesseract", crop, "-", "--psm", "6"], capture_output=True, text=True, timeout=60,
                               env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            text = r.stdout
            # The font's 1 may read as l, I or |.
            m = re.search(r"([\dlI|]+)\s*of\s+([\dlI|]+)\s+(components|nets)", text)
            if m:
                number = lambda t: int(re.sub(r"[lI|]", "1", t))
                return number(m.group(1)), number(m.group(2)), m.group(3)
            if time.time() > deadline:
                return None
            time.sleep(0.3)

    def open(self, x, design):
        title = os.path.splitext(os.path.basename(design))[0] + " — Tarvek++"
        app = x.start_app([os.path.abspath(design)])
        wid = x.wait_design(app, title)
        wx, wy, _, _ = x.geometry(wid)
        return app, wx, wy

    def tab(self, x, wx, wy, which):
        # The tab row is a segmented control: Layers, Components, Nets from the left.
        for px in range(30, 300, 10):
            x.click(wx + px * PPP, wy + TAB_Y * PPP)
            time.sleep(0.3)
            # Software GL is slow under load: give the frame a moment before reading.
            deadline = time.time() + 3
            while time.time() < deadline:
                read = self.counter(x, wx, wy, None, timeout=0)
                if read and read[2] == which:
                    return
                if read and read[2] != which:
                    break
                time.sleep(0.3)
        self.fail(f"no {which} tab")

    def test_counts_equal_the_inspector(self):
        for design in DESIGNS:
            with self.subTest(design=os.path.basename(design)):
                components, nets = inspect_counts(design)
                with XServer(width=3000, height=1900, dpi=192) as x:
                    app, wx, wy = self.open(x, design)
                    self.tab(x, wx, wy, "components")
                    self.assertEqual(self.counter(x, wx, wy, "lists-components.png"),
                                     (components, components, "components"), app.log())
                    self.tab(x, wx, wy, "nets")
                    self.assertEqual(self.counter(x, wx, wy, "lists-nets.png"), (nets, nets, "nets"), app.log())

    def test_typed_net_is_highlighted_on_the_board(self):
        design = DESIGNS[-1]
        net = unique_net(design)
        self.assertIsNotNone(net)
        with XServer(width=3000, height=1900, dpi=192) as x:
            app, wx, wy = self.open(x, design)
            self.tab(x, wx, wy, "nets")
            # Type into the filter field, then click the one row left.
            x.click(wx + 150 * PPP, wy + 112 * PPP)
            x.xdotool("type", "--delay", "40", net.lower())
            # Every key handled and the filtered list drawn: the program sleeps again.
            self.assertTrue(app.wait_idle(), "the program did not settle after the typing")
            shown, total, _ = self.counter(x, wx, wy, "lists-net-filtered.png") or (None, None, None)
            self.assertEqual(shown, 1, net)
            before = x.screenshot()
            x.click(wx + 150 * PPP, wy + FIRST_ROW_Y * PPP)
            # The board (right of the side panel) changes: framed on the net with its outline drawn. Software
            # GL at two pixels per point takes a while per frame.
            board = (wx + 320 * PPP, wy + 60 * PPP, wx + 1400 * PPP, wy + 860 * PPP)
            deadline, changed = time.time() + 40, 0
            while changed <= 200 and time.time() < deadline:
                time.sleep(0.5)
                after = x.screenshot()
                changed = sum(before.pixel(xx, y) != after.pixel(xx, y)
                              for y in range(board[1], board[3], 8) for xx in range(board[0], board[2], 8))
            self.assertGreater(changed, 200, app.log())
            # The row's mark may come a frame after the board moved: read it once the program sleeps.
            app.wait_idle()
            after = x.screenshot("lists-net-highlighted.png")
            # The clicked row is marked by the primary bar at its left edge.
            marked = after.count(wx + 8 * PPP, wy + (FIRST_ROW_Y - 15) * PPP, wx + 14 * PPP,
                                 wy + (FIRST_ROW_Y + 15) * PPP, lambda r, g, b: r + g + b > 600)
            self.assertGreater(marked, 0)


if __name__ == "__main__":
    unittest.main()
