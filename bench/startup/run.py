#!/usr/bin/env python3
"""Start-up of a run without a window: `sorvane --storage-report` of an empty folder against
`du -s` of the same folder. Each runs `--rounds` times; the best and median wall times and the
largest peak RSS (from /usr/bin/time) are printed, with the load average before and after.

    bench/startup/run.py [--build build] [--rounds 50]

Target: the report under 15 ms and 10 MiB.
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile
import time


def measure(cmd, rounds):
    walls, peaks = [], []
    for _ in range(rounds):
        start = time.perf_counter()
        out = subprocess.run(["/usr/bin/time", "-f", "PEAK %M"] + cmd, capture_output=True, text=True)
        walls.append(time.perf_counter() - start)
        if out.returncode != 0:
            raise SystemExit(f"{cmd[0]} failed: {out.stderr}")
        peaks.append(int(re.search(r"PEAK (\d+)", out.stderr).group(1)))
    return min(walls), statistics.median(walls), max(peaks)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--rounds", type=int, default=50)
    a = ap.parse_args()
    print(f"load average {os.getloadavg()}")
    with tempfile.TemporaryDirectory(prefix="sorvane-bench-start-") as empty:
        for name, cmd in (("sorvane --storage-report", [os.path.join(a.build, "bin", "sorvane"), "--storage-report", empty]),
                          ("du -s", ["du", "-s", empty])):
            best, median, peak = measure(cmd, a.rounds)
            print(f"{name:26} best {best * 1000:6.1f} ms  median {median * 1000:6.1f} ms  peak RSS {peak / 1024:5.1f} MiB")
    print(f"load average {os.getloadavg()}")


if __name__ == "__main__":
    main()
