#!/usr/bin/env python3
"""The Windows executables end to end under Wine, on fixture trees in the Wine prefix named by
Windows paths: every command of the harness's table through sorvane-invoke (the scan, cache,
history, browse, duplicates, cleanup, shortcuts, organize, inspection, other-system, contact,
crash-preference, update and bug-report commands), and the storage report of sorvane.exe.
The Windows forms of what the Linux tests fake are made here: hidden and system attributes (set
through the system), a drive of another type, paths past 260 characters, the profile and local
application-data folders of the prefix's user, the uninstaller link's handler in the registry, a
loopback HTTPS server whose certificate the user's store trusts."""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

import feature_scenarios
import update_scenarios
from scenario_support import FAILURES, SKIPPED, Prefix, check, run, z_path


def prefix_of(wine_script):
    top = os.path.dirname(os.path.dirname(os.path.abspath(wine_script)))
    return os.environ.get("SORVANE_WINEPREFIX", os.path.join(top, "build-windows", "wine"))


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


# The prefix's registry: the handler of steam: links (the stand-in installer, which records its
# arguments) and an optical drive, whose letter points at a folder of the run.
REGISTRY = """REGEDIT4

[HKEY_CLASSES_ROOT\\steam]
@="URL:steam"
"URL Protocol"=""

[HKEY_CLASSES_ROOT\\steam\\shell\\open\\command]
@="\\"{handler}\\" \\"%1\\""

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]
"{letter}:"="cdrom"
"""
CDROM = "q"


def prepare_prefix(args, prefix, scratch):
    handler = z_path(os.path.join(prefix.tests, "fake_installer.exe")).replace("\\", "\\\\")
    reg = os.path.join(scratch, "scenarios.reg")
    with open(reg, "w", encoding="utf-8") as f:
        f.write(REGISTRY.format(handler=handler, letter=CDROM))
    optical = os.path.join(scratch, "optical")
    os.makedirs(optical, exist_ok=True)
    link = os.path.join(prefix.prefix, "dosdevices", CDROM + ":")
    if os.path.islink(link):
        os.remove(link)
    os.symlink(optical, link)
    code, _, err = run(args.wine, "regedit", ["/S", z_path(reg)])
    check("the scenarios' registry", (code, err), (0, ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--tests", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--https-server", required=True)
    args = parser.parse_args()
    prefix_dir = prefix_of(args.wine)
    # Start Wine once so that the prefix exists before the fixture goes into it.
    subprocess.run([args.wine, "cmd", "/c", "exit"], capture_output=True, timeout=300, check=True)
    name = uuid.uuid4().hex[:12]
    prefix = Prefix(args.wine, args.bin, args.tests, prefix_dir, name)
    # The local data folder of the prefix's user: each run starts without saved scans or history.
    for data in glob.glob(os.path.join(prefix.drive_c, "users", "*", "AppData", "Local", "com.keldrith.sorvaneai")):
        shutil.rmtree(data)
    scratch = tempfile.mkdtemp(prefix="sv-win-scenarios-")
    record = z_path(os.path.join(scratch, "record.txt"))
    base, win_root = make_tree(prefix.drive_c, name)
    groups = [
        ("command_scenarios", lambda: command_scenarios(args.wine, args.bin, win_root)),
        ("storage_report", lambda: storage_report(args.wine, args.bin, win_root)),
        ("cleanup", lambda: feature_scenarios.cleanup(prefix, record)),
        ("shortcuts", lambda: feature_scenarios.shortcuts(prefix)),
        ("organize", lambda: feature_scenarios.organize(prefix)),
        ("inspection", lambda: feature_scenarios.inspection(prefix)),
        ("other_systems", lambda: feature_scenarios.other_systems(prefix)),
        ("system_folders", lambda: feature_scenarios.system_folders(prefix, CDROM.upper())),
        ("updates_and_reports", lambda: update_scenarios.updates_and_reports(prefix, args.https_server, record)),
    ]
    passed = failed = 0
    try:
        prepare_prefix(args, prefix, scratch)
        for group_name, group in groups:
            before = len(FAILURES)
            try:
                group()
            except Exception as e:  # a broken scenario fails its group, and the others still run
                FAILURES.append(f"{group_name} stopped: {e!r}")
            ok = len(FAILURES) == before
            passed, failed = passed + ok, failed + (not ok)
            print(f"{'ok' if ok else 'FAILED'}: {group_name}")
    finally:
        shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(prefix.base, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    skipped = ["links and junctions that Windows makes (symbolic links, junctions): Wine cannot make them; the "
               "scenarios use the reparse points Wine shows for a Linux link to a folder",
               "offline and recall-on-access placeholders: Wine keeps no such attribute on a file"] + SKIPPED
    for why in skipped:
        print("skipped: " + why)
    for failure in FAILURES:
        print("FAILED " + failure)
    print(f"{passed} passed, {failed} failed, {len(skipped)} skipped")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
