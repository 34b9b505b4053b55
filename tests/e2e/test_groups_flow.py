#!/usr/bin/env python3
"""The grouped categories in the real window: each of the six opens as its list of folders, the
device backups with the facts of their own property lists, and the breadcrumb's jump to the
sources panel.

    test_groups_flow.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import datetime
import json
import pathlib
import plistlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import PageCase, format_size, main  # noqa: E402

IPHONE = "0f" * 20
IPAD = "a1" * 20
# Per backup: its folder name, the form of its property lists, and what they say.
BACKUPS = [
    {"folder": IPHONE, "format": plistlib.FMT_XML, "name": "Ann’s iPhone", "model": "iPhone15,4",
     "version": "18.2", "date": datetime.datetime(2025, 4, 9, 12, 0, 0), "encrypted": True,
     "state": "finished", "size": 300_000},
    # A binary form, and a date past 2038, so that neither the reader nor the date is held to 32 bits.
    {"folder": IPAD, "format": plistlib.FMT_BINARY, "name": "Work iPad", "model": "iPad14,2",
     "version": "17.1", "date": datetime.datetime(2100, 1, 2, 12, 0, 0), "encrypted": False,
     "state": "uploading", "size": 200_000},
]

# The legend's rows: the group name, its small lines, and the size.
GROUP_ROWS = """
return [...document.querySelectorAll('.legend .legendRow')].map(r => ({
  name: r.querySelector('.groupName b')?.textContent.trim() ?? null,
  facts: [...r.querySelectorAll('.groupName small')].map(s => s.textContent.trim()),
  size: r.querySelector('strong').textContent.trim(),
  reveal: r.dataset.reveal}));
"""


def heading_starts(text):
    """A script: true once the legend's heading begins with `text`."""
    return f"return document.querySelector('.legend h2')?.innerText.startsWith({json.dumps(text)})"


LOCAL_DATE = ("return new Date(Date.parse(arguments[0]))"
              ".toLocaleString(undefined, {dateStyle: 'medium', timeStyle: 'short'});")


class GroupsFlow(PageCase):
    def make_fixture(self):
        root = self.fixtures / "home"
        backups = root / "Library" / "Application Support" / "MobileSync" / "Backup"
        for b in BACKUPS:
            folder = backups / b["folder"]
            (folder / "0a").mkdir(parents=True)
            info = {"Device Name": b["name"], "Product Type": b["model"], "Product Version": b["version"],
                    "Last Backup Date": b["date"], "Target Identifier": b["folder"]}
            (folder / "Info.plist").write_bytes(plistlib.dumps(info, fmt=b["format"]))
            manifest = {"IsEncrypted": b["encrypted"], "Lockdown": {"DeviceName": b["name"]}}
            (folder / "Manifest.plist").write_bytes(plistlib.dumps(manifest, fmt=b["format"]))
            status = {"SnapshotState": b["state"], "Date": b["date"]}
            (folder / "Status.plist").write_bytes(plistlib.dumps(status, fmt=b["format"]))
            (folder / "0a" / "0a1b2c").write_bytes(b"d" * b["size"])
        self.write_files(root / "code" / "tool" / "target" / "debug", ["tool"], 150_000)
        self.write_files(root / "code" / "web" / "node_modules" / "left-pad", ["index.js"], 50_000)
        self.write_files(root / "Games" / "steamapps" / "common" / "Atlas", ["data.pak"], 120_000)
        self.write_files(root / "vms", ["disk.vmdk"], 90_000)
        self.write_files(root / "Videos", ["trip.mov"], 80_000)
        self.write_files(root / "Library" / "Caches" / "com.example.app", ["blob"], 40_000)
        # Enough plain files for a full page of largest files, so the window can scroll.
        self.write_files(root / "notes", [f"note_{i:02}.txt" for i in range(60)], 1_000)
        return root

    def open_category(self, label, heading):
        self.press_css(".bar .crumbs button")  # the root crumb: back to the categories
        self.until(heading_starts("Storage breakdown"), "the categories did not show")
        row = f"//div[contains(@class,'legend')]//button[span[@class='label']={json.dumps(label)}]"
        self.until(f"return !!document.evaluate({row!r}, document, null, 9, null).singleNodeValue",
                   f"no legend row {label}")
        self.click(self.session.find(row, "xpath"))
        self.until(heading_starts(heading), f"{label} did not open its group list")
        self.settle()
        self.assertIsNone(self.warning(), f"{label}: {self.warning()}")
        return self.js(GROUP_ROWS)

    def test_each_grouped_category_opens_its_groups_and_backups_show_their_facts(self):
        root = self.make_fixture()
        self.start()
        self.agree(remember="no")
        self.scan_folder(root)

        backups = self.open_category("iOS backups", "Backup folders")
        backup_root = root / "Library" / "Application Support" / "MobileSync" / "Backup"
        expected = []
        for b in BACKUPS:
            date = self.js(LOCAL_DATE, b["date"].isoformat() + "Z")
            system = ("iPadOS " if b["model"].startswith("iPad") else "iOS ") + b["version"]
            plists = sum(p.stat().st_size for p in (backup_root / b["folder"]).glob("*.plist"))
            expected.append({
                "name": b["name"],
                "facts": [f"{date} · {system} · {b['model']}",
                          "Apple device backups · " + ("Encrypted" if b["encrypted"] else "Unencrypted") +
                          (" · Marked finished" if b["state"] == "finished" else " · Not marked finished"),
                          "Sharing unverified · full size"],
                "size": format_size(b["size"] + plists),
                "reveal": str(backup_root / b["folder"]),
            })
        self.assertEqual(backups, expected)
        self.assertIn("The newest backup counts in full.", self.js("return document.querySelector('.backupNote')?.textContent"))
        self.capture("backup-folders.png")

        # Opening a backup row shows its facts above its files.
        self.click(self.session.find(".legend .legendRow"))
        self.until("return document.querySelector('.backupPanel b')?.textContent === arguments[0]"
                   .replace("arguments[0]", json.dumps(BACKUPS[0]["name"])), "the backup did not open")
        self.assertEqual(self.js("return [...document.querySelectorAll('.backupPanel small')].map(s => s.textContent.trim())"),
                         expected[0]["facts"])

        groups = {
            "Developer": [("tool", "Rust debug builds · 1 files", 150_000),
                          ("web", "Project dependencies · 1 files", 50_000)],
            "Games": [("Atlas", "Steam games · 1 files", 120_000)],
            "Disk images": [("vms", "Folder · 1 files", 90_000)],
            "Movies & video": [("Videos", "Video folders · 1 files", 80_000)],
            "Caches": [("com.example.app", "App caches · 1 files", 40_000)],
        }
        for label, rows in groups.items():
            shown = self.open_category(label, "Storage groups")
            self.assertEqual([(r["name"], r["facts"], r["size"]) for r in shown],
                             [(name, [facts], format_size(size)) for name, facts, size in rows], label)

    def test_whats_using_space_scrolls_to_the_sources_panel(self):
        root = self.make_fixture()
        self.start()
        self.agree(remember="no")
        self.scan_folder(root)
        kinds = self.until("const rows = [...document.querySelectorAll('.sources .sourceRow b')];"
                           "return rows.length && rows.map(b => b.textContent);", "no sources panel")
        self.assertEqual(kinds[0], "Apple device backups")
        self.assertIn("Steam games", kinds)
        self.assertEqual(self.js("return window.scrollY"), 0)
        self.assertGreater(self.js("return document.getElementById('groups').getBoundingClientRect().top"),
                           self.js("return window.innerHeight") / 2)
        self.press("What’s using space ↓", "//div[contains(@class,'bar')]//")
        # The title keeps its scroll margin clear of the sticky header.
        self.until("const title = document.getElementById('groups');"
                   "const margin = parseFloat(getComputedStyle(title).scrollMarginTop);"
                   "return margin > 0 && Math.abs(title.getBoundingClientRect().top - margin) < 2",
                   "the sources panel was not scrolled to the top")
        self.assertGreater(self.js("return window.scrollY"), 0)

        # A kind opens to its folders, and a folder opens in the Folders view.
        self.click(self.session.find("//section[contains(@class,'sources')]//button[.//b='Apple device backups']",
                                     "xpath"))
        folder = self.until("const rows = [...document.querySelectorAll('.sourceDetails .line')];"
                            "return rows.length === 2 && rows.map(r => [r.querySelector('b').textContent, "
                            "r.dataset.reveal]);", "the backups kind did not open")
        self.assertEqual([name for name, _ in folder], ["Backup folder 1", "Backup folder 2"])
        self.capture("sources-panel.png")
        self.click(self.session.find(".sourceDetails .line"))
        self.until(heading_starts("Contents"), "the backup folder did not open")
        self.settle()
        self.assertEqual(self.js("return document.querySelector('.focusPath').textContent"), folder[0][1])
        self.assertEqual(self.js("return document.querySelector('.switch .lit').textContent"), "Folders")

if __name__ == "__main__":
    main(sys.modules[__name__])
