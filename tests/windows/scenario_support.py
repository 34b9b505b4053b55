"""What the Windows scenarios share: the checks and their failures, the Wine prefix and its
paths, an interactive sorvane-invoke client, fixture files and pictures."""
import json
import os
import queue
import struct
import subprocess
import threading
import time
import zlib

FAILURES = []
SKIPPED = []


def check(what, got, expected):
    if got != expected:
        FAILURES.append(f"{what}:\n  got      {got!r}\n  expected {expected!r}")


def skip(why):
    SKIPPED.append(why)


def run(wine, exe, args=(), stdin="", env=None):
    done = subprocess.run([wine, exe, *args], input=stdin.encode(), capture_output=True, timeout=300,
                          env={**os.environ, **(env or {})})
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


class Prefix:
    """The Wine prefix of the build, its user's folders, and the fixture folder of this run."""

    def __init__(self, wine, bin_dir, tests_dir, prefix, run_name):
        self.wine, self.bin, self.tests = wine, bin_dir, tests_dir
        self.drive_c = os.path.join(prefix, "drive_c")
        self.prefix = prefix
        users = [u for u in glob_users(self.drive_c) if u != "Public"]
        self.user = users[0] if users else "root"
        self.profile = os.path.join(self.drive_c, "users", self.user)
        self.local_data = os.path.join(self.profile, "AppData", "Local", "com.keldrith.sorvaneai")
        self.base = os.path.join(self.drive_c, "sorvane-scenarios", run_name)

    def tree(self, name):
        path = os.path.join(self.base, name)
        os.makedirs(path, exist_ok=True)
        return path

    def win(self, path):
        """The Windows path of a file under drive_c."""
        rel = os.path.relpath(path, self.drive_c)
        return "C:\\" + rel.replace("/", "\\") if rel != "." else "C:\\"

    def canonical(self, path):
        return "\\\\?\\" + self.win(path)

    def tool(self, *args):
        """sorvane-fixture, for what only the system can do to a file."""
        code, out, err = run(self.wine, os.path.join(self.tests, "sorvane-fixture.exe"), args)
        if code != 0:
            FAILURES.append(f"sorvane-fixture {' '.join(args)}: {err.strip()}")
        return out.strip()


def glob_users(drive_c):
    folder = os.path.join(drive_c, "users")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def z_path(path):
    """A Linux path as Windows programs under Wine name it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def put(path, data=b"", size=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
        if size is not None:
            out.truncate(size)
    return path


def png(width, height):
    """A plain RGB PNG of one colour."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\xc8\x1e\x1e" * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def png_size(data):
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    return struct.unpack(">II", data[16:24])


def wait_for_file(path, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.2)
    return False


class Invoke:
    """One sorvane-invoke.exe under Wine, asked one request at a time, so that a scenario can
    change the disk between two requests."""

    def __init__(self, prefix, env=None):
        self.proc = subprocess.Popen([prefix.wine, os.path.join(prefix.bin, "sorvane-invoke.exe")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env={**os.environ, **(env or {})})
        self.lines = queue.Queue()
        self.events = []
        self.answers = {}
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            try:
                self.lines.put(json.loads(raw))
            except ValueError:
                self.lines.put({"unreadable": raw.decode("utf-8", "replace")})
        self.lines.put(None)

    def send(self, line):
        self.proc.stdin.write((json.dumps(line) + "\n").encode())
        self.proc.stdin.flush()

    def start(self, cmd, args=None, picks=None):
        if picks is not None:
            self.send({"picks": picks})
        self.next_id += 1
        self.send({"id": self.next_id, "cmd": cmd, "args": {} if args is None else args})
        return self.next_id

    def wait(self, request, timeout=120):
        deadline = time.monotonic() + timeout
        while request not in self.answers:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                return {"err": f"no answer to request {request} in {timeout} s"}
            if line is None:
                return {"err": f"the harness ended before answering request {request}"}
            if "id" in line and ("ok" in line or "err" in line):
                self.answers[line["id"]] = line
            else:
                self.events.append(line)
        return self.answers.pop(request)

    def call(self, cmd, args=None, picks=None, timeout=120):
        return self.wait(self.start(cmd, args, picks), timeout)

    def ok(self, what, cmd, args=None, picks=None):
        """The answer of a request that must succeed; a failure is recorded and gives None."""
        answer = self.call(cmd, args, picks)
        if "ok" not in answer:
            FAILURES.append(f"{what}: {cmd} answered {answer!r}")
            return None
        return answer["ok"]

    def err(self, cmd, args=None, picks=None):
        return self.call(cmd, args, picks).get("err")

    def close(self, timeout=120):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None
