#!/usr/bin/env python3
"""The Windows executables end to end under Wine, on a fixture tree in the Wine prefix named by
Windows paths: the scan, cache, history, browse and duplicates commands through sorvane-invoke,
and the storage report of sorvane.exe."""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import uuid

FAILURES = []


def check(what, got, expected):
    if got != expected:
        FAILURES.append(f"{what}:\n  got      {got!r}\n  expected {expected!r}")


def prefix_of(wine_script):
    top = os.path.dirname(os.path.dirname(os.path.abspath(wine_script)))
    return os.environ.get("SORVANE_WINEPREFIX", os.path.join(top, "build-windows", "wine"))


def run(wine, exe, args=(), stdin=""):
    done = subprocess.run([wine, exe, *args], input=stdin.encode(), capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def make_tree(drive_c, name):
    """The fixture: two identical videos in different folders, a third of the same size that
    differs, a document, a non-ASCII name and an empty file. Answers its Windows path."""
    base = os.path.join(drive_c, "sorvane-scenarios", name)
    files = {
        "Docs/Report.PDF": b"r" * 3000,
        "Media/clip one.mp4": b"d" * 5000,
        "Docs/Deep/copy.mp4": b"d" * 5000,
        "Docs/other.mp4": b"e" * 5000,
        "\u00e9t\u00e9.txt": b"abc",
        "empty.txt": b"",
    }
    for rel, data in files.items():
        path = os.path.join(base, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    return base, "C:\\sorvane-scenarios\\" + name


def answers(stdout):
    out = {}
    for line in stdout.splitlines():
        record = json.loads(line)
        if "id" in record:
            out[record["id"]] = record
    return out


def item(path, size, cat):
    return {"path": path, "size": size, "summary": False, "cat": cat}


def command_scenarios(wine, bin_dir, win_root):
    canonical = "\\\\?\\" + win_root
    video = "Movies & video"
    expected_items = sorted(
        [
            item(canonical + "\\Docs\\Deep\\copy.mp4", 5000, video),
            item(canonical + "\\Docs\\other.mp4", 5000, video),
            item(canonical + "\\Media\\clip one.mp4", 5000, video),
            item(canonical + "\\Docs\\Report.PDF", 3000, "Documents"),
            item(canonical + "\\\u00e9t\u00e9.txt", 3, "Documents"),
        ],
        key=lambda i: i["path"],
    )
    requests = [
        {"id": 1, "cmd": "fixed_drives"},
        {"picks": [win_root]},
        {"id": 2, "cmd": "scan", "args": {"quick": False, "disk": False, "remember": True, "refresh": False}},
        {"wait": 2},
        {"id": 3, "cmd": "saved_scans"},
        {"id": 4, "cmd": "history"},
        {"id": 5, "cmd": "find_files", "args": {"root": canonical, "category": None, "query": "REPORT",
                                                "cursor": None, "direct": False, "beyondMap": False}},
        {"id": 6, "cmd": "expand", "args": {"root": canonical + "\\Docs", "category": None, "direct": True}},
        {"wait": 6},
        {"id": 7, "cmd": "duplicates", "args": {"scope": "All files"}},
        {"wait": 7},
        {"id": 8, "cmd": "duplicate_page", "args": {"session": 1, "page": 0}},
        {"id": 9, "cmd": "recheck_duplicate_group", "args": {"session": 1, "number": 1}},
        {"wait": 9},
        {"id": 10, "cmd": "restore", "args": {"root": canonical}},
    ]
    code, stdout, stderr = run(wine, os.path.join(bin_dir, "sorvane-invoke.exe"),
                               stdin="".join(json.dumps(r) + "\n" for r in requests))
    check("harness exit code", code, 0)
    got = answers(stdout)
    missing = [i for i in range(1, 11) if i not in got or "ok" not in got[i]]
    if missing:
        FAILURES.append(f"requests {missing} did not answer ok:\n{stdout}\n{stderr}")
        return
    check("fixed drives hold C:\\", "C:\\" in got[1]["ok"], True)

    scan = got[2]["ok"]
    check("scan root in the extended-length form", scan["root"], canonical)
    check("scan items", sorted(scan["items"], key=lambda i: i["path"]), expected_items)
    check("scan count", scan["count"], 5)
    check("scan saved", (scan["saved"], scan["cached"], scan["history_failed"]), (True, False, False))

    check("saved scans", [(s["root"], s["count"]) for s in got[3]["ok"]], [(canonical, 5)])
    rows = got[4]["ok"]
    check("history rows", [(r["root"], r["current"]["files"], r["current"]["bytes"]) for r in rows],
          [(canonical, 5, 18003)])
    check("history categories", rows[0]["current"]["categories"], {"Documents": 3003, video: 15000})

    check("find_files any letter case", got[5]["ok"]["items"],
          [item(canonical + "\\Docs\\Report.PDF", 3000, "Documents")])
    check("expand lists the folder's direct files", sorted(i["path"] for i in got[6]["ok"]),
          [canonical + "\\Docs\\Report.PDF", canonical + "\\Docs\\other.mp4"])

    page = got[7]["ok"]
    check("duplicate groups", [sorted(f["path"] for f in g["files"]) for g in page["groups"]],
          [[canonical + "\\Docs\\Deep\\copy.mp4", canonical + "\\Media\\clip one.mp4"]])
    check("duplicate page again", got[8]["ok"], page)
    check("recheck of an unchanged group", got[9]["ok"], None)

    restored = got[10]["ok"]
    check("restore from the cache", (restored["root"], restored["cached"]), (canonical, True))
    check("restored items", sorted(restored["items"], key=lambda i: i["path"]), expected_items)


def storage_report(wine, bin_dir, win_root):
    exe = os.path.join(bin_dir, "sorvane.exe")
    code, stdout, stderr = run(wine, exe, ["--storage-report", win_root])
    check("storage report exit code", code, 0)
    lines = stdout.splitlines()
    if not lines:
        FAILURES.append(f"the storage report printed nothing: {stderr}")
        return
    report = json.loads(lines[0])
    check("report root as given", report["root"], win_root)
    check("report count", report["count"], 5)
    check("report largest first", [i["size"] for i in report["largest"]], [5000, 5000, 5000, 3000, 3])
    folders = sorted(tuple(json.loads(line)) for line in lines[1:])
    check("report folder lines with backslash texts", folders, sorted([
        (win_root + "\\Docs", "Documents", 3000),
        (win_root + "\\Docs", "Movies & video", 5000),
        (win_root + "\\Docs\\Deep", "Movies & video", 5000),
        (win_root + "\\Media", "Movies & video", 5000),
        (win_root, "Documents", 3),
    ]))
    code, _, stderr = run(wine, exe)
    check("the window start of this build", (code, stderr.strip()),
          (101, "desktop startup failed: this build has no window"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--wine", required=True)
    args = parser.parse_args()
    prefix = prefix_of(args.wine)
    # Start Wine once so that the prefix exists before the fixture goes into it.
    subprocess.run([args.wine, "cmd", "/c", "exit"], capture_output=True, timeout=300, check=True)
    drive_c = os.path.join(prefix, "drive_c")
    # The local data folder of the prefix's user: each run starts without saved scans or history.
    for data in glob.glob(os.path.join(drive_c, "users", "*", "AppData", "Local", "com.keldrith.sorvaneai")):
        shutil.rmtree(data)
    base, win_root = make_tree(drive_c, uuid.uuid4().hex[:12])
    passed = failed = 0
    try:
        for group in (command_scenarios, storage_report):
            before = len(FAILURES)
            group(args.wine, args.bin, win_root)
            ok = len(FAILURES) == before
            passed, failed = passed + ok, failed + (not ok)
            print(f"{'ok' if ok else 'FAILED'}: {group.__name__}")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("skipped: links and junctions as reparse points, which Wine cannot make")
    for failure in FAILURES:
        print("FAILED " + failure)
    print(f"{passed} passed, {failed} failed, 1 skipped")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
