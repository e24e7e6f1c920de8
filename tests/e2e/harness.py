"""End-to-end harness: the real program in a virtual X server.

    with XServer(dpi=96, window_manager=True) as x:
        app = x.start_app([design], data_home)
        win = x.wait_window("Tarvek++")
        x.click(400, 300); shot = x.screenshot()   # Image with .pixel(x, y)

Everything runs on this machine only: Xvfb picks a free display itself (-displayfd), listens on no TCP
port, and every process is stopped when the block ends.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time

APP = os.environ.get("TARVEKPP_BIN", "")


class Image:
    """An RGB screenshot read from a binary PPM."""

    def __init__(self, data):
        parts = []
        pos = 0
        # Header: magic, width, height, maxval, separated by whitespace (no comments from ImageMagick).
        while len(parts) < 4:
            while data[pos : pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end : end + 1].isspace():
                end += 1
            parts.append(data[pos:end])
            pos = end
        pos += 1
        if parts[0] != b"P6":
            raise ValueError("not a binary PPM")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.rgb = data[pos : pos + self.width * self.height * 3]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i : i + 3])

    def count(self, x0, y0, x1, y1, pred, step=1):
        """Pixels in the box (every `step`-th column and row) for which pred(r, g, b) holds."""
        n = 0
        for y in range(max(y0, 0), min(y1, self.height), step):
            row = (y * self.width) * 3
            for x in range(max(x0, 0), min(x1, self.width), step):
                i = row + x * 3
                if pred(self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]):
                    n += 1
        return n


class App:
    def __init__(self, proc, log_path):
        self.proc = proc
        self.log_path = log_path

    def cpu_seconds(self):
        """User plus system CPU time of the process so far."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def wait_idle(self, quiet=0.6, timeout=60):
        """Waits until the program has used (almost) no CPU for `quiet` seconds: it sleeps once every
        event it was sent is handled and drawn, however slow software GL is on a loaded machine."""
        deadline = time.time() + timeout
        last = self.cpu_seconds()
        while time.time() < deadline:
            time.sleep(quiet)
            now = self.cpu_seconds()
            if now - last < 0.03:
                return True
            last = now
        return False

    def wait(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def prefs_home(prefs, folder=None):
    """A data folder (`folder`, or a new temporary one) whose stored preferences are `prefs`, in the
    program's own text, e.g. "(theme:Light)"."""
    data = folder or tempfile.mkdtemp(prefix="tarvek-e2e-data-")
    os.makedirs(os.path.join(data, "tarvekpp"), exist_ok=True)
    with open(os.path.join(data, "tarvekpp", "state.json"), "w") as f:
        json.dump({"tarvekpp.prefs": prefs}, f)
    return data


def write_xauthority(path, cookie):
    """An authority file whose one MIT-MAGIC-COOKIE-1 entry holds for every display (FamilyWild)."""
    def field(b):
        return struct.pack(">H", len(b)) + b

    with open(path, "wb") as f:
        f.write(struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + field(cookie))


class XServer:
    def __init__(self, width=1920, height=1200, dpi=None, window_manager=False, auth=False):
        """With `auth`, clients need the server's cookie: the tools get it through XAUTHORITY
        (`self.cookie`, in `self.env`), a program started later may be given a file of its own."""
        self.width, self.height, self.dpi, self.window_manager = width, height, dpi, window_manager
        self.procs = []
        self.apps = []
        self.tmp = tempfile.mkdtemp(prefix="tarvek-e2e-")
        self.cookie = os.urandom(16) if auth else None

    def __enter__(self):
        r, w = os.pipe()
        auth_args = []
        if self.cookie:
            self.authority = os.path.join(self.tmp, "xauthority")
            write_xauthority(self.authority, self.cookie)
            auth_args = ["-auth", self.authority]
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.width}x{self.height}x24", "-nolisten", "tcp",
             "-noreset", *auth_args],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        if self.cookie:
            self.env["XAUTHORITY"] = self.authority
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.dpi:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {self.dpi}\n", text=True, env=self.env, check=True)
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            self.procs.append(wm)
            self._wait(lambda: self._run(["wmctrl", "-m"]).returncode == 0, 10, "the window manager did not start")
        return self

    def __exit__(self, *exc):
        for app in self.apps:
            app.stop()
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _run(self, args, **kw):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=20, **kw)

    @staticmethod
    def _wait(cond, timeout, what):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = cond()
            if value:
                return value
            time.sleep(0.1)
        raise TimeoutError(what)

    def start_app(self, args=(), data_home=None, extra_env=None):
        if not APP:
            raise RuntimeError("TARVEKPP_BIN is not set")
        env = dict(self.env)
        env["XDG_DATA_HOME"] = data_home or os.path.join(self.tmp, "data")
        env.update(extra_env or {})
        log = os.path.join(self.tmp, f"app-{len(self.apps)}.log")
        with open(log, "w") as out:
            proc = subprocess.Popen([APP, *args], env=env, stdout=out, stderr=subprocess.STDOUT)
        app = App(proc, log)
        self.apps.append(app)
        return app

    def wait_window(self, title="Tarvek++", timeout=30):
        def find():
            r = self._run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"])
            ids = r.stdout.split()
            return ids[0] if ids else None

        return self._wait(find, timeout, f"no window titled {title}")

    def wait_design(self, app, title, timeout=60):
        """The window once it shows the design named in `title`: the title comes when the design is
        installed, the loading screen stays until two seconds after the program's first frame (which came
        before), and the board's first frames are drawn once the program sleeps."""
        wid = self.wait_window(title, timeout=timeout)
        time.sleep(2.0)
        if not app.wait_idle(timeout=timeout):
            raise TimeoutError(f"the program did not settle after opening {title}")
        return wid

    def window_name(self, wid):
        return self._run(["xdotool", "getwindowname", wid]).stdout.strip()

    def geometry(self, wid):
        """(x, y, width, height) of the window's inside, in screen pixels."""
        out = self._run(["xwininfo", "-id", wid]).stdout
        val = lambda k: int(re.search(k + r":\s+(-?\d+)", out).group(1))
        return (val("Absolute upper-left X"), val("Absolute upper-left Y"), val("Width"), val("Height"))

    def maximized(self, wid):
        out = self._run(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout
        return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out

    def wmctrl(self, *args):
        return self._run(["wmctrl", *args])

    def xdotool(self, *args):
        return self._run(["xdotool", *args])

    # Real input through the X server (screen pixels).
    def move(self, x, y):
        self.xdotool("mousemove", str(x), str(y))

    def click(self, x, y, button=1):
        self.xdotool("mousemove", str(x), str(y), "click", str(button))

    def drag(self, x0, y0, x1, y1, button=1, steps=10):
        self.xdotool("mousemove", str(x0), str(y0), "mousedown", str(button))
        for i in range(1, steps + 1):
            self.xdotool("mousemove", str(x0 + (x1 - x0) * i // steps), str(y0 + (y1 - y0) * i // steps))
        self.xdotool("mouseup", str(button))

    def wheel(self, x, y, clicks=1):
        """Scrolls at (x, y): positive clicks up (away from the user), negative down."""
        button = "4" if clicks > 0 else "5"
        self.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(abs(clicks)), "--delay", "30", button)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def post_point_comment(self, wid, body, author, title):
        """A point comment right of the board's middle, posted with Ctrl+Enter; a review without a name
        asks for it ("Your name") first. Returns once the title shows the unsaved mark."""
        gx, gy, w, h = self.geometry(wid)
        self.key("q")
        time.sleep(0.5)
        self.click(gx + w // 2 + 150, gy + h // 2)
        time.sleep(1)
        self.xdotool("type", "--delay", "20", body)
        self.key("ctrl+Return")
        time.sleep(1)
        self.xdotool("type", "--delay", "20", author)
        self.key("Return")
        self.wait_window("\u2022 " + title, timeout=20)

    def screenshot(self, save_as=None):
        data = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, timeout=30, check=True).stdout
        shots = os.environ.get("TARVEK_E2E_SHOTS")
        if save_as and shots:
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["convert", "ppm:-", os.path.join(shots, save_as)], input=data, check=True)
        return Image(data)
