#!/usr/bin/env python3
"""Scan-cache benchmark: the cost of saving a scan, and a restore against a fresh rescan.

Generates the scan benchmark's tree (bench/scan, about 500,000 entries), then drives one
sorvane-invoke session: a warm-up scan, then for each run a rescan without `remember`, a rescan
with `remember` (which writes the cache file) and a `restore` of that root. Each figure is the
median time from sending the request to its answer line.

    bench/cache/bench.py [--build build] [--entries 500000] [--runs 5] [--tree PATH] [--keep]

Targets: saving adds at most 10 % to a warm scan; restore takes at most 0.3 of a warm rescan.
"""
import argparse
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def scan_tree_generator():
    found = importlib.util.spec_from_file_location("scan_bench", os.path.join(TOP, "bench", "scan", "bench.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.generate


class Session:
    """One sorvane-invoke process; request() answers (seconds, answer line)."""

    def __init__(self, invoke, home):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
        self.proc = subprocess.Popen([invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env,
                                     bufsize=1)
        self.next_id = 0

    def send(self, line):
        self.proc.stdin.write(json.dumps(line) + "\n")
        self.proc.stdin.flush()

    def request(self, cmd, args):
        self.next_id += 1
        start = time.perf_counter()
        self.send({"id": self.next_id, "cmd": cmd, "args": args})
        for text in self.proc.stdout:
            line = json.loads(text)
            if line.get("id") == self.next_id:
                wall = time.perf_counter() - start
                if "ok" not in line:
                    raise RuntimeError(f"{cmd} answered {line}")
                return wall, line["ok"]
        raise RuntimeError("the harness ended early")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def scan_args(remember, refresh):
    return {"quick": False, "disk": False, "volume": None, "remember": remember, "refresh": refresh}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--entries", type=int, default=500_000)
    ap.add_argument("--folders", type=int, default=1_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tree", help="an existing tree to scan instead of a generated one")
    ap.add_argument("--keep", action="store_true", help="keep the generated tree")
    args = ap.parse_args()

    invoke = os.path.join(args.build, "bin", "sorvane-invoke")
    work = tempfile.mkdtemp(prefix="sorvane-bench-cache-")
    root = args.tree
    try:
        if root is None:
            root = os.path.join(work, "tree")
            os.mkdir(root)
            t0 = time.perf_counter()
            made = scan_tree_generator()(root, args.entries, args.folders)
            print(f"tree: {made} entries under {root} ({time.perf_counter() - t0:.1f} s)")
        session = Session(invoke, work)
        session.send({"picks": [root]})
        _, first = session.request("scan", scan_args(False, False))  # warm-up: the page cache is full after it
        canonical = first["root"]
        plain, remember, restore = [], [], []
        for _ in range(args.runs):
            plain.append(session.request("scan", scan_args(False, True))[0])
            wall, result = session.request("scan", scan_args(True, True))
            if not result["saved"]:
                raise RuntimeError("the remembered scan was not saved")
            remember.append(wall)
            wall, result = session.request("restore", {"root": canonical})
            if not result or not result["cached"] or result["count"] != first["count"]:
                raise RuntimeError("restore did not answer the saved scan")
            restore.append(wall)
        session.close()
        cache = os.path.join(work, "data", "com.keldrith.sorvaneai")
        size = sum(os.path.getsize(os.path.join(cache, n)) for n in os.listdir(cache) if n.startswith("scan-v2-"))
        p, r, s = statistics.median(plain), statistics.median(remember), statistics.median(restore)
        print(f"items: {first['count']}, cache file {size / 1048576:.1f} MiB")
        print(f"{'step':20} {'median s':>9} {'min s':>7} {'max s':>7}")
        for name, walls in (("scan (warm)", plain), ("scan with remember", remember), ("restore", restore)):
            print(f"{name:20} {statistics.median(walls):9.3f} {min(walls):7.3f} {max(walls):7.3f}")
        print(f"saving adds {100 * (r - p) / p:.1f} % to a warm scan (target <= 10 %)")
        print(f"restore takes {s / p:.2f} x a warm rescan (target <= 0.30)")
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
