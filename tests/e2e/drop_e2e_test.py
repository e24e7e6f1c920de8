"""Files dragged over the real program: the test plays the dragging program of the X drag-and-drop
protocol (through libX11 with ctypes). While the drag hovers, the window is darkened with "Drop to open"
in its middle (read with tesseract), in the dark and the light theme; it is gone when the drag leaves or
its program vanishes without a word, and a drop still opens the design."""
import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XServer, prefs_home  # noqa: E402
from board_e2e_test import DATA, DESIGN, TITLE, settled  # noqa: E402

SECOND = os.path.join(DATA, "kicad9-flat_hierarchy", "flat_hierarchy-odb.tgz")
SECOND_TITLE = "flat_hierarchy-odb — Tarvek++"


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("xselectionrequest", XSelectionRequestEvent), ("xselection", XSelectionEvent),
                ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


def load_xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    u, p, i = ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int
    x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = p, [ctypes.c_char_p]
    x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = u, [p]
    x.XInternAtom.restype, x.XInternAtom.argtypes = u, [p, ctypes.c_char_p, i]
    x.XCreateSimpleWindow.restype = u
    x.XCreateSimpleWindow.argtypes = [p, u, i, i, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, u, u]
    x.XSendEvent.argtypes = [p, u, i, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XChangeProperty.argtypes = [p, u, u, u, i, i, ctypes.c_char_p, i]
    x.XSetSelectionOwner.argtypes = [p, u, u, u]
    x.XDestroyWindow.argtypes = [p, u]
    x.XPending.argtypes = [p]
    x.XNextEvent.argtypes = [p, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [p]
    x.XSync.argtypes = [p, i]
    x.XCloseDisplay.argtypes = [p]
    return x


class DragSource:
    """The dragging program of the X drag-and-drop protocol, offering one file as a "text/uri-list"."""

    def __init__(self, display, path):
        self.x = load_xlib()
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        self.window = self.x.XCreateSimpleWindow(self.dpy, self.x.XDefaultRootWindow(self.dpy), 0, 0, 1, 1, 0, 0, 0)
        self.uri = ("file://" + os.path.abspath(path) + "\r\n").encode()

    def atom(self, name):
        return self.x.XInternAtom(self.dpy, name.encode(), 0)

    def send(self, target, name, *data):
        ev = XEvent()
        ev.xclient.type = CLIENT_MESSAGE
        ev.xclient.window = int(target)
        ev.xclient.message_type = self.atom(name)
        ev.xclient.format = 32
        ev.xclient.l[0] = self.window
        for k, v in enumerate(data):
            ev.xclient.l[k + 1] = v
        self.x.XSendEvent(self.dpy, int(target), 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)

    def hover(self, target, px, py):
        self.send(target, "XdndEnter", 5 << 24, self.atom("text/uri-list"))
        self.send(target, "XdndPosition", 0, (px << 16) | py, 0, self.atom("XdndActionCopy"))

    def leave(self, target):
        self.send(target, "XdndLeave")

    def drop(self, target):
        self.x.XSetSelectionOwner(self.dpy, self.atom("XdndSelection"), self.window, 0)
        self.send(target, "XdndDrop", 0, 0)

    def serve(self):
        """Answers the target's requests for the dropped data."""
        ev = XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(ev))
            if ev.type != SELECTION_REQUEST:
                continue
            r = ev.xselectionrequest
            self.x.XChangeProperty(self.dpy, r.requestor, r.property, r.target, 8, 0, self.uri, len(self.uri))
            reply = XEvent()
            reply.xselection.type = SELECTION_NOTIFY
            reply.xselection.requestor, reply.xselection.selection = r.requestor, r.selection
            reply.xselection.target, reply.xselection.property = r.target, r.property
            reply.xselection.time = r.time
            self.x.XSendEvent(self.dpy, r.requestor, 0, 0, ctypes.byref(reply))
            self.x.XFlush(self.dpy)

    def vanish(self):
        """Goes away in the middle of a drag, without a leave."""
        if self.dpy:
            self.x.XDestroyWindow(self.dpy, self.window)
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


def brightness(shot, box):
    x0, y0, x1, y1 = box
    total = n = 0
    for y in range(y0, y1, 7):
        for x in range(x0, x1, 7):
            total += sum(shot.pixel(x, y))
            n += 3
    return total / n


def read_text(x, shot, box):
    x0, y0, x1, y1 = box
    crop = b"P6 %d %d 255\n" % (x1 - x0, y1 - y0)
    for y in range(y0, y1):
        i = (y * shot.width + x0) * 3
        crop += shot.rgb[i : i + (x1 - x0) * 3]
    png = os.path.join(x.tmp, "hint.png")
    subprocess.run(["convert", "ppm:-", "-colorspace", "gray", "-negate", png], input=crop, check=True, timeout=30)
    r = subprocess.run(["tesseract", png, "-", "--psm", "7"], capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    return r.stdout


def has_hint(text):
    # The icon just before it may swallow the "D".
    return re.search(r"rop\s+to\s+open", text) is not None


class DropTest(unittest.TestCase):
    def setUp(self):
        for path in (DESIGN, SECOND):
            if not os.path.exists(path):
                if os.environ.get("CI"):
                    self.fail(f"missing test data {path}")
                self.skipTest(f"no test data at {path}")
        if not shutil.which("tesseract"):
            self.skipTest("tesseract is not installed (scripts/setup.sh installs it)")
        self.tmp = tempfile.mkdtemp(prefix="tarvek-e2e-drop-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, x, theme):
        data = prefs_home(f"(theme:{theme})", os.path.join(self.tmp, theme))
        app = x.start_app([os.path.abspath(DESIGN)], data)
        wid = x.wait_design(app, TITLE)
        return app, wid, x.geometry(wid)

    def check_hover(self, x, app, wid, geometry, source, name, before):
        """Hovers the drag over the window: darkened, with the hint in the middle."""
        wx, wy, w, h = geometry
        cx, cy = wx + w // 2, wy + h // 2
        source.hover(wid, cx, cy)
        shot = settled(x, app, f"drop-{name}.png", before=before)
        corner = (wx + 10, wy + h - 60, wx + 210, wy + h - 30)
        self.assertLess(brightness(shot, corner), brightness(before, corner) * 0.45 + 2)
        middle = (cx - 200, cy - 30, cx + 200, cy + 30)
        text = read_text(x, shot, middle)
        self.assertTrue(has_hint(text), text)
        return shot, (corner, middle)

    def check_gone(self, x, app, name, before, hovered, boxes):
        corner, middle = boxes
        shot = settled(x, app, f"drop-{name}.png", before=hovered)
        self.assertAlmostEqual(brightness(shot, corner), brightness(before, corner), delta=3)
        self.assertFalse(has_hint(read_text(x, shot, middle)))

    def test_hint_while_files_hover_in_both_themes(self):
        for theme in ("Dark", "Light"):
            with self.subTest(theme=theme), XServer() as x:
                app, wid, geometry = self.start(x, theme)
                before = settled(x, app, f"drop-before-{theme.lower()}.png")
                source = DragSource(x.display, SECOND)
                hovered, boxes = self.check_hover(x, app, wid, geometry, source, f"hint-{theme.lower()}", before)
                source.leave(wid)
                self.check_gone(x, app, f"left-{theme.lower()}", before, hovered, boxes)
                source.vanish()
                self.assertIsNone(app.proc.poll(), app.log())

    def test_vanished_source_and_drop(self):
        with XServer() as x:
            app, wid, geometry = self.start(x, "Dark")
            before = settled(x, app)
            # The dragging program dies mid-drag: the hint goes within a few seconds.
            source = DragSource(x.display, SECOND)
            hovered, boxes = self.check_hover(x, app, wid, geometry, source, "vanishing", before)
            source.vanish()
            self.check_gone(x, app, "vanished", before, hovered, boxes)
            # A drop ends the hint and opens the file through the protocol that the program still speaks.
            source = DragSource(x.display, SECOND)
            self.check_hover(x, app, wid, geometry, source, "dropping", before)
            source.drop(wid)
            deadline = time.time() + 60
            while x.window_name(wid) != SECOND_TITLE and time.time() < deadline:
                source.serve()
                time.sleep(0.05)
            self.assertEqual(x.window_name(wid), SECOND_TITLE, app.log())
            source.vanish()
            self.assertIsNone(app.proc.poll(), app.log())


if __name__ == "__main__":
    unittest.main()
