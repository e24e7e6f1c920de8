#!/usr/bin/env python3
"""A stand-in for the desktop portal's file chooser on a private session bus, for the tests.

    fake_portal.py ANSWERS LOG

Owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.FileChooser's OpenFile and
SaveFile. Each call appends one JSON line to LOG (method, parent window, title, options) and answers
with the first entry of ANSWERS (a JSON list, read afresh at each call and written back without that
entry): a URI is chosen, null cancels; with no entry left the call is cancelled. An entry may also be
{"uri": URI or null, "delay": seconds}: the chooser stays open that long before it answers, as a user
takes their time, or {"uri": URI or null, "until": path}: it stays open until that file exists (and
removes it once it answered), for a test that must act while the chooser is surely open. Prints "ready" once the name is owned.

As a module, `private_bus()` starts a bus of its own and `start(address, answers, log)` the portal on
it, for the end-to-end tests.
"""
import json
import os
import subprocess
import sys
import time

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.FileChooser"


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    import dbus
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.UInt16)):
        return int(value)
    return value


def serve(answers_path, log_path):
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Request(dbus.service.Object):
        @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
        def Response(self, response, results):
            pass

    def next_answer():
        try:
            with open(answers_path) as f:
                answers = json.load(f)
        except (OSError, ValueError):
            answers = []
        if not answers:
            return None
        first, rest = answers[0], answers[1:]
        with open(answers_path, "w") as f:
            json.dump(rest, f)
        return first

    class Chooser(dbus.service.Object):
        def _call(self, method, parent, title, options, sender):
            token = str(options.get("handle_token", "t"))
            path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
            with open(log_path, "a") as f:
                f.write(json.dumps({"method": method, "parent": str(parent), "title": str(title),
                                    "options": plain(options)}) + "\n")
            uri = next_answer()
            delay_ms = 50
            until = None
            if isinstance(uri, dict):
                delay_ms = max(50, int(float(uri.get("delay", 0)) * 1000))
                until = uri.get("until")
                uri = uri.get("uri")
            request = Request(bus, path)

            def answer():
                if uri is None:
                    request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
                else:
                    request.Response(dbus.UInt32(0), dbus.Dictionary(
                        {"uris": dbus.Array([uri], signature="s")}, signature="sv"))
                request.remove_from_connection()
                return False

            def answer_when_released():
                if not os.path.exists(until):
                    return True  # asked again in 50 ms
                answer()
                os.remove(until)  # tells the test that the answer is sent
                return False

            GLib.timeout_add(delay_ms, answer_when_released if until else answer)
            return dbus.ObjectPath(path)

        @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
        def OpenFile(self, parent, title, options, sender=None):
            return self._call("OpenFile", parent, title, options, sender)

        @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
        def SaveFile(self, parent, title, options, sender=None):
            return self._call("SaveFile", parent, title, options, sender)

    name = dbus.service.BusName(BUS_NAME, bus)  # noqa: F841 (held for the portal's lifetime)
    Chooser(bus, OBJECT)
    print("ready", flush=True)
    GLib.MainLoop().run()


def private_bus():
    """Starts a session bus of its own: (process, address)."""
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.terminate()
        raise RuntimeError("dbus-daemon gave no address")
    return proc, address


def start(address, answers, log):
    """Starts the portal on the bus at `address`; returns once it owns its name."""
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), answers, log], env=env,
                            stdout=subprocess.PIPE, text=True)
    deadline = time.time() + 20
    line = proc.stdout.readline()
    if line.strip() != "ready" or time.time() > deadline:
        proc.terminate()
        raise RuntimeError("the fake portal did not start")
    return proc


def uri(path):
    """A local path as the file URI a chooser answers with."""
    import urllib.parse
    return "file://" + urllib.parse.quote(os.path.abspath(path))


class Chooser:
    """A bus and the portal on it, answering from a list kept in folder `tmp`:

        chooser = Chooser(tmp); chooser.answer(uri(path)); ... chooser.calls(); chooser.stop()
    """

    def __init__(self, tmp):
        import json
        self.answers = os.path.join(tmp, "answers.json")
        self.log = os.path.join(tmp, "portal.jsonl")
        self.release_path = os.path.join(tmp, "portal-release")
        with open(self.answers, "w") as f:
            json.dump([], f)
        self.bus, self.address = private_bus()
        try:
            self.portal = start(self.address, self.answers, self.log)
        except Exception:
            self.bus.terminate()
            self.bus.wait(timeout=10)
            raise

    def answer(self, *uris):
        import json
        with open(self.answers, "w") as f:
            json.dump(list(uris), f)

    def held(self, uri_or_none):
        """The next call's answer, given only once `release()` is called."""
        self.answer({"uri": uri_or_none, "until": self.release_path})

    def release(self, timeout=20):
        """Lets the held call answer; returns once the answer is sent."""
        open(self.release_path, "w").close()
        deadline = time.time() + timeout
        while os.path.exists(self.release_path):
            if time.time() > deadline:
                raise RuntimeError("the fake portal did not answer")
            time.sleep(0.05)

    def calls(self):
        import json
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def stop(self):
        for p in (self.portal, self.bus):
            p.terminate()
            p.wait(timeout=10)


if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2])
