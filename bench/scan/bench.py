#!/usr/bin/env python3
"""Storage-walk benchmark: the storage report and the scan command against du, ncdu and gdu.

Generates a tree of each size asked for (by default 100,000, 500,000 and 2,000,000 entries, one
folder per 500 entries, mixed file sizes including empty files, a few links) in a temporary
folder, warms the cache, then times every tool on the same tree in one run and prints each as a
ratio to `du -s`, with its peak RSS and the load average of the machine while it ran.

    bench/scan/bench.py [--build build] [--entries 100000,500000,2000000] [--runs 5] [--keep]

Needs /usr/bin/time; ncdu and gdu are measured when installed (scripts/install-deps.sh --bench).
"""
import argparse
import json
import os
import random
import shutil
import statistics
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
    """The scan command through sorvane-invoke, timed from the request to its answer (the
    harness's start and exit are left out); the peak RSS is the whole process's."""
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    request = {"id": 1, "cmd": "scan", "args": {"quick": False, "disk": False, "remember": False, "refresh": False}}

    def run():
        rss_file = tempfile.NamedTemporaryFile(delete=False)
        rss_file.close()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file.name, invoke], stdin=subprocess.PIPE,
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
                answer = json.loads(line)
                break
        wall = time.perf_counter() - start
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
    """Runs every tool once per round, round after round, so that a change in the machine's load
    falls on all of them alike; answers (name, median wall seconds, peak RSS KiB) per tool."""
    for _, run in tools:
        run()  # warm-up
    walls = {name: [] for name, _ in tools}
    rsss = {name: [] for name, _ in tools}
    for _ in range(runs):
        for name, run in tools:
            wall, rss, _ = run()
            walls[name].append(wall)
            rsss[name].append(rss)
    return [(name, statistics.median(walls[name]), max(rsss[name])) for name, _ in tools]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--entries", default="100000,500000,2000000", help="comma-separated tree sizes")
    ap.add_argument("--folders", type=int, help="folders of each tree (default: one per 500 entries)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", action="store_true", help="keep the generated tree")
    ap.add_argument("--tree", help="measure this existing folder instead of generating one")
    args = ap.parse_args()

    sorvane = os.path.join(args.build, "bin", "sorvane")
    invoke = os.path.join(args.build, "bin", "sorvane-invoke")
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs /usr/bin/time: scripts/install-deps.sh --bench")
    if args.tree:
        bench_tree(os.path.abspath(args.tree), None, args, sorvane, invoke)
        return
    for entries in [int(n) for n in args.entries.split(",")]:
        bench_tree(None, entries, args, sorvane, invoke)


def bench_tree(tree, entries, args, sorvane, invoke):
    work = tempfile.mkdtemp(prefix="sorvane-bench-scan-")
    root = tree or os.path.join(work, "tree")
    try:
        if not tree:
            os.mkdir(root)
            folders = args.folders or max(1, entries // 500)
            t0 = time.perf_counter()
            made = generate(root, entries, folders)
            print(f"tree: {made} entries in {folders} folders under {root} ({time.perf_counter() - t0:.1f} s)")
        tools = [
            ("du -s", lambda: timed(["du", "-s", root])),
            ("sorvane --storage-report", lambda: timed([sorvane, "--storage-report", root], out_path=os.devnull)),
            ("sorvane scan (harness)", harness_scan(invoke, root, os.path.join(work, "home"))),
        ]
        if shutil.which("ncdu"):
            tools.append(("ncdu -0 -x -o /dev/null", lambda: timed(["ncdu", "-0", "-x", "-o", "/dev/null", root])))
        if shutil.which("gdu"):
            tools.append(("gdu --non-interactive", lambda: timed(["gdu", "--non-interactive", "--no-progress", root])))
        # Warm the cache with one full pass before anything is timed.
        timed(["du", "-s", root])
        load_before = os.getloadavg()[0]
        results = measure(tools, args.runs)
        load_after = os.getloadavg()[0]
        du_wall = results[0][1]
        gdu = next((r for r in results if r[0].startswith("gdu")), None)
        print(f"load average (1 min) {load_before:.1f} before, {load_after:.1f} after, {os.cpu_count()} cores")
        print(f"{'tool':28} {'median s':>9} {'x du':>6} {'x gdu':>6} {'peak RSS MiB':>13} {'RSS x gdu':>10}")
        for name, wall, rss in results:
            vs_gdu = f"{wall / gdu[1]:6.2f}" if gdu else "     -"
            rss_gdu = f"{rss / gdu[2]:10.2f}" if gdu else "         -"
            print(f"{name:28} {wall:9.3f} {wall / du_wall:6.2f} {vs_gdu} {rss / 1024:13.1f} {rss_gdu}")
        sys.stdout.flush()
    finally:
        if args.keep and not tree:
            shutil.rmtree(os.path.join(work, "home"), ignore_errors=True)
            print(f"kept {root}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
