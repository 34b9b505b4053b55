#!/usr/bin/env python3
"""The window's first content on a later start: the time from the process start to the first
frame that shows the restored scan's storage map, under Xvfb.

A private home holds what a later start finds: the agreement accepted and scans remembered (the
page's local storage, as the web view keeps it), and a saved scan of `--tree` (made with the scan
command through sorvane-invoke). Each round starts `sorvane` with no arguments and reads the
window from the X server every few milliseconds until it stops changing; the frame the window
settles on is the restored scan, and the first frame equal to it is when it was drawn. Printed
per round and as the best and median of `--rounds`, with the milestones on the way:

    window   the window is mapped
    paint    the first frame that is not blank (the page's first paint)
    sample   the first frame that shows a storage map (the built-in sample report, or already
             the restored scan)
    map      the first frame that shows the restored scan: its header (the root, the file count)
             as the window settles on it, and a map
    settled  the first frame whose map equals the one the window settles on (the map's segments
             fade to their shades for 0.18 s when they change)

and, for what the time goes to, the restore command alone (through sorvane-invoke) and the
start of a process that opens no window (`--storage-report` of an empty folder).

The window starts in a session with a D-Bus session bus of its own, as a desktop session has
one. Without a bus, GLib tries to start one through dbus-launch while the window starts (GTK's
file-transfer portal and the web context each ask for it); `--no-session-bus` measures that
bare X server start.

    bench/window/run.py [--build build] [--tree /usr/share] [--rounds 7] [--no-session-bus]

Needs Xvfb, xwd and dbus-daemon (scripts/install-deps.sh). Target: map within 0.6 s.
"""
import argparse
import hashlib
import json
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

TOP = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "tests" / "e2e"))
import webdriver  # noqa: E402  (the Xvfb display the window tests use)

AGREEMENT_KEY = "sorvane.eula.2026-12-15"
APP_FOLDER = "com.keldrith.sorvaneai"


class SessionBus:
    """A D-Bus session bus of its own, as a desktop session has, stopped with `stop`."""

    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait()


def environment(home, display, bus=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND", "DBUS_SESSION"))}
    if bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    env.update({"HOME": str(home), "XDG_DATA_HOME": str(home / "data"), "XDG_CACHE_HOME": str(home / "cache"),
                "XDG_CONFIG_HOME": str(home / "config"), "DISPLAY": display, "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"})
    return env


def seed_local_storage(home):
    """The page's local storage as the web view writes it: one SQLite table, values in UTF-16."""
    folder = home / "data" / APP_FOLDER / "webview" / "localstorage"
    folder.mkdir(parents=True, exist_ok=True)
    db = sqlite3.connect(folder / "sorvane_localhost_0.localstorage")
    db.execute("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
               "value BLOB NOT NULL ON CONFLICT FAIL)")
    for key, value in ((AGREEMENT_KEY, "yes"), ("remember", "yes")):
        db.execute("INSERT INTO ItemTable VALUES (?, ?)", (key, value.encode("utf-16-le")))
    db.commit()
    db.close()


def invoke(build, env, requests, picks=()):
    """Runs sorvane-invoke with `requests` (after a first answer shows it has started); answers
    {id: (answer, seconds from request to answer)}."""
    proc = subprocess.Popen([str(build / "bin" / "sorvane-invoke")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, env=env)
    for pick in picks:
        proc.stdin.write(json.dumps({"picks": [pick]}) + "\n")
    proc.stdin.write(json.dumps({"id": 0, "cmd": "fixed_drives"}) + "\n")
    proc.stdin.flush()
    answers = {}
    for line in proc.stdout:
        if json.loads(line).get("id") == 0:
            break
    for request in requests:
        start = time.perf_counter()
        proc.stdin.write(json.dumps(request) + "\n")
        proc.stdin.flush()
        for line in proc.stdout:
            answer = json.loads(line)
            if answer.get("id") == request["id"]:
                answers[request["id"]] = (answer, time.perf_counter() - start)
                break
    proc.stdin.close()
    proc.wait()
    return answers


def save_scan(build, env, tree):
    scan = {"id": 1, "cmd": "scan", "args": {"quick": False, "disk": False, "remember": True, "refresh": False}}
    answer, _ = invoke(build, env, [scan], picks=[str(tree)])[1]
    if not answer.get("ok", {}).get("saved"):
        raise SystemExit(f"the scan was not saved: {str(answer)[:300]}")
    return answer["ok"]["count"]


def window_id(display, title="Sorvane AI"):
    found = subprocess.run(["xwininfo", "-root", "-tree", "-display", display], capture_output=True, text=True).stdout
    for line in found.splitlines():
        if f'"{title}"' in line and "1280x840" in line:
            return line.split()[0]
    return None


# Parts of the window at its size of 1280x840 (x, y, width, height): the header, which names the
# report shown (the root, the file count), and the storage map with its legend.
HEADER_REGION = (340, 30, 700, 70)
MAP_REGION = (260, 210, 980, 540)


def region_bytes(pixels, line_bytes, step, region):
    x, y, w, h = region
    return b"".join(pixels[row * line_bytes + x * step:row * line_bytes + (x + w) * step] for row in range(y, y + h))


def colours(data, stride):
    sample = data[::stride]
    return len(set(sample[i:i + 3] for i in range(0, len(sample) - 3, 3)))


def frame(display, window):
    """What the window shows: digests of its header and of its map region, whether it is blank
    (one colour only), and whether the map region shows a map (many colours); None when it
    could not be read."""
    xwd = subprocess.run(["xwd", "-id", window, "-silent", "-display", display], capture_output=True).stdout
    if len(xwd) < 100:
        return None
    header = [int.from_bytes(xwd[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, bits, line_bytes, colour_map = header[0], header[11], header[12], header[19]
    pixels = xwd[header_size + 12 * colour_map:]
    step = bits // 8
    top = region_bytes(pixels, line_bytes, step, HEADER_REGION)
    chart = region_bytes(pixels, line_bytes, step, MAP_REGION)
    return {"header": hashlib.sha1(top).hexdigest(), "map": hashlib.sha1(chart).hexdigest(),
            "blank": colours(pixels, 4093) <= 2, "map_like": colours(chart, 4091) > 24}


def one_round(app, env, display, settle=1.5):
    """Starts the window and reads it until its map region has not changed for `settle` seconds;
    answers the milestones in seconds from the start."""
    start = time.perf_counter()
    proc = subprocess.Popen([str(app)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    marks, frames = {}, []
    window, last_change = None, 0.0
    try:
        while time.perf_counter() - start < 20:
            now = time.perf_counter() - start
            if window is None:
                window = window_id(display)
                if window is None:
                    time.sleep(0.003)
                    continue
                marks["window"] = now
            seen = frame(display, window)
            if seen is None:
                continue
            if not frames or frames[-1][1]["map"] != seen["map"]:
                last_change = now
            frames.append((now, seen))
            if not seen["blank"]:
                marks.setdefault("paint", now)
            if seen["map_like"]:
                marks.setdefault("sample", now)
            if now - last_change > settle:
                break
        final = frames[-1][1]
        # The restored report's header comes in the same frame as its map; the map's segments may
        # still fade to their final shades for a moment after.
        marks["map"] = next(t for t, f in frames if f["header"] == final["header"] and f["map_like"])
        marks["settled"] = next(t for t, f in frames if f["map"] == final["map"])
        return marks
    finally:
        proc.terminate()
        proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(TOP / "build"))
    ap.add_argument("--app", help="the sorvane binary (default: the build's)")
    ap.add_argument("--tree", default="/usr/share")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--no-session-bus", action="store_true", help="start without a D-Bus session bus")
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    app = pathlib.Path(args.app or build / "bin" / "sorvane").resolve()
    home = pathlib.Path(tempfile.mkdtemp(prefix="sorvane-bench-window-"))
    display = webdriver.Display()
    bus = None if args.no_session_bus else SessionBus()
    try:
        env = environment(home, display.name, bus)
        count = save_scan(build, env, pathlib.Path(args.tree).resolve())
        seed_local_storage(home)
        print(f"saved scan of {args.tree}: {count} files; {'no session bus' if bus is None else 'a session bus'}; "
              f"load average {os.getloadavg()[0]:.1f}")
        one_round(app, env, display.name)  # warm-up: the web view's caches, the page's files
        rounds = []
        for _ in range(args.rounds):
            marks = one_round(app, env, display.name)
            rounds.append(marks)
            print("  " + "  ".join(f"{k} {v * 1000:6.0f} ms" for k, v in marks.items()))
        print(f"load average {os.getloadavg()[0]:.1f}")
        for key in ("window", "paint", "sample", "map", "settled"):
            values = [r[key] for r in rounds if key in r]
            if values:
                print(f"{key:7} best {min(values) * 1000:6.0f} ms  median {statistics.median(values) * 1000:6.0f} ms")
        restore = invoke(build, env, [{"id": 1, "cmd": "restore", "args": {"root": None}}])[1]
        print(f"restore command alone: {restore[1] * 1000:.0f} ms")
        with tempfile.TemporaryDirectory() as empty:
            starts = []
            for _ in range(10):
                t = time.perf_counter()
                subprocess.run([str(app), "--storage-report", empty], capture_output=True, env=env)
                starts.append(time.perf_counter() - t)
        print(f"a start without a window (--storage-report of an empty folder): {min(starts) * 1000:.1f} ms")
    finally:
        if bus:
            bus.stop()
        display.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
