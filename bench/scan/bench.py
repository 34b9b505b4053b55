#!/usr/bin/env python3
"""Storage-walk benchmark: the storage report and the scan command against du, ncdu, gdu and a
bare parallel walker, on real trees and generated ones, unpinned and pinned to a few CPUs.

Trees: /usr, /usr/share and the project's frontend/node_modules (real trees: many small folders,
a few very large ones), and generated trees of 100,000, 500,000 and 2,000,000 entries (one folder
per 500 entries, mixed file sizes including empty files, a few links) made in a temporary folder.
Each tree is walked once to warm the cache; then, for each CPU set (all CPUs, and pinned with
`taskset` to the first 1, 4 and 8), every tool runs once per round, round after round, so that a
change in the machine's load (it is shared) falls on all of them alike. The figure of a tool is
its minimum wall time over the rounds, with its largest peak RSS; the 1-minute load average is
printed before and after each set.

Tools: `du -s`, `ncdu -0 -x -o /dev/null`, `gdu -n -p`, the storage report (`sorvane
--storage-report`), the scan command (through sorvane-invoke, timed from the request to its
answer), and the floor: bench/scan/bare_walk.cpp with as many threads as CPUs (8 unpinned).
With `--before DIR` the report and the scan of another build (bin/ under DIR) run beside them.

Targets, checked on every line: the report ahead of gdu and of du, within 2x the bare walker
plus 10 ms, its peak RSS at most a third of gdu's, and the scan within 1.1x the report.

    bench/scan/bench.py [--build build] [--before DIR] [--trees /usr,/usr/share,node_modules]
                        [--entries 100000,500000,2000000] [--cpus all,1,4,8] [--runs 5]

Needs /usr/bin/time, taskset, ncdu and gdu (scripts/install-deps.sh --bench).
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXTENSIONS = ["txt", "jpg", "png", "mp4", "mp3", "pdf", "zip", "json", "c", "rs", "bin", "dat", "heic", "docx", ""]


def generate(root, entries, folders, seed=1):
    """Writes the tree; answers the number of entries made (folders, files and links)."""
    rng = random.Random(seed)
    dirs = [root]
    for i in range(folders - 1):
        parent = dirs[rng.randrange(len(dirs))] if len(dirs) < 8 or rng.random() < 0.7 else dirs[-1]
        path = os.path.join(parent, f"folder{i:04d}")
        os.mkdir(path)
        dirs.append(path)
    made = folders
    files_per_dir = (entries - folders) // folders + 1
    block = b"x" * 65536
    for d_index, d in enumerate(dirs):
        for f in range(files_per_dir):
            ext = EXTENSIONS[(d_index + f) % len(EXTENSIONS)]
            name = os.path.join(d, f"file{f:04d}" + ("." + ext if ext else ""))
            roll = rng.random()
            fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            if roll < 0.1:
                pass  # empty file
            elif roll < 0.995:
                os.write(fd, block[: rng.randrange(1, 8192)])
            else:
                os.ftruncate(fd, rng.randrange(1 << 20, 1 << 32))  # a few large (sparse) files
            os.close(fd)
            made += 1
    for i in range(20):
        target = dirs[rng.randrange(len(dirs))]
        os.symlink(target if i % 2 else os.path.join(target, "file0000.txt"), os.path.join(root, f"link{i}"))
        made += 1
    return made


def timed(argv, stdin_text=None, env=None, out_path=None):
    """Runs argv under /usr/bin/time; answers (wall seconds, peak RSS in KiB, stdout text)."""
    rss_file = tempfile.NamedTemporaryFile(delete=False)
    rss_file.close()
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + argv, input=stdin_text,
                          stdout=subprocess.PIPE if out_path is None else open(out_path, "w"),
                          stderr=subprocess.DEVNULL, text=True, env=env)
    wall = time.perf_counter() - start
    with open(rss_file.name) as f:
        rss = int(f.read().strip().splitlines()[-1])
    os.unlink(rss_file.name)
    if proc.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited {proc.returncode}")
    return wall, rss, proc.stdout


def harness_scan(invoke, root, home):
    """The scan command through sorvane-invoke (`invoke`: its command line), timed from the
    request to its answer (the harness's start and exit are left out); the peak RSS is the whole
    process's."""
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    request = {"id": 1, "cmd": "scan", "args": {"quick": False, "disk": False, "remember": False, "refresh": False}}

    def run():
        rss_file = tempfile.NamedTemporaryFile(delete=False)
        rss_file.close()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + invoke, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        proc.stdin.write(json.dumps({"picks": [root]}) + "\n")
        # A first answer shows the harness is past its start-up before the clock starts.
        proc.stdin.write(json.dumps({"id": 0, "cmd": "fixed_drives"}) + "\n")
        proc.stdin.flush()
        for line in proc.stdout:
            if '"id":0' in line.replace(" ", ""):
                break
        start = time.perf_counter()
        proc.stdin.write(json.dumps(request) + "\n")
        proc.stdin.flush()
        answer = None
        for line in proc.stdout:
            if '"id":1' in line.replace(" ", ""):
                wall = time.perf_counter() - start  # the answer is in; reading it is the harness's
                answer = json.loads(line)
                break
        proc.stdin.close()
        proc.stdout.read()
        proc.wait()
        with open(rss_file.name) as f:
            rss = int(f.read().strip().splitlines()[-1])
        os.unlink(rss_file.name)
        if not answer or "ok" not in answer:
            raise RuntimeError(f"scan answered {answer}")
        return wall, rss, ""

    return run


def measure(tools, runs):
    """Runs every tool once per round, round after round; answers {name: (min wall s, max RSS KiB)}."""
    for _, run in tools:
        run()  # warm-up
    walls = {name: [] for name, _ in tools}
    rsss = {name: [] for name, _ in tools}
    for _ in range(runs):
        for name, run in tools:
            wall, rss, _ = run()
            walls[name].append(wall)
            rsss[name].append(rss)
    return {name: (min(walls[name]), max(rsss[name])) for name, _ in tools}


def pinned(argv, cpus):
    return argv if cpus == "all" else ["taskset", "-c", f"0-{int(cpus) - 1}"] + argv


def tools_for(root, cpus, build, before, work):
    sorvane = os.path.join(build, "bin", "sorvane")
    bare = os.path.join(build, "bin", "sorvane-bare-walk")
    threads = "8" if cpus == "all" else cpus
    tools = [
        ("du", lambda: timed(pinned(["du", "-s", root], cpus))),
        ("ncdu", lambda: timed(pinned(["ncdu", "-0", "-x", "-o", "/dev/null", root], cpus))),
        ("gdu", lambda: timed(pinned(["gdu", "-n", "-p", root], cpus), out_path=os.devnull)),
        ("bare", lambda: timed(pinned([bare, root, threads], cpus))),
        ("report", lambda: timed(pinned([sorvane, "--storage-report", root], cpus), out_path=os.devnull)),
        ("scan", harness_scan(pinned([os.path.join(build, "bin", "sorvane-invoke")], cpus), root,
                              os.path.join(work, "home"))),
    ]
    if before:
        old = os.path.join(before, "bin", "sorvane")
        tools.append(("report before", lambda: timed(pinned([old, "--storage-report", root], cpus),
                                                     out_path=os.devnull)))
        tools.append(("scan before", harness_scan(pinned([os.path.join(before, "bin", "sorvane-invoke")], cpus),
                                                  root, os.path.join(work, "home-before"))))
    return tools


COLUMNS = ["du", "ncdu", "gdu", "bare", "report", "scan", "report before", "scan before"]


def verdicts(r):
    report, rss = r["report"]
    floor = 2 * r["bare"][0] + 0.010
    checks = [("< gdu", report < r["gdu"][0]), ("< du", report < r["du"][0]), ("<= 2 bare + 10 ms", report <= floor),
              ("RSS <= gdu/3", rss * 3 <= r["gdu"][1]), ("scan <= 1.1 report", r["scan"][0] <= 1.1 * report)]
    return " ".join(("" if ok else "NOT ") + name for name, ok in checks)


def print_header(tools):
    names = [c for c in COLUMNS if c in dict(tools)]
    print("| tree | CPUs | load | " + " | ".join(names) + " | report / gdu | report / floor | scan / report"
          " | RSS MiB: report / scan / gdu | targets |")
    print("|" + "---|" * (len(names) + 8))
    return names


def print_row(label, cpus, load, names, r):
    floor = 2 * r["bare"][0] + 0.010
    cells = [f"{r[n][0] * 1000:.0f} ms" for n in names]
    rss = f"{r['report'][1] / 1024:.0f} / {r['scan'][1] / 1024:.0f} / {r['gdu'][1] / 1024:.0f}"
    print(f"| {label} | {cpus} | {load} | " + " | ".join(cells) +
          f" | {r['report'][0] / r['gdu'][0]:.2f} | {r['report'][0] / floor:.2f} | {r['scan'][0] / r['report'][0]:.2f}"
          f" | {rss} | {verdicts(r)} |")
    sys.stdout.flush()


def bench_tree(root, label, args, first):
    work = tempfile.mkdtemp(prefix="sorvane-bench-scan-")
    try:
        timed(["du", "-s", root])  # warm the cache with one full pass
        names = None
        for cpus in args.cpus.split(","):
            tools = tools_for(root, cpus, args.build, args.before, work)
            if first and names is None:
                names = print_header(tools)
                first = False
            names = names or [c for c in COLUMNS if c in dict(tools)]
            before = os.getloadavg()[0]
            results = measure(tools, args.runs)
            print_row(label, cpus, f"{before:.1f}-{os.getloadavg()[0]:.1f}", names, results)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return first


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--before", help="a build folder of another version, measured beside this one")
    ap.add_argument("--trees", default="/usr,/usr/share," + os.path.join(TOP, "frontend", "node_modules"),
                    help="comma-separated existing folders (empty for none)")
    ap.add_argument("--entries", default="100000,500000,2000000", help="comma-separated generated tree sizes")
    ap.add_argument("--folders", type=int, help="folders of each generated tree (default: one per 500 entries)")
    ap.add_argument("--cpus", default="all,1,4,8", help="comma-separated CPU counts to pin to (all: unpinned)")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs /usr/bin/time: scripts/install-deps.sh --bench")
    print(f"{os.cpu_count()} cores; every figure is the minimum wall time of {args.runs} interleaved rounds, "
          "with the largest peak RSS; load is the 1-minute load average before-after the set")
    first = True
    for tree in [t for t in args.trees.split(",") if t]:
        first = bench_tree(os.path.abspath(tree), os.path.basename(tree.rstrip("/")) or tree, args, first)
    for entries in [int(n) for n in args.entries.split(",") if n]:
        folder = tempfile.mkdtemp(prefix="sorvane-bench-tree-")
        try:
            root = os.path.join(folder, "tree")
            os.mkdir(root)
            folders = args.folders or max(1, entries // 500)
            made = generate(root, entries, folders)
            first = bench_tree(root, f"{made // 1000}k generated", args, first)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
