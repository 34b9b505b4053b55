"""The scenarios of the commands beyond the scan core: cleanup, shortcuts and device backups,
organize, inspection, the other systems' commands and contact cards, the crash-report
preference, and the drives and known folders of the prefix. Each takes the Prefix."""
import base64
import datetime
import os
import plistlib
import signal
import time

from scenario_support import Invoke, check, png, png_size, put, skip, wait_for_file

BIG = 200_000_000
SCAN = {"quick": False, "disk": False, "remember": False, "refresh": False}


def find(rows, path):
    for row in rows or []:
        if row.get("path") == path:
            return row
    return None


def scan(h, what, root_win):
    return h.ok(what, "scan", SCAN, picks=[root_win])


def cleanup(prefix, record):
    """A Rust build folder and a game of a Steam library under C:\\: the plan, the watch store in
    the local data folder, a refresh after the build shrank, the history, the uninstaller link."""
    root = prefix.tree("cleanup")
    canon = prefix.canonical(root)
    put(os.path.join(root, "app", "target", "debug", "app"), size=BIG)
    put(os.path.join(root, "app", "target", "debug", "deps", "lib.rlib"), size=50_000_000)
    put(os.path.join(root, "Lib", "steamapps", "common", "Game", "data.pak"), size=BIG)
    put(os.path.join(root, "Lib", "steamapps", "appmanifest_570.acf"),
        b'"AppState"\n{\n\t"appid"\t\t"570"\n\t"installdir"\t\t"Game"\n}\n')
    hidden = put(os.path.join(root, "hidden.bin"), b"h" * 4000)
    check("hidden and system attributes set through the system", prefix.tool("attributes", prefix.win(hidden),
                                                                                 "+hidden", "+system"), "0x26")
    h = Invoke(prefix, {"FAKE_INSTALLER_RECORD": record})
    scanned = scan(h, "cleanup scan", prefix.win(root)) or {}
    check("a hidden system file is measured", find(scanned.get("items"), canon + "\\hidden.bin") is not None, True)
    plan = h.ok("cleanup plan", "cleanup_candidates", {"excluded": []}) or {}
    build_path = canon + "\\app\\target\\debug"
    game_path = canon + "\\Lib\\steamapps\\common\\Game"
    build, game = find(plan.get("items"), build_path), find(plan.get("items"), game_path)
    check("the build folder's suggestion", build and (build["kind"], build["size"]), ("Rust debug builds", BIG + 50_000_000))
    check("the game's suggestion", game and (game["kind"], game["steam"]), ("Steam games", 570))
    check("tracking the build folder", h.call("track_suggestion", {"path": build_path}).get("ok", "failed"), None)
    check("the history database is in the local application-data folder",
          os.path.isfile(os.path.join(prefix.local_data, "history.sqlite")), True)

    os.truncate(os.path.join(root, "app", "target", "debug", "app"), 0)
    refreshed = h.ok("refresh", "refresh_suggestion", {"path": build_path}) or {}
    check("refresh after the build shrank", (refreshed.get("saved"), (refreshed.get("item") or {}).get("size")),
          (BIG, 50_000_000))
    events = h.ok("history", "cleanup_history") or []
    check("the freed space is recorded", [(e["name"], e["kind"], e["action"], e["before"], e["after"], e["saved"])
                                          for e in events],
          [("app", "Rust debug builds", "Size reduced", BIG + 50_000_000, 50_000_000, BIG)])
    skip("a watched folder deleted since it was shown: Wine reports a folder's change time as its creation "
         "time, so the token of the folder above changes when its child goes")

    check("the uninstaller link goes to its handler", h.call("manage_storage", {"path": game_path, "steam": 570}),
          {"id": h.next_id, "ok": None})
    record_file = record_path(record)
    check("the handler got the link as its one argument",
          read_when_there(record_file), "steam://uninstall/570\n")
    check("another game id", h.err("manage_storage", {"path": game_path, "steam": 571}),
          "Steam installation changed. Refresh this item.")
    check("a simulator folder on Windows", h.err("manage_storage", {"path": game_path, "steam": None}),
          "Refresh the scan to check this folder.")
    check("photo copies", h.err("photo_copies", {"folder": canon, "preview": True, "quality": 80}),
          "Photo copies are available on macOS.")
    check("trash a backup", h.err("trash_backup", {"path": canon, "ticket": "t"}), "Backup Trash is available on Mac.")
    check("cleanup harness exit code", h.close(), 0)


def record_path(record):
    """The Linux path of a record file named by its Z: path."""
    return record[2:].replace("\\", "/")


def read_when_there(path):
    if not wait_for_file(path):
        return None
    with open(path, encoding="utf-8") as f:
        text = f.read()
    os.remove(path)
    return text


def shortcuts(prefix):
    """A device backup with its three property lists: the shortcut rows and the review."""
    root = prefix.tree("shortcuts")
    canon = prefix.canonical(root)
    ident = "00008110001a2b3c4d5e6f70aabbccddeeff0011"
    folder = os.path.join(root, "Apple", "MobileSync", "Backup", ident)
    date = datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)
    put(os.path.join(folder, "Info.plist"), plistlib.dumps({
        "Device Name": "Test Phone", "Target Identifier": ident, "Product Type": "iPhone14,2",
        "Product Version": "17.1", "Last Backup Date": date}))
    put(os.path.join(folder, "Manifest.plist"), plistlib.dumps(
        {"IsEncrypted": False, "Lockdown": {"DeviceName": "Test Phone", "UniqueDeviceID": ident}},
        fmt=plistlib.FMT_BINARY))
    put(os.path.join(folder, "Status.plist"), plistlib.dumps({"SnapshotState": "finished", "Date": date}))
    put(os.path.join(folder, "Manifest.db"), b"database")
    put(os.path.join(folder, "3d", "3d0a"), b"a file in the backup")
    h = Invoke(prefix)
    scan(h, "shortcuts scan", prefix.win(root))
    rows = h.ok("category groups", "category_groups", {"category": "iOS backups"}) or []
    row = find(rows, canon + "\\Apple\\MobileSync\\Backup\\" + ident)
    backup = (row or {}).get("backup") or {}
    check("the backup's facts from its property lists",
          (backup.get("device"), backup.get("model"), backup.get("version"), backup.get("finished"),
           backup.get("encrypted")), ("Test Phone", "iPhone14,2", "17.1", True, False))
    review = h.ok("backup review", "backup_review", {"initial": {"channel": 7}}) or []
    check("the review's row of the only backup", [r["path"] for r in review], [row and row["path"]])
    check("shortcuts harness exit code", h.close(), 0)


def organize(prefix):
    """A folder's loose files: the preview, a destination, sub-folder states, a thumbnail, a
    detail and the plan check."""
    root = prefix.tree("organize")
    src, dest = os.path.join(root, "src"), os.path.join(root, "dest")
    put(os.path.join(src, "photo.png"), png(100, 50))
    put(os.path.join(src, "notes.txt"), b"plan notes")
    put(os.path.join(src, "Docs", "a.txt"), b"inside")
    os.makedirs(dest, exist_ok=True)
    h = Invoke(prefix)
    preview = h.ok("organize listing", "organize_folder", picks=[prefix.win(src)]) or {}
    names = [os.path.basename(i["path"].replace("\\", "/")) for i in preview.get("items", [])]
    check("the preview lists the loose files", (preview.get("root"), sorted(names)),
          (prefix.canonical(src), ["notes.txt", "photo.png"]))
    photo, notes = (names.index(n) if n in names else 99 for n in ("photo.png", "notes.txt"))
    check("the destination", h.ok("destination", "organize_destination", {"session": 1}, picks=[prefix.win(dest)]),
          prefix.canonical(dest))
    check("states under the destination",
          h.ok("states", "organize_folders", {"session": 1, "external": prefix.canonical(dest),
                                              "folders": ["Pics", "CON", "a/b"]}),
          {"Pics": "new", "CON": "blocked", "a/b": "blocked"})
    check("states under the source", h.ok("states", "organize_folders",
                                          {"session": 1, "external": None, "folders": ["Docs"]}), {"Docs": "existing"})
    thumbs = h.ok("thumbnails", "organize_thumbnails", {"session": 1, "indices": [photo, notes]}) or {}
    check("only the picture has a thumbnail, 112 wide", (list(thumbs), png_size(base64.b64decode(thumbs.get(
        str(photo), "")))), ([str(photo)], (112, 56)))
    detail = h.ok("detail", "organize_detail", {"session": 1, "index": notes}) or {}
    check("the detail's text", (detail.get("text"), detail.get("logical")), ("plan notes", 10))
    check("the plan check", h.ok("plan", "check_organization", {
        "session": 1, "rows": [[photo, "Pics", "photo.png"], [notes, "Docs", "notes.pdf"]], "external": None}),
          [{"index": notes, "reason": "Keep the original extension."}])
    check("organize harness exit code", h.close(), 0)


def inspection(prefix):
    """File details of a read-only file, a hidden system file, a picture and a file past 260
    characters of path; the reveal's checks."""
    root = prefix.tree("inspect")
    canon = prefix.canonical(root)
    notes = put(os.path.join(root, "notes.txt"), b"hello windows")
    secret = put(os.path.join(root, "secret.txt"), b"hidden text")
    put(os.path.join(root, "Photo.PNG"), png(100, 50))
    deep_parts = ["level-%02d-%s" % (i, "x" * 40) for i in range(6)]
    deep = put(os.path.join(root, *deep_parts, "deep.txt"), b"deep")
    put(os.path.join(root, "real", "inside.txt"), b"inside a linked folder")
    # Wine shows a Linux link to a folder as a reparse point.
    os.symlink("real", os.path.join(root, "linked"))
    os.makedirs(os.path.join(root, "empty"))
    prefix.tool("attributes", prefix.win(notes), "+readonly")
    prefix.tool("attributes", prefix.win(secret), "+hidden", "+system")
    h = Invoke(prefix)
    scanned = scan(h, "inspection scan", prefix.win(root)) or {}
    check("a linked folder is not walked into", [find(scanned.get("items"), canon + sub) is not None
                                                 for sub in ("\\real\\inside.txt", "\\linked\\inside.txt")],
          [True, False])

    def detail(name):
        return h.ok("detail of " + name, "file_detail", {"path": canon + "\\" + name}) or {}
    got = detail("notes.txt")
    check("a read-only text file", (got.get("text"), got.get("readonly"), got.get("image"), got.get("logical")),
          ("hello windows", True, None, 13))
    check("its times are Unix seconds", isinstance(got.get("modified"), int) and isinstance(got.get("created"), int),
          True)
    got = detail("secret.txt")
    check("a hidden system file", (got.get("text"), got.get("readonly")), ("hidden text", False))
    got = detail("Photo.PNG")
    check("a picture is fitted into 1280 pixels", png_size(base64.b64decode(got.get("image") or "")), (1280, 640))
    long_name = "\\".join(deep_parts) + "\\deep.txt"
    check("the long path is past 260 characters", len(prefix.win(deep)) > 260, True)
    check("a file past 260 characters of path", detail(long_name).get("text"), "deep")
    check("a file outside the scan", h.err("file_detail", {"path": canon + "\\nope.txt"}),
          "File is outside the current scan.")
    check("reveal outside the root", h.err("reveal_file", {"path": "\\\\?\\C:\\Windows"}), "Outside the current scan.")
    # Windows reads a link's own metadata through its handle and refuses it as a file; Wine's handle
    # of a Linux link is its target's, an empty folder of the scan.
    check("reveal of a linked folder is refused", h.err("reveal_file", {"path": canon + "\\linked"}) in (
        "File is outside the current scan.", "Folder unavailable in the current scan."), True)
    skip("a link's own metadata through its handle: Wine opens a Linux link's target even when asked for the "
         "reparse point itself, so only the listing shows the link")
    check("reveal of a folder without scanned files", h.err("reveal_file", {"path": canon + "\\empty"}),
          "Folder unavailable in the current scan.")
    check("reveal of a scanned file", h.call("reveal_file", {"path": canon + "\\notes.txt"}),
          {"id": h.next_id, "ok": None})
    check("File Explorer was started on its folder", end_explorers(prefix.win(root)) > 0, True)
    check("app icons", h.ok("app icons", "app_icons"), {})
    check("inspection harness exit code", h.close(), 0)


CARD = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\u00eb Test\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n"


def end_explorers(folder, timeout=20):
    """Ends the File Explorer windows that a reveal started on `folder` (Wine's explorer.exe, which
    without a display waits for ever); how many there were."""
    deadline = time.monotonic() + timeout
    while True:
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    words = f.read().decode("utf-8", "replace").split("\0")
            except OSError:
                continue
            if words and words[0].lower().endswith("explorer.exe") and any(w.startswith(folder) for w in words[1:]):
                found.append(int(pid))
        if found or time.monotonic() > deadline:
            for pid in found:
                os.kill(pid, signal.SIGKILL)
            return len(found)
        time.sleep(0.3)


def other_systems(prefix):
    """The fixed answers of the other systems' commands, the contact card saved without replacing
    a file, and the crash-report preference's marker in the local data folder."""
    folder = prefix.tree("contacts")
    card_path = os.path.join(folder, "Merged contact.vcf")
    h = Invoke(prefix)
    for cmd, args, text in [
        ("advise", {"summary": "s"}, "On-device AI is currently available on supported Macs only."),
        ("select_contacts", {"tokens": []}, "Requires Mac Contacts."),
        ("review_photos", {"ids": ["a"], "reveal": True}, "Requires Mac Photos."),
        ("review_photos", {"ids": ["a"], "reveal": False}, "Invalid Photos selection."),
        ("apple_review", {"photos": True, "launch": False}, "Direct library review requires macOS."),
        ("music_library", {}, "Choose a library export or compare downloaded music files."),
        ("music_action", {"action": "x", "token": "t", "replace": False}, "Requires Music on Mac."),
    ]:
        check(cmd, h.err(cmd, args), text)
    check("a card saved to a new name", h.call("save_contact", {"data": CARD}, picks=[prefix.win(card_path)]),
          {"id": h.next_id, "ok": True})
    with open(card_path, "rb") as f:
        check("the card's bytes", f.read(), CARD.encode())
    save_failed = "Could not save the card. Choose a new filename in a writable folder."
    check("an existing card is never replaced", h.err("save_contact", {"data": CARD.replace("Test", "Other")},
                                                      picks=[prefix.win(card_path)]), save_failed)
    with open(card_path, "rb") as f:
        check("the existing card stays", f.read(), CARD.encode())
    check("nothing else is left in the folder", sorted(os.listdir(folder)), ["Merged contact.vcf"])
    check("a cancelled dialog", h.call("save_contact", {"data": CARD}, picks=[None]), {"id": h.next_id, "ok": False})
    check("another extension", h.err("save_contact", {"data": CARD}, picks=[prefix.win(os.path.join(folder, "c.txt"))]),
          "Choose a new .vcf filename.")
    check("a card with bare line feeds", h.err("save_contact", {"data": CARD.replace("\r\n", "\n")}),
          "Could not validate the merged vCard.")

    marker = os.path.join(prefix.local_data, "disable-crash-reports")
    check("crash reports are on", h.ok("preference", "crash_reporting_enabled"), True)
    check("turning them off", h.ok("preference", "set_crash_reporting", {"enabled": False}), None)
    check("the marker in the local data folder", (os.path.isfile(marker), h.ok("preference", "crash_reporting_enabled")),
          (True, False))
    check("turning them on again", h.ok("preference", "set_crash_reporting", {"enabled": True}), None)
    check("the marker is gone", os.path.exists(marker), False)
    check("other systems harness exit code", h.close(), 0)


def system_folders(prefix, cdrom_letter):
    """The drives by their type, and the quick scan of the profile folder, whose Documents folder
    Wine makes a link to the Linux home (a reparse point, never entered)."""
    marker = put(os.path.join(prefix.profile, "sorvane-quick.bin"), b"q" * 7000)
    h = Invoke(prefix)
    drives = h.ok("drives", "fixed_drives") or []
    check("the fixed drives: C:\\ and not the optical drive", ("C:\\" in drives, cdrom_letter + ":\\" in drives),
          (True, False))
    quick = h.ok("quick scan", "scan", {**SCAN, "quick": True}) or {}
    check("a quick scan scans the profile folder", quick.get("root"), prefix.canonical(prefix.profile))
    check("a file of the profile is measured", find(quick.get("items"), prefix.canonical(marker)) is not None, True)
    if os.path.islink(os.path.join(prefix.profile, "Documents")):
        documents = prefix.canonical(prefix.profile) + "\\Documents\\"
        check("the linked Documents folder is not entered",
              [i["path"] for i in quick.get("items", []) if i["path"].startswith(documents)], [])
    check("drives harness exit code", h.close(), 0)
    os.remove(marker)
