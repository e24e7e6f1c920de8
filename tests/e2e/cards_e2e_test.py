"""The cards over the board on a real design, checked against tarvek-inspect: a pad click's selection card
names the pad's component pin and net, a measurement between two pads shows the distance between the
points the snapping finds there, and trace length between two pins shows the route's length.

The card texts are read back from screenshots with tesseract."""
import json
import math
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer  # noqa: E402
from board_e2e_test import canvas_view, settled  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb")
DESIGN = os.path.abspath(os.path.join(DATA, "altium-wifi", "sandbox-odb_wifi.tgz"))
TITLE = "sandbox-odb_wifi — Tarvek++"
TOP_BAR, BOTTOM_STRIP = 46, 26
FROM_PIN, TO_PIN = "R14-2", "U1-5"  # two pads of one net, joined by a short track


def inspect(*args):
    tool = os.path.join(os.path.dirname(os.environ.get("TARVEKPP_BIN", "")), "tarvek-inspect")
    out = subprocess.run([tool, *args], capture_output=True, text=True, timeout=120, check=True).stdout
    return json.loads(out)


def ocr(shot, x0, y0, x1, y1):
    """The text tesseract reads in the box: enlarged and inverted (light text on the dark cards)."""
    header = b"P6\n%d %d\n255\n" % (shot.width, shot.height)
    png = subprocess.run(["convert", "ppm:-", "-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage",
                          "-colorspace", "Gray", "-negate", "-resize", "300%", "png:-"],
                         input=header + shot.rgb, capture_output=True, check=True).stdout
    # One thread: tesseract's thread pool crawls on a loaded machine.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    text = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "6"], input=png, capture_output=True,
                          check=True, env=env, timeout=60).stdout.decode("utf-8", "replace")
    return text


def squeeze(text):
    return re.sub(r"\s+", "", text)


class View:
    """The board view's mapping of design millimetres to screen pixels after the initial fit."""

    def __init__(self, rect, extent):
        self.rect = rect
        x0, y0, x1, y1 = extent
        w, h = rect[2] - rect[0], rect[3] - rect[1]
        self.scale = 1.08 * max((x1 - x0) / w, (y1 - y0) / h)  # mm per point
        self.centre = ((x0 + x1) / 2, (y0 + y1) / 2)

    def at(self, x_mm, y_mm):
        mx, my = (self.rect[0] + self.rect[2]) / 2, (self.rect[1] + self.rect[3]) / 2
        return (round(mx + (x_mm - self.centre[0]) / self.scale), round(my - (y_mm - self.centre[1]) / self.scale))


class CardsTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DESIGN):
            if os.environ.get("CI"):
                self.fail(f"missing test data {DESIGN}")
            self.skipTest(f"no test data at {DESIGN}")
        self.route = inspect("route", DESIGN, "--from", FROM_PIN, "--to", TO_PIN, "--routes", "1")
        self.extent = inspect(DESIGN)["design"]["extent_mm"]

    def start(self, x):
        app = x.start_app([DESIGN])
        wid = x.wait_design(app, TITLE)
        wx, wy, w, h = x.geometry(wid)
        shot = settled(x, app, None)
        rect = canvas_view(shot, wx, wy + TOP_BAR, wx + w, wy + h - BOTTOM_STRIP)
        return app, View(rect, self.extent)

    def test_pad_click_names_the_component_pin_and_net(self):
        pad = self.route["from"]
        _, first_x, first_y = self.route["routes"][0]["points"][0]
        designator, pin = FROM_PIN.split("-")
        with XServer() as x:
            app, view = self.start(x)
            before = x.screenshot()
            x.click(*view.at(first_x, first_y))
            shot = settled(x, app, "selection_card.png", before=before)
            r = view.rect
            # The card hangs from the view's top-right corner, 290 points wide.
            text = ocr(shot, r[2] - 12 - 290, r[1] + 12, r[2] - 12, min(r[1] + 12 + 330, r[3]))
            flat = squeeze(text)
            self.assertIn("Pad", text, text + app.log())
            # The pin as its component names it: "R14 pin 2", or the toeprint's own name alone when it
            # already starts with the designator ("R14-2", not "R14 pin R14-2").
            self.assertTrue(squeeze(f"{designator} pin {pin}") in flat or squeeze(f"Pin {FROM_PIN}") in flat, text)
            self.assertNotIn(squeeze(f"{designator} pin {FROM_PIN}"), flat, text)
            self.assertIn(pad["layer"], flat, text)
            self.assertIn(pad["net"], flat, text)

    def test_measure_between_two_pads_shows_the_snapped_distance(self):
        _, ax, ay = self.route["routes"][0]["points"][0]
        _, bx, by = self.route["routes"][0]["points"][-1]
        with XServer() as x:
            app, view = self.start(x)
            # The snap radius is 12 points at this scale; probe the clicked points with the same radius.
            radius = f"{12 * view.scale:.6f}"
            snaps = []
            for px, py in ((ax, ay), (bx, by)):
                sx, sy = view.at(px, py)
                # The board point of the pixel clicked, as the view maps it back.
                mx, my = (view.rect[0] + view.rect[2]) / 2, (view.rect[1] + view.rect[3]) / 2
                bx_mm = view.centre[0] + (sx - mx) * view.scale
                by_mm = view.centre[1] - (sy - my) * view.scale
                probe = inspect("probe", DESIGN, "--at", f"{bx_mm:.6f},{by_mm:.6f}", "--snap-radius", radius)
                self.assertIsNotNone(probe["snap"], probe)
                snaps.append(probe["snap"])
            dist = math.hypot(snaps[1]["at_mm"][0] - snaps[0]["at_mm"][0], snaps[1]["at_mm"][1] - snaps[0]["at_mm"][1])
            r = view.rect
            # The measure tool: the first of the tools strip's four buttons at the bottom right.
            x.click(r[2] - 12 - 15 - 36 * 3, r[3] - 12 - 15)
            time.sleep(0.5)
            x.click(*view.at(ax, ay))
            time.sleep(0.5)
            before = x.screenshot()
            x.click(*view.at(bx, by))
            shot = settled(x, app, "measurement_card.png", before=before)
            a, b = view.at(ax, ay), view.at(bx, by)
            box = (min(a[0], b[0]) - 200, min(a[1], b[1]) - 120, max(a[0], b[0]) + 200, max(a[1], b[1]) + 160)
            text = ocr(shot, max(box[0], r[0]), max(box[1], r[1]), min(box[2], r[2]), min(box[3], r[3]))
            # The label's length (tesseract sometimes drops the decimal point; the digits must all be there).
            want = f"{dist:.3f}"
            self.assertTrue(want in text or want.replace(".", "") + "mm" in squeeze(text),
                            f"{text}\nexpected {want} mm from {snaps}")
            self.assertIn("discard", text.lower(), text + app.log())  # the card under the label

    def test_trace_length_between_two_pins_shows_the_route_length(self):
        route = self.route["routes"][0]
        _, ax, ay = route["points"][0]
        _, bx, by = route["points"][-1]
        with XServer() as x:
            app, view = self.start(x)
            r = view.rect
            # The trace-length tool: the second of the four buttons.
            x.click(r[2] - 12 - 15 - 36 * 2, r[3] - 12 - 15)
            time.sleep(0.5)
            x.click(*view.at(ax, ay))
            time.sleep(0.5)
            before = x.screenshot()
            x.click(*view.at(bx, by))
            shot = settled(x, app, "trace_card.png", before=before)
            end = view.at(bx, by)
            cx, cy = min(end[0] + 16, r[2] - 260), min(end[1] + 16, r[3] - 90)
            text = ocr(shot, cx - 4, cy - 4, min(cx + 300, r[2]), min(cy + 90, r[3]))
            self.assertIn(f"Trace {route['length_mm']:.3f} mm", text, text + app.log())


if __name__ == "__main__":
    unittest.main()
