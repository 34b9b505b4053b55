#!/usr/bin/env python3
"""A fixture folder given to the application as a drive, in the real window: the drive's texts on
the map, the legend and the notes, and the layout at the window's first and minimum sizes, checked
by element geometry: pictures of every aspect fit the preview's pane, the largest-files list starts
at the top of the view after paging, the reveal menu keeps its text on one line, and the status bar
keeps every text whole and inside its own box with a long date beside a drive of a long name.

    test_drive_layout.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import GEOMETRY, SIZES, PageCase, format_size, main  # noqa: E402

PICTURES = {"portrait.png": (480, 800), "square.png": (600, 600), "wide.png": (800, 300)}
REPORTS = 120
# A drive whose name is its path, long enough to try the sidebar, the crumbs and the headings.
DRIVE = "Backups of the family photo archive and the old projects"
# The longest stamp a locale writes for a medium date and a short time is longer than the ones
# of en_US, where the tests run.
LONG_DATE = "Wednesday, 30 September 2026 at 23:59"

HELPERS = """
window.e2e = Object.assign(window.e2e || {}, {
  bar: () => document.querySelector('.filePages .filePageBar span')?.textContent ?? null,
  rows: () => [...document.querySelectorAll('.filePages .previewFile')].map((b) => b.dataset.reveal),
  button: (text, scope = document) =>
    [...scope.querySelectorAll('button')].filter((b) => b.textContent.trim() === text || b.ariaLabel === text),
  type: (text) => {
    const field = document.querySelector("input[aria-label='Search files in this view']");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
    field.dispatchEvent(new Event('input', {bubbles: true}));
  },
});
"""


def write_png(path, width, height):
    rows = b"".join(b"\x00" + bytes((40, 120, 200)) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class DriveLayout(PageCase):
    def environment(self):
        self.disk = self.fixtures / DRIVE
        return {"SORVANE_TEST_DRIVES": str(self.disk)}

    def make_disk(self):
        """Reports for two full pages of largest files, three pictures, and one sparse file larger
        than the whole file system, so the file total exceeds the space used on the disk."""
        (self.disk / "docs").mkdir(parents=True)
        for i in range(REPORTS):
            (self.disk / "docs" / f"Report {i:03}.txt").write_bytes(b"r" * (2000 + 10 * i))
        (self.disk / "pics").mkdir()
        for name, (width, height) in PICTURES.items():
            write_png(self.disk / "pics" / name, width, height)
        fs = os.statvfs(self.disk)
        with open(self.disk / "sparse.vmdk", "wb") as f:
            f.truncate(2 * fs.f_blocks * fs.f_frsize + 1)
        return sum(p.stat().st_size for p in self.disk.rglob("*") if p.is_file())

    def scan_disk(self):
        total = self.make_disk()
        self.start()
        self.agree(remember="no")
        self.record_cards()
        self.press(f"Scan {self.disk}", "//aside//", "the fixture drive has no scan button")
        self.until(self.showing(self.disk) + " && !document.querySelector('.overlay')", "the drive scan did not show")
        self.js(GEOMETRY)
        self.js(HELPERS)
        return total

    def text(self, css):
        return self.js("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null",
                       css)

    def test_a_drive_shows_the_used_space_its_name_and_the_note_on_file_totals(self):
        total = self.scan_disk()
        self.assertTrue(any(c["label"] == "Scanning internal data volume" for c in self.cards()), self.cards())
        self.assertEqual(self.text(".aside .source b"), str(self.disk))
        self.assertEqual(self.text(".bar .crumbs button"), str(self.disk))
        used = self.text(".statusBar .capacity b")
        self.assertRegex(used, r"^[0-9.]+ [KMGTP]?B used$")
        used = used.removesuffix(" used")
        self.assertEqual(self.text(".core small"), "Disk used")
        self.assertEqual(self.text(".core strong"), used)
        self.assertEqual(self.text(".legend h2"), "Storage breakdown By file size")
        self.assertEqual(self.text(".coverage.accounting b"), f"{used} used on disk.")
        self.assertIn(f"The map groups {format_size(total)} in file sizes.", self.text(".coverage.accounting"))

    def test_the_layout_holds_at_the_first_and_the_minimum_window_size(self):
        self.scan_disk()
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                self.check_status_bar()
                self.check_long_names()
                self.js("window.scrollTo(0, 0);")
                self.capture(f"status-bar-{width}x{height}.png")
                self.check_reveal_menu()
                self.check_paging()
                self.check_preview()
                self.capture(f"layout-{width}x{height}.png")
        self.check_preview_returns_focus()

    def check_status_bar(self):
        """Each item of the bar (its icon and text, or the button) lies inside the bar, apart from
        the others, and its text whole on one line inside the item's own box."""
        self.js("""
            const span = [...document.querySelectorAll('.statusBar > div > span')]
                .find((s) => s.querySelector('b')?.textContent === 'Last scan');
            span.lastChild.textContent = arguments[0];
        """, LONG_DATE)
        self.session.execute_async("e2e.frames(2, arguments[0]);")
        bar, items = self.js("""
            const bar = document.querySelector('.statusBar');
            const items = [...bar.querySelectorAll(':scope > div, :scope > button')].filter((e) => e.offsetParent);
            return [e2e.rect(bar), items.map((e) => ({
                text: e.textContent, rect: e2e.rect(e), text_rect: e2e.text_rect(e), lines: e2e.lines(e),
                parts: [...e.children].filter((c) => c.offsetParent).map((c) => e2e.rect(c)),
                icon: e.querySelector('svg') && e2e.rect(e.querySelector('svg')),
                label: e.querySelector(':scope > span') && e2e.text_rect(e.querySelector(':scope > span'))}))];
        """)
        self.assertIn(f"Last scan {LONG_DATE}", [i["text"] for i in items])
        for i, item in enumerate(items):
            what = repr(item["text"])
            self.assertEqual(item["lines"], 1, f"{what} takes more than one line")
            self.assertInside(item["rect"], bar, f"{what} in the bar")
            self.assertInside(item["text_rect"], item["rect"], f"the text of {what}")
            for part in item["parts"]:
                self.assertInside(part, item["rect"], f"a part of {what}")
            if item["icon"] and item["label"]:
                self.assertLessEqual(item["icon"]["right"], item["label"]["left"] + 0.5, f"the icon of {what} is over its text")
            for other in items[i + 1:]:
                apart = (item["rect"]["right"] <= other["rect"]["left"] + 0.5
                         or item["rect"]["bottom"] <= other["rect"]["top"] + 0.5)
                self.assertTrue(apart, f"{what} {item['rect']} runs into {other['text']!r} {other['rect']}")
        # However long the drive's name, the work area keeps to its column.
        self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), self.js("return window.innerWidth"))

    def check_long_names(self):
        """The drive's button, named by its long path, keeps its words inside the sidebar; the
        crumbs cut the name to their row."""
        aside, buttons = self.js("""
            const aside = document.querySelector('.aside');
            return [e2e.content_rect(aside), [...aside.querySelectorAll('button')].filter((b) => b.offsetParent)
                .map((b) => ({text: b.textContent.trim(), rect: e2e.rect(b), text_rect: e2e.text_rect(b)}))];
        """)
        self.assertIn(f"Scan {self.disk}", [b["text"] for b in buttons])
        # The sidebar scrolls by itself: only its width bounds a button.
        aside.update(top=float("-inf"), bottom=float("inf"))
        for button in buttons:
            self.assertInside(button["text_rect"], button["rect"], f"the words of {button['text']!r}")
            self.assertInside(button["rect"], aside, f"the button {button['text']!r} in the sidebar")
        # In the crumbs the name is cut at its end where the row has no room for it.
        crumbs, name, cut = self.js("""
            const name = document.querySelector('.bar .crumbs button:first-child span');
            return [e2e.rect(document.querySelector('.bar .crumbs')), name && e2e.rect(name),
                    name && getComputedStyle(name).textOverflow];
        """)
        self.assertEqual(cut, "ellipsis")
        self.assertInside(name, crumbs, "the location's name in the crumbs")

    def check_reveal_menu(self):
        # WebKitWebDriver's right button sends no context-menu event: the row gets the event a
        # right-click at its centre would send.
        # The menu closes on any scroll, so the row is brought into view first.
        self.js("document.querySelector('.filePages .previewFile').scrollIntoView({block: 'center'});")
        self.session.execute_async("e2e.frames(3, arguments[0]);")
        self.js("""
            const row = document.querySelector('.filePages .previewFile');
            const r = e2e.rect(row);
            row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
                                                             clientX: r.left + r.width / 2, clientY: r.top + r.height / 2}));
        """)
        self.until("return !!document.querySelector('.finderMenu [role=menuitem]')", "no reveal menu opened")
        menu, item, lines = self.js("const item = document.querySelector('.finderMenu [role=menuitem]');"
                                    "return [e2e.rect(item.parentElement), e2e.rect(item), e2e.lines(item)];")
        self.assertEqual(self.text(".finderMenu [role=menuitem]"), "Reveal in File Explorer")
        self.assertEqual(lines, 1)
        self.assertLessEqual(item["right"], menu["right"])
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));")
        self.until("return !document.querySelector('.finderMenu')", "the reveal menu stayed open")

    def list_top(self):
        """The list's top and the bottom of the header that sticks over the view's top."""
        self.session.execute_async("e2e.frames(3, arguments[0]);")
        return self.js("return [e2e.rect(document.querySelector('.filePages')).top,"
                       " e2e.rect(document.querySelector('header.header')).bottom, window.scrollY];")

    def page_to(self, name, index, bar):
        buttons = self.session.find_all(f"//section[contains(@class,'filePages')]//button[normalize-space(.)="
                                        f"{json.dumps(name)}]", "xpath")
        self.click(buttons[index])
        self.until(f"return e2e.bar() === {json.dumps(bar)} && e2e.rows().length === 50", f"no {bar}")
        top, header, scrolled = self.list_top()
        self.assertGreater(scrolled, 0, "the list is not below the fold, so paging cannot show its scroll")
        self.assertGreaterEqual(top, header - 1, f"after {name} the list's top is under the header")
        self.assertLessEqual(top, header + 32, f"after {name} the list's top is not at the top of the view")
        self.assertTrue(self.js("return document.activeElement === document.querySelector('.filePages')"))

    def check_paging(self):
        self.page_to("Next", -1, "Page 2 · 50 files")
        self.page_to("Previous", 0, "Page 1 · 50 files")

    def check_preview(self):
        for name, (width, height) in PICTURES.items():
            self.js("e2e.type(arguments[0]);", name)
            self.until(f"const rows = e2e.rows(); return rows.length === 1 && rows[0].endsWith({json.dumps('/' + name)})",
                       f"the search for {name} did not find it")
            self.js("document.querySelector('.filePages .previewFile').click();")
            self.until("const img = document.querySelector('dialog.inspector .media img');"
                       "return img && img.complete && img.naturalWidth > 0", f"no picture of {name}")
            self.session.execute_async("e2e.frames(2, arguments[0]);")
            pane, picture = self.js("""
                const media = document.querySelector('dialog.inspector .media');
                const img = media.querySelector('img');
                const r = e2e.rect(media);
                return [{left: r.left + media.clientLeft, top: r.top + media.clientTop,
                         right: r.left + media.clientLeft + media.clientWidth,
                         bottom: r.top + media.clientTop + media.clientHeight,
                         scrolls: media.scrollHeight > media.clientHeight || media.scrollWidth > media.clientWidth},
                        {...e2e.rect(img), ratio: img.naturalWidth / img.naturalHeight}];
            """)
            where = f"{name} in the pane {pane}: {picture}"
            self.assertFalse(pane["scrolls"], where)
            for side in ("left", "top"):
                self.assertGreaterEqual(picture[side], pane[side] - 0.5, where)
            for side in ("right", "bottom"):
                self.assertLessEqual(picture[side], pane[side] + 0.5, where)
            self.assertGreater(min(picture["width"], picture["height"]), 100, where)
            self.assertAlmostEqual(picture["width"] / picture["height"], width / height, delta=0.03, msg=where)
            self.assertAlmostEqual(picture["ratio"], width / height, delta=0.03, msg=where)
            self.js("e2e.button('Close preview')[0].click();")
            self.until("return !document.querySelector('dialog.inspector')", "the preview did not close")
        self.check_text_scrolls()
        self.js("e2e.type('');")
        self.until("return e2e.bar() === 'Page 1 · 50 files'", "the cleared search did not list the first page")

    def check_preview_returns_focus(self):
        """Closed by Escape or by its close button, the preview gives the keyboard focus back to the
        row that opened it, so the next Tab goes on from there."""
        rows = "document.querySelectorAll('.filePages .previewFile')"
        self.js(f"{rows}[1].scrollIntoView({{block: 'center'}}); {rows}[1].focus();")
        for close in ("Escape", "the close button"):
            with self.subTest(close=close):
                self.session.keys("\ue007")
                self.until("return !!document.querySelector('dialog.inspector[open]')", "Enter did not open the preview")
                if close == "Escape":
                    self.session.keys("\ue00c")
                else:
                    self.click(self.session.find("dialog.inspector button[aria-label='Close preview']"))
                self.until("return !document.querySelector('dialog.inspector')", "the preview did not close")
                self.assertTrue(self.js(f"return document.activeElement === {rows}[1]"),
                                self.js("return document.activeElement.outerHTML.slice(0, 120)"))
        self.session.keys("\ue004")
        self.assertTrue(self.js(f"return document.activeElement === {rows}[2]"), "Tab did not go on to the next row")

    def check_text_scrolls(self):
        """A text longer than the pane scrolls within it to its last line."""
        name = f"Report {REPORTS - 1:03}.txt"
        self.js("e2e.type(arguments[0]);", name)
        self.until("return e2e.rows().length === 1", f"the search for {name} did not find it")
        self.js("document.querySelector('.filePages .previewFile').click();")
        self.until("return !!document.querySelector('dialog.inspector .media pre')", f"no text of {name}")
        tall, end, bottom = self.js("""
            const media = document.querySelector('dialog.inspector .media');
            const tall = media.scrollHeight > media.clientHeight;
            media.scrollTop = media.scrollHeight;
            const r = e2e.rect(media);
            return [tall, e2e.rect(media.querySelector('pre')).bottom, r.top + media.clientTop + media.clientHeight];
        """)
        self.assertTrue(tall, "the text fits the pane, so it cannot show the pane's scrolling")
        self.assertLessEqual(end, bottom + 0.5, "the text's end cannot be scrolled into the pane")
        self.js("e2e.button('Close preview')[0].click();")
        self.until("return !document.querySelector('dialog.inspector')", "the preview did not close")


class MountedDrive(PageCase):
    """A drive on this build is a mount point: its button scans it, and the files on it, not the
    file system mounted inside it, reach the map."""

    def environment(self):
        self.drive = self.fixtures / "drive"
        return {"SORVANE_TEST_DRIVES": str(self.drive)}

    def setUp(self):
        if os.environ.get(OWN_MOUNTS) != "1":
            self.skipTest("this machine refuses private mount namespaces")
        super().setUp()
        self.mounts = []
        self.mount(self.drive)
        self.write_files(self.drive / "docs", ["a.txt", "b.txt"], 3000)
        self.write_files(self.drive / "music", ["song.mp3"], 9000)
        self.mount(self.drive / "inner")
        self.write_files(self.drive / "inner", ["hidden.txt"], 50_000)

    def mount(self, folder):
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", str(folder)], check=True)
        self.mounts.insert(0, folder)

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            for folder in self.mounts:
                subprocess.run(["umount", "-l", str(folder)], check=False)
            shutil.rmtree(self.fixtures, ignore_errors=True)

    def test_the_button_of_a_drive_that_is_a_mount_point_shows_its_files(self):
        self.start()
        self.agree(remember="no")
        self.record_cards()
        self.press(f"Scan {self.drive}", "//aside//", "the mounted drive has no scan button")
        self.until(self.showing(self.drive) + " && !document.querySelector('.overlay')", "the drive scan did not show")
        self.assertTrue(self.subtitle().startswith("3 files · 1 skipped"), self.subtitle())
        self.assertIsNone(self.warning())
        rows = self.until("const rows = [...document.querySelectorAll('.filePages .previewFile')];"
                          "return rows.length && rows.map(r => r.dataset.reveal);", "no files listed")
        self.assertEqual(sorted(rows), sorted(str(self.drive / p) for p in ["docs/a.txt", "docs/b.txt", "music/song.mp3"]))
        self.capture("mounted-drive.png")


# Mounts made by a test stay in a mount namespace of this run's own.
OWN_MOUNTS = "SORVANE_E2E_OWN_MOUNTS"


def in_own_mount_namespace():
    """Runs this file again inside a private mount namespace where the machine allows one."""
    if os.environ.get(OWN_MOUNTS) is not None:
        return
    unshare = ["unshare", "-m", "--propagation", "private"]
    probe = subprocess.run([*unshare, "true"], capture_output=True)
    os.environ[OWN_MOUNTS] = "1" if probe.returncode == 0 else "0"
    if probe.returncode == 0:
        os.execvp("unshare", [*unshare, sys.executable, *sys.argv])


if __name__ == "__main__":
    in_own_mount_namespace()
    main(sys.modules[__name__])
