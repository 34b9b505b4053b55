"""A small WebDriver client and the services the window tests need, all on this machine:
an Xvfb display and WebKitWebDriver on loopback. Python standard library only."""
import contextlib
import fcntl
import json
import os
import pathlib
import re
import shutil
import socket
import sqlite3
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zlib


ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def _xpath_text(text):
    """`text` as an XPath string literal, whichever quotes it holds."""
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


class WebDriverError(Exception):
    def __init__(self, status, value):
        super().__init__(f"{status}: {value.get('error')}: {value.get('message')}")
        self.error = value.get("error")
        self.message = value.get("message", "")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


XVFB_START_LOCK = "/tmp/sorvane-xvfb-start.lock"


class Display:
    """An Xvfb server on a display number of its own choosing, reachable only locally. Two servers
    starting at once can race for one number, and the loser may report it before dying, so a
    server counts only once it still runs and its socket answers."""

    def __init__(self):
        # Servers of this project start one at a time (a lock shared with the C++ tests), so two
        # never pick the same free display number.
        with open(XVFB_START_LOCK, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for _ in range(5):
                self.process, number = self._start()
                if number:
                    self.name = f":{number}"
                    return
        raise RuntimeError("Xvfb did not start")

    @staticmethod
    def _start():
        read, write = os.pipe()
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        time.sleep(0.2)
        if number and process.poll() is None:
            with socket.socket(socket.AF_UNIX) as s:
                try:
                    s.connect(f"/tmp/.X11-unix/X{number}")
                    return process, number
                except OSError:
                    pass
        process.kill()
        process.wait()
        return None, None

    def capture(self, path, rect=None):
        """Saves what the display shows (cut to `rect`, {x, y, width, height}) as a PNG. The
        view's own snapshot needs compositing, which renders blank here, so the X server is asked."""
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.name], check=True,
                             capture_output=True).stdout
        pathlib.Path(path).write_bytes(_xwd_to_png(xwd, rect))

    def top_windows(self):
        """The named top-level windows as {title: (width, height, id)}, read from the X server."""
        tree = subprocess.run(["xwininfo", "-root", "-children", "-display", self.name], check=True,
                              capture_output=True, text=True).stdout
        found = re.findall(r'^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]', tree, re.MULTILINE)
        return {title: (int(w), int(h), wid) for wid, title, w, h in found if int(w) > 10}

    def icon_sizes(self, window_id):
        """The sizes of the icon images that the window offers the window manager."""
        icon = subprocess.run(["xprop", "-display", self.name, "-id", window_id, "_NET_WM_ICON"],
                              check=True, capture_output=True, text=True).stdout
        return [int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon) if w == h]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def _xwd_to_png(xwd, rect):
    header = struct.unpack(">25I", xwd[:100])
    header_size, width, height, byte_order, bits, line_bytes, colors = (
        header[0], header[4], header[5], header[7], header[11], header[12], header[19])
    masks = header[14:17]
    if bits not in (24, 32):
        raise ValueError(f"{bits} bits per pixel")
    step, order = bits // 8, "little" if byte_order == 0 else "big"
    data = xwd[header_size + 12 * colors:]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    x0, y0 = (rect["x"], rect["y"]) if rect else (0, 0)
    w, h = (min(rect["width"], width - x0), min(rect["height"], height - y0)) if rect else (width, height)
    rows = bytearray()
    for y in range(y0, y0 + h):
        rows.append(0)
        line = data[y * line_bytes:(y + 1) * line_bytes]
        for x in range(x0, x0 + w):
            p = int.from_bytes(line[x * step:(x + 1) * step], order)
            rows += bytes((p & m) >> s for m, s in zip(masks, shifts))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


class Driver:
    """WebKitWebDriver on loopback; the application it starts inherits `env`."""

    def __init__(self, env, log_path):
        self.port = _free_port()
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=local"],
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.url = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                self.request("GET", "/status")
                return
            except (OSError, WebDriverError):
                time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not answer")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            value = json.loads(e.read() or b"{}").get("value", {})
            raise WebDriverError(e.code, value) from None

    def session(self, binary, args=()):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(binary), "args": list(args)}}}}
        value = self.request("POST", "/session", caps, timeout=120)
        return Session(self, value["sessionId"])

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


class Session:
    def __init__(self, driver, session_id):
        self.driver = driver
        self.id = session_id

    def call(self, method, path, body=None, timeout=60):
        return self.driver.request(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, cmd, args=None):
        """Runs `invoke` in the page; answers {"ok": answer} or {"err": text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__SORVANE__.invoke(arguments[0], arguments[1] ?? undefined)"
            ".then(ok => done({ok}), err => done({err: String(err)}));", cmd, args)

    def find(self, css, using="css selector"):
        """The first element matching `css` (or an XPath with using="xpath"), or None."""
        found = self.find_all(css, using)
        return found[0] if found else None

    def find_all(self, css, using="css selector"):
        return [e[ELEMENT] for e in self.call("POST", "/elements", {"using": using, "value": css})]

    def button(self, text, within="//"):
        """The first button whose text, spaces trimmed, is `text`; None when there is none."""
        return self.find(f"{within}button[normalize-space(.)={_xpath_text(text)}]", "xpath")

    def click(self, element):
        """A real pointer click on the element's centre, as a user's would be."""
        return self.call("POST", f"/element/{element}/click", {})

    def send_keys(self, element, text):
        """Types `text` into the element; for a file input, `text` is the path of the file to choose."""
        return self.call("POST", f"/element/{element}/value", {"text": text})

    def scroll_into_view(self, element):
        """Scrolls the element to the middle of the view, clear of anything that sticks to its top."""
        self.execute("arguments[0].scrollIntoView({block: 'center'});", {ELEMENT: element})

    def click_at(self, x, y):
        """A pointer click at viewport coordinates (x, y)."""
        pointer = {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": "viewport", "x": int(x), "y": int(y), "duration": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}
        self.call("POST", "/actions", {"actions": [pointer]})
        self.call("DELETE", "/actions")

    def keys(self, *keys):
        """Presses and releases each key in turn at whatever has the focus, as a keyboard would
        (WebDriver's codes: Enter "\ue007", Escape "\ue00c", Tab "\ue004")."""
        actions = [a for key in keys for a in ({"type": "keyDown", "value": key}, {"type": "keyUp", "value": key})]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")

    def text(self, element):
        return self.call("GET", f"/element/{element}/text")

    def replace_text(self, element, text):
        """Selects a text field's whole content and types `text` over it, key by key, as a user
        would, so the page sees every edit as input (Backspace when `text` is empty)."""
        self.execute("arguments[0].focus(); arguments[0].select();", {ELEMENT: element})
        self.call("POST", f"/element/{element}/value", {"text": text or "\ue003"})

    def wait_for(self, script, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.1)

    @property
    def title(self):
        return self.call("GET", "/title")

    @property
    def url(self):
        return self.call("GET", "/url")

    def window_rect(self):
        return self.call("GET", "/window/rect")

    def close_window(self):
        return self.call("DELETE", "/window")

    def delete(self):
        try:
            self.driver.request("DELETE", f"/session/{self.id}")
        except (OSError, WebDriverError):
            pass


class Workplace:
    """A private home for the application (its local data folder among it), a display and a
    driver; stop() ends them and removes the home."""

    def __init__(self, artifacts, display=None, extra_env=None):
        """`display`, when given, is shared and stays running after stop(); `extra_env` adds to or
        replaces the application's environment."""
        self.artifacts = pathlib.Path(artifacts)
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.home = pathlib.Path(tempfile.mkdtemp(prefix="sorvane-e2e-"))
        self.own_display = display is None
        self.display = display or Display()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND"))}
        env.update({
            "DISPLAY": self.display.name,
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / "data"),
            "XDG_CACHE_HOME": str(self.home / "cache"),
            "XDG_CONFIG_HOME": str(self.home / "config"),
            # Without a GPU the composited view stays blank under Xvfb.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            # Test builds answer their pickers from this file, one JSON line per dialog.
            "SORVANE_TEST_PICKS": str(self.home / "picks"),
        })
        env.update(extra_env or {})
        self.env = env
        self.driver = Driver(env, self.artifacts / "webdriver.log")

    def queue_picks(self, *picks):
        with open(self.home / "picks", "a") as f:
            for pick in picks:
                f.write(json.dumps(pick) + "\n")

    @property
    def data_folder(self):
        return self.home / "data" / "com.keldrith.sorvaneai"

    def stored_item(self, key):
        """The page's local-storage value of `key` as the web view has written it to disk (it
        writes a moment after the page sets it), or None."""
        store = self.data_folder / "webview" / "localstorage" / "sorvane_localhost_0.localstorage"
        if not store.exists():
            return None
        try:
            with contextlib.closing(sqlite3.connect(f"file:{store}?mode=ro", uri=True)) as db:
                row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
        except sqlite3.Error:
            return None
        return None if row is None else bytes(row[0]).decode("utf-16-le")

    def stop(self):
        self.driver.stop()
        if self.own_display:
            self.display.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def test_arguments(argv):
    """The window tests' own arguments (--app, --artifacts) and the rest, for unittest. The
    artefacts folder is created."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts", required=True)
    args, rest = parser.parse_known_args(argv[1:])
    artifacts = pathlib.Path(args.artifacts).resolve()
    artifacts.mkdir(parents=True, exist_ok=True)
    return pathlib.Path(args.app).resolve(), artifacts, [argv[0]] + rest
