"""Headless Chromium for the tests, driven over its DevTools protocol on a pipe.

    with Browser(width=1280, height=800) as b:
        page = b.open("file:///tmp/page.html")
        page.wait_for("globalThis.ready === true", timeout=60)
        shot = page.screenshot()          # harness.Image-like: .pixel(x, y), .count(...)
        page.drag(400, 300, 500, 320)      # real pointer events through the browser's input
        page.errors, page.requests         # console errors and exceptions; every network request

The protocol runs over file descriptors 3 and 4 (--remote-debugging-pipe): no port is opened. GL is
SwiftShader's software rasteriser, as on a machine without a GPU. Chromium's own background traffic is
switched off (this machine refuses outside connections, and a test page must make none).
"""
import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

FLAGS = [
    "--headless", "--no-sandbox", "--disable-quic", "--no-first-run", "--no-default-browser-check",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-extensions", "--disable-default-apps", "--disable-domain-reliability",
    "--disable-client-side-phishing-detection", "--metrics-recording-only", "--mute-audio",
    "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--hide-scrollbars",
    "--remote-debugging-pipe",
]


class ProtocolError(RuntimeError):
    pass


class Browser:
    def __init__(self, width=1280, height=800, extra_flags=()):
        if not CHROMIUM:
            raise RuntimeError("no chromium on PATH")
        self.width, self.height = width, height
        self.extra_flags = list(extra_flags)
        self.proc = None
        self._buf = b""
        self._id = 0
        self._events = []

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="tarvek-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        self._log = open(os.path.join(self.profile, "stderr.log"), "w")

        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.proc = subprocess.Popen(
            [CHROMIUM, *FLAGS, f"--user-data-dir={self.profile}", f"--window-size={self.width},{self.height}",
             *self.extra_flags, "about:blank"],
            pass_fds=(3, 4), preexec_fn=fds, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS="disabled:", DISPLAY=""))
        os.close(to_browser_r)
        os.close(from_browser_w)
        return self

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            try:
                self.call("Browser.close", timeout=5)
            except Exception:
                pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        self._log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def stderr(self):
        with open(os.path.join(self.profile, "stderr.log"), errors="replace") as f:
            return f.read()

    # The protocol: NUL-terminated JSON messages each way.
    def _read_message(self, deadline):
        while b"\0" not in self._buf:
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("no answer from the browser")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise ProtocolError("the browser closed its pipe:\n" + self.stderr()[-2000:])
            self._buf += chunk
        message, _, self._buf = self._buf.partition(b"\0")
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self._id += 1
        message = {"id": self._id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]
        return self._id

    def call(self, method, params=None, session=None, timeout=60):
        wanted = self.send(method, params, session)
        deadline = time.time() + timeout
        while True:
            m = self._read_message(deadline)
            if m.get("id") == wanted:
                if "error" in m:
                    raise ProtocolError(f"{method}: {m['error']}")
                return m.get("result", {})
            if "method" in m:
                self._events.append(m)

    def pump(self, seconds=0.0):
        """Reads the events that arrived (waiting up to `seconds` for more)."""
        deadline = time.time() + seconds
        while True:
            ready, _, _ = select.select([self._from_browser], [], [], max(deadline - time.time(), 0))
            if not ready and b"\0" not in self._buf:
                return
            try:
                m = self._read_message(time.time() + 5)
            except TimeoutError:
                return
            if "method" in m:
                self._events.append(m)

    def take_events(self, session):
        mine = [e for e in self._events if e.get("sessionId") == session]
        self._events = [e for e in self._events if e.get("sessionId") != session]
        return mine

    def open(self, url, timeout=60):
        """A new page (tab) showing `url`, with console, exceptions and network watched from the start."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session, target)
        for domain in ("Page", "Runtime", "Network", "Log"):
            self.call(f"{domain}.enable", session=session)
        page.navigate(url, timeout=timeout)
        return page


class Page:
    def __init__(self, browser, session, target):
        self.browser = browser
        self.session = session
        self.target = target
        self.errors = []    # console errors, uncaught exceptions, browser log errors
        self.console = []   # every console message: (type, text)
        self.requests = []  # every URL the page asked the network stack for
        self.loads = 0      # load events since the last navigation

    def call(self, method, params=None, timeout=60):
        result = self.browser.call(method, params, self.session, timeout=timeout)
        self._digest()
        return result

    def _digest(self):
        for e in self.browser.take_events(self.session):
            method, p = e["method"], e.get("params", {})
            if method == "Runtime.consoleAPICalled":
                text = " ".join(str(a.get("value", a.get("description", ""))) for a in p.get("args", []))
                self.console.append((p.get("type"), text))
                if p.get("type") in ("error", "assert"):
                    self.errors.append(text)
            elif method == "Runtime.exceptionThrown":
                d = p.get("exceptionDetails", {})
                self.errors.append(d.get("exception", {}).get("description") or d.get("text", "exception"))
            elif method == "Log.entryAdded" and p.get("entry", {}).get("level") == "error":
                self.errors.append(p["entry"].get("text", ""))
            elif method == "Page.loadEventFired":
                self.loads += 1
            elif method == "Network.requestWillBeSent":
                self.requests.append(p.get("request", {}).get("url", ""))

    def navigate(self, url, timeout=60):
        """Loads `url` and waits until its document has loaded (the load event)."""
        self.loads = 0
        self.call("Page.navigate", {"url": url}, timeout=timeout)
        deadline = time.time() + timeout
        while not self.loads:
            if time.time() > deadline:
                raise TimeoutError(f"{url} did not load")
            self.browser.pump(0.05)
            self._digest()

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression (promises awaited)."""
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True},
                      timeout=timeout)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise ProtocolError(d.get("exception", {}).get("description") or d.get("text"))
        return r.get("result", {}).get("value")

    def wait_for(self, expression, timeout=60, interval=0.05):
        """Polls until the expression is truthy; its value."""
        deadline = time.time() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError(f"waited {timeout} s for {expression}")
            time.sleep(interval)

    def screenshot_png(self):
        return base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"])

    def screenshot(self, save_as=None):
        """The page as shown, decoded (through ImageMagick) into an RGB image."""
        from harness import Image  # the e2e harness's PPM image
        png = self.screenshot_png()
        shots = os.environ.get("TARVEK_E2E_SHOTS")
        if save_as and shots:
            os.makedirs(shots, exist_ok=True)
            with open(os.path.join(shots, save_as), "wb") as f:
                f.write(png)
        ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png, capture_output=True,
                             check=True, timeout=30).stdout
        return Image(ppm)

    # Input, as the browser's own events (they reach the page as trusted pointer and wheel events).
    def mouse(self, kind, x, y, buttons=0, button="none", **extra):
        self.call("Input.dispatchMouseEvent",
                  {"type": kind, "x": x, "y": y, "button": button, "buttons": buttons, "clickCount": 0, **extra})

    def click(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.call("Input.dispatchMouseEvent",
                  {"type": "mousePressed", "x": x, "y": y, "button": "left", "buttons": 1, "clickCount": 1})
        self.call("Input.dispatchMouseEvent",
                  {"type": "mouseReleased", "x": x, "y": y, "button": "left", "buttons": 0, "clickCount": 1})

    def drag(self, x0, y0, x1, y1, steps=8):
        self.mouse("mouseMoved", x0, y0)
        self.mouse("mousePressed", x0, y0, buttons=1, button="left")
        for i in range(1, steps + 1):
            self.mouse("mouseMoved", x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, buttons=1,
                       button="left")
        self.mouse("mouseReleased", x1, y1, buttons=0, button="left")

    def wheel(self, x, y, delta_y):
        self.mouse("mouseWheel", x, y, deltaX=0, deltaY=delta_y)
