#!/usr/bin/env python3
"""Duplicate-search benchmark: our search against jdupes, rdfind, rmlint and fdupes.

Generates four trees in one run (a mixed tree with many equal sizes, exact copies, near-copies that
differ only in their last byte and a few hard links; 100,000 small files; large identical files;
same-size files without duplicates), runs every tool on each with a warm cache, checks that all of
them found the same groups (as sets of inodes, since tools treat hard links differently), and prints
wall time and peak RSS of each as a ratio to ours, with our bytes read against the algorithm's floor.

  scripts/install-deps.sh --bench         # once: the peer tools (bench only)
  cmake --build --preset default --target sorvane-dupes-bench
  bench/dupes/run.py [--work DIR] [--runs N] [--keep] [--only TREE...]
  bench/dupes/run.py --data DIR            # generate into DIR once, reuse it on later runs

The generated data (about 4 GB) is deleted afterwards unless --keep or --data is given.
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

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
OURS = os.path.join(TOP, "build", "bin", "sorvane-dupes-bench")

POOL = os.urandom(64 << 20)


def content(rng, size):
    """Random bytes of `size`: slices of the pool at random offsets (distinct per call)."""
    parts = []
    left = size
    while left > 0:
        n = min(left, len(POOL) // 2)
        off = rng.randrange(0, len(POOL) - n + 1)
        parts.append(POOL[off:off + n])
        left -= n
    return b"".join(parts)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def log_uniform(rng, lo, hi):
    import math
    return int(math.exp(rng.uniform(math.log(lo), math.log(hi))))


def make_folders(rng, root, count):
    folders = [root]
    for _ in range(count):
        parent = rng.choice(folders)
        depth = parent[len(root):].count("/")
        if depth >= 5:
            parent = root
        folders.append(os.path.join(parent, "d%04d" % len(folders)))
    return folders


def gen_mixed(root, rng):
    """About 20,000 files, ~3 GB: many equal sizes, copies, last-byte near-copies, hard links."""
    folders = make_folders(rng, root, 600)
    sizes = []
    for _ in range(2500):
        r = rng.random()
        if r < 0.70:
            sizes.append(log_uniform(rng, 1024, 32 << 10))
        elif r < 0.97:
            sizes.append(log_uniform(rng, 32 << 10, 512 << 10))
        else:
            sizes.append(log_uniform(rng, 1 << 20, 8 << 20))
    originals = []
    n = 0

    def place(data):
        nonlocal n
        path = os.path.join(rng.choice(folders), "f%05d.bin" % n)
        n += 1
        write(path, data)
        return path

    for _ in range(14700):
        originals.append(place(content(rng, rng.choice(sizes))))
    for _ in range(3000):
        with open(rng.choice(originals), "rb") as f:
            place(f.read())
    for _ in range(2000):
        with open(rng.choice(originals), "rb") as f:
            data = bytearray(f.read())
        data[-1] ^= 0xFF
        place(bytes(data))
    for _ in range(300):
        path = os.path.join(rng.choice(folders), "f%05d.bin" % n)
        n += 1
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.link(rng.choice(originals), path)


def gen_small(root, rng):
    """100,000 files of 100 B to 8 KiB in 1,000 folders; a fifth are copies."""
    folders = make_folders(rng, root, 1000)
    made = []
    for i in range(100_000):
        path = os.path.join(rng.choice(folders), "s%06d.txt" % i)
        if made and rng.random() < 0.2:
            with open(rng.choice(made), "rb") as f:
                write(path, f.read())
        else:
            write(path, content(rng, log_uniform(rng, 100, 8 << 10)))
            made.append(path)


def gen_large(root, rng):
    """Four identical 128 MiB files and two of another 128 MiB content."""
    a = content(rng, 128 << 20)
    b = content(rng, 128 << 20)
    for i in range(4):
        write(os.path.join(root, "copy%d" % i, "disk.img"), a)
    for i in range(2):
        write(os.path.join(root, "other%d" % i, "disk.img"), b)


def gen_same_size(root, rng):
    """2,000 files of exactly 128 KiB, all different."""
    folders = make_folders(rng, root, 50)
    for i in range(2000):
        write(os.path.join(rng.choice(folders), "u%04d.dat" % i), content(rng, 128 << 10))


TREES = [("mixed", gen_mixed), ("small", gen_small), ("large", gen_large), ("same-size", gen_same_size)]


def run_timed(argv, cwd):
    """Wall time, peak RSS (KiB) and stdout of one run. GNU time measures the RSS, because a child
    forked from this (large) Python process would otherwise report the parent's high-water mark."""
    rss_file = os.path.join(cwd, "rss.txt")
    start = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    if proc.returncode not in (0, 1):  # fdupes and jdupes may exit 1 when they found duplicates
        raise RuntimeError("%s failed with %d" % (argv[0], proc.returncode))
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return wall, rss, proc.stdout


def inode_groups(path_groups):
    groups = set()
    for paths in path_groups:
        inodes = set()
        for p in paths:
            st = os.stat(p)
            inodes.add((st.st_dev, st.st_ino))
        if len(inodes) > 1:
            groups.add(frozenset(inodes))
    return groups


def blank_line_groups(text, root):
    groups, cur = [], []
    for line in text.decode(errors="surrogateescape").splitlines():
        if line.strip():
            cur.append(line if os.path.isabs(line) else os.path.join(root, line))
        elif cur:
            groups.append(cur)
            cur = []
    if cur:
        groups.append(cur)
    return groups


class Tool:
    def __init__(self, name, argv, parse):
        self.name, self.argv, self.parse = name, argv, parse


def tools(scratch):
    rd_out = os.path.join(scratch, "rdfind.txt")
    rm_out = os.path.join(scratch, "rmlint.json")

    def parse_ours(out, root):
        report = json.loads(out)
        parse_ours.last = report
        return report["groups"]

    def parse_rdfind(out, root):
        groups = {}
        with open(rd_out) as f:
            for line in f:
                if line.startswith("#"):
                    continue
                parts = line.rstrip("\n").split(" ", 7)
                groups.setdefault(abs(int(parts[1])), []).append(parts[7])
        return list(groups.values())

    def parse_rmlint(out, root):
        groups = {}
        for e in json.load(open(rm_out)):
            if e.get("type") == "duplicate_file":
                groups.setdefault(e["checksum"], []).append(e["path"])
        return list(groups.values())

    return [
        Tool("sorvane", lambda r: [OURS, r], parse_ours),
        Tool("jdupes", lambda r: ["jdupes", "-r", "-q", r], blank_line_groups),
        Tool("rdfind", lambda r: ["rdfind", "-dryrun", "true", "-outputname", rd_out, r], parse_rdfind),
        Tool("rmlint", lambda r: ["rmlint", "-T", "df", "-o", "json:" + rm_out, r], parse_rmlint),
        Tool("rmlint-t1", lambda r: ["rmlint", "--threads", "1", "-T", "df", "-o", "json:" + rm_out, r], parse_rmlint),
        Tool("fdupes", lambda r: ["fdupes", "-r", "-q", r], blank_line_groups),
    ], parse_ours


def bench_tree(name, root, runs, scratch):
    tool_list, parse_ours = tools(scratch)
    results, reference = {}, None
    for tool in tool_list:
        argv = tool.argv(root)
        run_timed(argv, scratch)  # warm the cache and the tool
        times, rss = [], 0
        for _ in range(runs):
            wall, maxrss, out = run_timed(argv, scratch)
            times.append(wall)
            rss = max(rss, maxrss)
        groups = inode_groups(tool.parse(out, root))
        results[tool.name] = (statistics.median(times), rss, groups)
        if reference is None:
            reference = groups
    ours = parse_ours.last
    # The floor: hashing every file that shares its length, plus both sides of each verified pair.
    floor = 0
    by_len = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            size = os.lstat(os.path.join(dirpath, n)).st_size
            if size > 0:
                by_len[size] = by_len.get(size, 0) + 1
    floor += sum(n * size for size, n in by_len.items() if n > 1)
    for paths in ours["groups"]:
        floor += 2 * (len(paths) - 1) * os.stat(paths[0]).st_size
    t0, r0, _ = results["sorvane"]
    print("\n== %s: %d files, %d groups, ours %.2fs (walk %.0f ms, search %.0f ms), %d MiB peak" %
          (name, ours["files"], len(reference), t0, ours["walk_ms"], ours["search_ms"], r0 // 1024))
    print("   bytes read %d, floor %d (%.3f×), skipped %d, aliases %d, events %d" %
          (ours["bytes"], floor, ours["bytes"] / max(floor, 1), ours["skipped"], ours["aliases"], ours["events"]))
    print("   %-10s %9s %10s %10s %12s  %s" % ("tool", "wall s", "time/ours", "RSS MiB", "RSS/ours", "groups"))
    ok = True
    for tool, (t, r, g) in results.items():
        same = g == reference
        ok &= same
        print("   %-10s %9.3f %10.2f %10.1f %12.2f  %s" %
              (tool, t, t / t0, r / 1024, r / max(r0, 1), "same" if same else "DIFFER (%d)" % len(g)))
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=None, help="folder for the generated trees (default: a temp folder)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--only", nargs="*", default=None)
    ap.add_argument("--data", default=None, help="a folder that keeps the generated trees between runs")
    args = ap.parse_args()
    for tool in ("jdupes", "rdfind", "rmlint", "fdupes"):
        if shutil.which(tool) is None:
            sys.exit("%s is missing: run scripts/install-deps.sh --bench" % tool)
    if not os.access(OURS, os.X_OK):
        sys.exit("build sorvane-dupes-bench first (cmake --build --preset default)")
    keep = args.keep or args.data is not None
    if args.data is not None:
        os.makedirs(args.data, exist_ok=True)
        work = args.data
    else:
        work = tempfile.mkdtemp(prefix="sorvane-dupes-bench-", dir=args.work)
    ok = True
    try:
        for name, gen in TREES:
            if args.only and name not in args.only:
                continue
            root = os.path.join(work, name)
            done_marker = root + ".complete"
            if not os.path.exists(done_marker):
                shutil.rmtree(root, ignore_errors=True)
                started = time.monotonic()
                gen(root, random.Random(name))
                subprocess.run(["sync"])
                open(done_marker, "w").close()
                print("generated %s in %.0fs" % (name, time.monotonic() - started), flush=True)
            ok &= bench_tree(name, root, args.runs, work)
            if not keep:
                shutil.rmtree(root)
                os.remove(done_marker)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
