"""The exported viewer page in a real browser. The real program opens a saved review of a real board (three
comments, the view it was left at, a layer hidden), compares it with the board's other revision and
exports the interactive viewer; headless Chromium on software GL (no GPU) opens the page as a colleague
without the program would, and is driven with the browser's own pointer and wheel events: the board where
the review left it, the comments' markers, panning and zooming as computed, layer toggles, the layer
groups, framing a comment as the program does, the revision right of the split, no console error and no
network request."""
import base64
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import chromium  # noqa: E402
import fake_portal  # noqa: E402
from fake_portal import uri  # noqa: E402
from harness import XServer  # noqa: E402
from overlay_e2e_test import COMPARE_ROW, FILE_MENU  # noqa: E402

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data", "odb", "altium-pc4-sodimm")
DESIGN = os.path.abspath(os.path.join(DATA, "sandbox-odb_pc4.tgz"))
REVISION = os.path.abspath(os.path.join(DATA, "PC4-SODIMM-RevB.tgz"))
APP = os.environ.get("TARVEKPP_BIN", "")

# The browser's page: the viewer's panel on the left, the board's canvas in the rest.
WIDTH, HEIGHT, PANEL = 1280, 800, 260
MID_X, MID_Y = PANEL + (WIDTH - PANEL) / 2, HEIGHT / 2
BACKGROUND = (10, 10, 10)

# The review, about the board's centre C (mm): the view was saved 20 mm left of it at 0.045 mm a point
# (the program fits both boards when it compares them, and the view is then zoomed in the program: the
# page carries that one); a point comment, an area comment and a point comment that remembers a view of
# its own.
ZOOM = 0.045
VIEW_AT = (-20.0, 0.0)
POINT = (-24.0, -3.0)
AREA = ((-22.0, -6.0), (-18.0, -2.0))
REMEMBERED = {"at": (11.0, 9.0), "centre": (10.0, 8.0), "mm_per_pt": 0.03, "layers": ["TOP", "TOP_OVERLAY"]}


def inspect(*args):
    tool = os.path.join(os.path.dirname(APP), "tarvek-inspect")
    out = subprocess.run([tool, *args], capture_output=True, text=True, timeout=120, check=True).stdout
    return json.loads(out)


def nm(v):
    return int(round(v * 1e6))


def differing(a, b, x0, x1, top=0, step=3):
    """How many pixels of the columns x0..x1 (every `step`-th, rows from `top`) two screenshots differ in."""
    return sum(1 for y in range(top, HEIGHT, step) for x in range(x0, x1, step) if a.pixel(x, y) != b.pixel(x, y))


def is_background(c):
    return all(abs(a - b) <= 6 for a, b in zip(c, BACKGROUND))


class ViewerPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = None
        for p in (DESIGN, REVISION):
            if not os.path.exists(p):
                if os.environ.get("CI"):
                    raise AssertionError(f"missing test data {p}")
                raise unittest.SkipTest(f"no test data at {p}")
        if not os.environ.get("TARVEKPP_WEB_BUILTIN"):
            raise unittest.SkipTest("this build of the program carries no web viewer")
        if not chromium.CHROMIUM:
            if os.environ.get("CI"):
                raise AssertionError("no chromium (scripts/setup.sh installs it)")
            raise unittest.SkipTest("no chromium to open the page in")
        cls.tmp = tempfile.mkdtemp(prefix="tarvek-viewer-page-")
        x0, y0, x1, y1 = inspect(DESIGN)["design"]["extent_mm"]
        cls.centre = ((x0 + x1) / 2, (y0 + y1) / 2)
        cls.extent = (x0, y0, x1, y1)
        project = cls.saved_review()
        cls.page_path = os.path.join(cls.tmp, "pc4 review.html")
        cls.export(project, cls.page_path)
        cls.view = cls.carried_view(cls.page_path)
        cls.browser = chromium.Browser(WIDTH, HEIGHT).__enter__()
        cls.page = cls.open_page()

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "browser", None):
            cls.browser.__exit__(None, None, None)
        if cls.tmp:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def open_page(cls):
        """The exported page in the browser, once the first board is whole and the revision open."""
        page = cls.browser.open("about:blank")
        page.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        page.navigate("file://" + cls.page_path, timeout=120)
        page.wait_for("globalThis.tarvekpp && tarvekpp.state !== 'loading'", timeout=120)
        assert page.evaluate("tarvekpp.state") == "ready", page.errors
        # The revision compared with opens once the first board is whole.
        page.wait_for("tarvekpp.compare !== 'loading'", timeout=120)
        assert page.evaluate("tarvekpp.compare") == "ready", page.errors
        return page

    @classmethod
    def at(cls, offset):
        """A point `offset` mm from the board's centre, in design nanometres."""
        return [nm(cls.centre[0] + offset[0]), nm(cls.centre[1] + offset[1])]

    @classmethod
    def saved_review(cls):
        """A project file of the design as the program saves it, holding the review and the view."""
        def comment(i, body, anchor, view=None):
            c = {"id": f"c{i}", "author": "Ana", "created_ms": 1, "updated_ms": 1, "body": body,
                 "anchor": anchor, "status": "open", "severity": "major", "tags": []}
            if view:
                c["view"] = view
            return c

        review = {"version": 1, "next_id": 4, "measurements": [], "comments": [
            comment(1, "Via too close to the pad", {"kind": "point", "at": cls.at(POINT), "layer": "TOP"}),
            comment(2, "Check this <area> & its \"clearance\"",
                    {"kind": "area", "min": cls.at(AREA[0]), "max": cls.at(AREA[1]), "layer": "BOTTOM"}),
            comment(3, "Silkscreen over the pad", {"kind": "point", "at": cls.at(REMEMBERED["at"]), "layer": "BOTTOM"},
                    {"center": cls.at(REMEMBERED["centre"]), "nm_per_pt": REMEMBERED["mm_per_pt"] * 1e6,
                     "layers": REMEMBERED["layers"]}),
        ]}
        review_path = os.path.join(cls.tmp, "review.json")
        with open(review_path, "w") as f:
            json.dump(review, f)
        saved = os.path.join(cls.tmp, "saved.tarvekpp")
        inspect("save", DESIGN, "--out", saved, "--review", review_path)
        # The view set-up the program stores beside the review: where the view was and one layer hidden.
        project = os.path.join(cls.tmp, "pc4 review.tarvekpp")
        with zipfile.ZipFile(saved) as src, zipfile.ZipFile(project, "w") as out:
            for info in src.infolist():
                data = src.read(info.filename)
                if info.filename == "tarvekpp.json":
                    manifest = json.loads(data)
                    manifest["name"] = "pc4 review"
                    manifest["ui"] = {"center_nm": cls.at(VIEW_AT), "nm_per_pt": ZOOM * 1e6,
                                      "layers": [{"name": "top_overlay", "visible": False, "color": [1, 1, 1, 1]}]}
                    data = json.dumps(manifest, indent=2).encode()
                out.writestr(info, data)
        return project

    @classmethod
    def export(cls, project, page_path):
        """The program opens the project, compares it with the other revision (File menu) and exports the
        viewer (command palette), the files chosen through the desktop's chooser."""
        chooser = fake_portal.Chooser(cls.tmp)
        try:
            with XServer() as x:
                app = x.start_app([project], data_home=os.path.join(cls.tmp, "data"),
                                  extra_env={"DBUS_SESSION_BUS_ADDRESS": chooser.address})
                x.wait_design(app, "pc4 review \u2014 Tarvek++", timeout=90)
                chooser.answer(uri(REVISION))
                # Slow clicks: a loaded machine still sees the move, the press and the release in frames
                # of their own.
                for at in (FILE_MENU, COMPARE_ROW):
                    x.xdotool("mousemove", str(at[0]), str(at[1]))
                    time.sleep(0.5)
                    x.xdotool("mousedown", "1")
                    time.sleep(0.3)
                    x.xdotool("mouseup", "1")
                    app.wait_idle(timeout=30)
                x.screenshot("viewer_page_compare_asked.png")
                x._wait(lambda: len(chooser.calls()) == 1, 30, "the compare chooser was not asked")
                time.sleep(2)
                app.wait_idle(timeout=60)
                # Zoomed in two notches (the wheel with Ctrl) near the boards' left edge: the view is no
                # longer the fit.
                x.move(400, 470)
                time.sleep(0.5)
                app.wait_idle(timeout=30)
                x.xdotool("keydown", "ctrl")
                x.xdotool("click", "--repeat", "2", "--delay", "300", "4")
                x.xdotool("keyup", "ctrl")
                app.wait_idle(timeout=30)
                x.screenshot("viewer_page_zoomed_in_program.png")
                chooser.answer(uri(page_path))
                x.key("ctrl+k")
                app.wait_idle(timeout=30)
                x.xdotool("type", "--delay", "20", "Export interactive viewer")
                app.wait_idle(timeout=30)
                x.key("Return")
                x._wait(lambda: os.path.exists(page_path), 90, "the export wrote nothing")
                app.wait_idle(timeout=60)
                calls = [c["method"] for c in chooser.calls()]
                assert calls == ["OpenFile", "SaveFile"], calls
        finally:
            chooser.stop()

    @classmethod
    def carried_view(cls, page_path):
        """The view the page's project carries (the program's at the export): its centre as an offset (mm)
        from the board's centre, and mm a point."""
        with open(page_path, encoding="utf-8") as f:
            html = f.read()
        chunks = re.findall(r'<script(?: id="[^"]*")? data-of="tarvekpp-project"[^>]*>([^<]*)</script>', html)
        with zipfile.ZipFile(io.BytesIO(base64.b64decode("".join(chunks)))) as z:
            ui = json.loads(z.read("tarvekpp.json"))["ui"]
        (x, y), z = ui["center_nm"], ui["nm_per_pt"] / 1e6
        view = ((x / 1e6 - cls.centre[0], y / 1e6 - cls.centre[1]), z)
        # Neither the view saved nor the boards fitted.
        # Neither the view saved nor the boards fitted, on the page or in the program.
        x0, y0, x1, y1 = cls.extent
        fitted = 1.08 * max((x1 - x0) / (WIDTH - PANEL), (y1 - y0) / HEIGHT)
        assert abs(z - ZOOM) > 0.002 and abs(z - fitted) > 0.005 and abs(view[0][0]) > 2, view
        return view

    def settled(self, page, name=None):
        """A screenshot once the viewer has drawn everything it was asked to."""
        page.wait_for("tarvekpp.settled", timeout=60)
        return page.screenshot(name)

    def screen(self, view, offset):
        """Where the point `offset` mm from the board's centre is on the page, in a view centred at
        `view` (an offset too) at `zoom` mm a pixel."""
        centre, zoom = view
        return (MID_X + (offset[0] - centre[0]) / zoom, MID_Y - (offset[1] - centre[1]) / zoom)

    def left_edge(self, shot, y):
        """The first column of the canvas at row y that is not the background."""
        for x in range(PANEL + 1, WIDTH):
            if not is_background(shot.pixel(x, y)):
                return x
        return None

    def marker(self, page, number):
        """The tip of a comment's marker (its bottom middle) on the page, or None when hidden."""
        return page.evaluate(f"""(() => {{
            const m = document.querySelector('[data-marker="{number}"]');
            if (!m || m.style.display === 'none') return null;
            const r = m.getBoundingClientRect();
            return [r.left + r.width / 2, r.bottom];
        }})()""")

    def assertNear(self, got, want, delta=2.0, what=""):
        self.assertIsNotNone(got, what)
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, delta=delta, msg=f"{what}: {got} != {want}")

    def test_the_exported_page(self):
        """One page, checked as a colleague would use it: each step starts where the last one left it."""
        page = self.page
        self.check_opened_where_the_review_left_it_offline(page)
        self.check_dielectric_layers_grouped_apart_and_closed(page)
        self.check_the_revision_right_of_the_split(page)  # ends with the open design alone
        self.check_wheel_and_drag_move_the_board_as_computed(page)
        self.check_layer_toggle_changes_the_board_and_back(page)
        self.check_a_clicked_comment_framed_as_the_program_frames_it(page)
        self.assertEqual(page.errors, [])

    def check_opened_where_the_review_left_it_offline(self, page):
        shot = self.settled(page, "viewer_page_opened.png")
        self.opened = shot
        view = self.view
        x0, y0, x1, y1 = self.extent
        cx, cy = self.centre
        left, top = self.screen(view, (x0 - cx, y1 - cy))
        bottom = self.screen(view, (x0 - cx, y0 - cy))[1]
        # The board's left edge where the stored view puts it, on rows through the board; outside the
        # profile the background, inside it the board (left of the split, where the open design is).
        for y in (int(top) + 40, int(MID_Y), int(bottom) - 40):
            self.assertAlmostEqual(self.left_edge(shot, y), left, delta=2, msg=f"row {y}")
        self.assertTrue(is_background(shot.pixel(int(MID_X) - 20, int(top) - 12)))
        inside = shot.count(int(left) + 10, int(top) + 10, int(MID_X) - 20, int(bottom) - 10,
                            lambda r, g, b: max(r, g, b) > 30, step=4)
        area = ((int(MID_X) - 20 - int(left) - 10) // 4) * ((int(bottom) - int(top) - 20) // 4)
        self.assertGreater(inside, 0.9 * area)
        # The point comment's marker where the comment is; the hidden layer's box unticked.
        self.assertNear(self.marker(page, 1), self.screen(view, POINT), what="marker 1")
        tip = self.screen(view, POINT)
        self.assertTrue(any(shot.pixel(int(tip[0]) + dx, int(tip[1]) - 8) == (0x1A, 0x8C, 0xFF) for dx in range(-3, 4)))
        self.assertFalse(page.evaluate("document.querySelector('[data-group=Board] input[data-name=TOP_OVERLAY]').checked"))
        self.assertTrue(page.evaluate("document.querySelector('[data-group=Board] input[data-name=TOP]').checked"))
        # The comment texts as written.
        self.assertIn('Check this <area> & its "clearance"', page.evaluate("document.body.innerText"))
        # Nothing but the page and the viewer's own script (an object URL) was fetched; no error.
        self.assertEqual([u for u in page.requests if not u.startswith("blob:")], ["file://" + self.page_path.replace(" ", "%20")])
        self.assertEqual(page.errors, [])

    def check_dielectric_layers_grouped_apart_and_closed(self, page):
        groups = page.evaluate("""[...document.querySelectorAll('details[data-group]')].map(d =>
            [d.dataset.group, d.open, [...d.querySelectorAll('input')].map(i => i.dataset.name)])""")
        self.assertEqual([g[0] for g in groups], ["Board", "Documentation", "Dielectric"])
        board, docs, dielectric = groups
        self.assertEqual(dielectric[1], False)
        self.assertEqual(dielectric[2], ["DIELECTRIC_1", "DIELECTRIC2", "DIELECTRIC3", "DIELECTRIC4", "DIELECTRIC5",
                                         "DIELECTRIC6", "DIELECTRIC7"])
        self.assertTrue(board[1] and docs[1])
        self.assertFalse(any(n.startswith("DIELECTRIC") for n in board[2] + docs[2]))
        self.assertEqual(board[2][:5], ["COMP_+_TOP", "TOP_PASTE", "TOP_OVERLAY", "TOP_SOLDER", "TOP"])
        self.assertIn("NOTES", docs[2])

    def check_the_revision_right_of_the_split(self, page):
        split = self.opened
        divider = lambda: page.evaluate(
            "(() => { const r = document.querySelector('[data-divider]').getBoundingClientRect(); return r.x + r.width / 2; })()")
        self.assertAlmostEqual(divider(), MID_X, delta=1)
        labels = page.evaluate("[...document.querySelectorAll('[data-split-label]')].map(e => e.textContent)")
        # Named by their designs, as the program names them.
        self.assertEqual(labels, ["Before \u00b7 sandbox-odb_pc4.tgz", "After \u00b7 PC4-SODIMM-RevB.tgz"])

        # The divider dragged to either edge shows one revision alone: each half of the split is that
        # revision's picture.
        def alone(to_x, name):
            page.drag(min(int(divider()), WIDTH - 4), 600, to_x, 600, steps=6)
            return self.settled(page, name)

        revision = alone(PANEL - 40, "viewer_page_revision_alone.png")
        open_design = alone(WIDTH + 40, "viewer_page_open_alone.png")
        # (Below the labels, clear of the divider and its handle.)
        self.assertEqual(differing(split, open_design, PANEL + 2, int(MID_X) - 20, top=40), 0)
        self.assertEqual(differing(split, revision, int(MID_X) + 20, WIDTH, top=40), 0)
        self.assertGreater(differing(open_design, revision, PANEL + 2, WIDTH, top=40), 100)

    def check_wheel_and_drag_move_the_board_as_computed(self, page):
        shot = self.settled(page)
        rows = (300, 500)
        edges = [self.left_edge(shot, y) for y in rows]
        # A drag of (60, 30) pixels moves the board with the pointer.
        page.drag(700, 400, 760, 430)
        shot = self.settled(page, "viewer_page_dragged.png")
        for y, e in zip(rows, edges):
            self.assertAlmostEqual(self.left_edge(shot, y + 30), e + 60, delta=2)
        self.assertNear(self.marker(page, 1), [a + b for a, b in zip(self.screen(self.view, POINT), (60, 30))],
                        what="marker after the drag")
        # A wheel step of 100 (a notch up) zooms in by e^0.2 about the pointer.
        before = [self.left_edge(shot, y + 30) for y in rows]
        page.wheel(900, 430, -100)
        shot = self.settled(page, "viewer_page_zoomed.png")
        factor = 2.718281828 ** 0.2
        for y, e in zip(rows, before):
            yy = 430 + (y + 30 - 430) * factor
            self.assertAlmostEqual(self.left_edge(shot, int(yy)), 900 + (e - 900) * factor, delta=3)

    def check_layer_toggle_changes_the_board_and_back(self, page):
        before = self.settled(page)
        box = "document.querySelector('[data-group=Board] input[data-name=TOP]')"
        x, y = page.evaluate(f"(() => {{ const r = {box}.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; }})()")
        page.click(x, y)
        hidden = self.settled(page, "viewer_page_top_hidden.png")
        self.assertFalse(page.evaluate(f"{box}.checked"))
        self.assertGreater(differing(before, hidden, PANEL + 2, WIDTH, step=4), 200)
        page.click(x, y)
        again = self.settled(page)
        self.assertEqual(differing(before, again, PANEL + 2, WIDTH), 0)

    def check_a_clicked_comment_framed_as_the_program_frames_it(self, page):
        def click_comment(number):
            x, y = page.evaluate(f"""(() => {{ const e = document.querySelectorAll('[data-comment]')[{number - 1}];
                e.scrollIntoView({{block: 'center'}}); const r = e.getBoundingClientRect(); return [r.x + 20, r.y + 10]; }})()""")
            page.click(x, y)
            return self.settled(page, f"viewer_page_comment_{number}.png")

        # The area: framed with a margin of 0.6 times its side on each side, its middle in the middle of
        # the canvas (not under the panel); its layer shown.
        click_comment(2)
        (ax0, ay0), (ax1, ay1) = AREA
        side = max(ax1 - ax0, ay1 - ay0) + 2 * max(0.6 * max(ax1 - ax0, ay1 - ay0), 0.5)
        zoom = 1.08 * max(side / (WIDTH - PANEL), side / HEIGHT)
        centre = ((ax0 + ax1) / 2, (ay0 + ay1) / 2)
        self.assertNear(self.marker(page, 2), (MID_X, MID_Y), what="the area's marker")
        self.assertNear(self.marker(page, 1), self.screen((centre, zoom), POINT), what="marker 1 at the area's zoom")
        self.assertTrue(page.evaluate("document.querySelector('[data-group=Board] input[data-name=BOTTOM]').checked"))
        # A point comment: centred at the same zoom.
        click_comment(1)
        self.assertNear(self.marker(page, 1), (MID_X, MID_Y), what="the point comment's marker")
        self.assertNear(self.marker(page, 2), self.screen((POINT, zoom), centre), what="marker 2 at the same zoom")
        # A comment with a remembered view: that view and its layers, and nothing else shown.
        click_comment(3)
        view = (REMEMBERED["centre"], REMEMBERED["mm_per_pt"])
        self.assertNear(self.marker(page, 3), self.screen(view, REMEMBERED["at"]), what="marker 3 in its view")
        shown = page.evaluate("[...document.querySelectorAll('input[data-name]')].filter(i => i.checked).map(i => i.dataset.name)")
        self.assertEqual(sorted(set(shown)), ["TOP", "TOP_OVERLAY"])


if __name__ == "__main__":
    unittest.main()
