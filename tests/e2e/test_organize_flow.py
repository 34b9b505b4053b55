#!/usr/bin/env python3
"""The Organize page in the real window: a chosen folder's loose files with their thumbnails and
folder states, a text file's preview, a folder name edited in a row, and "Check destinations"
answering a reason beside the row or that no conflict was found; the folder's tree is the same
afterwards. At both window sizes the labels of the tools and the options keep clear of their
controls.

    test_organize_flow.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import json
import os
import pathlib
import struct
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import SIZES, PageCase, main  # noqa: E402

ROWS = """
return [...document.querySelectorAll('.draftRow')].map(r => ({
  name: r.querySelector('.draftFile b').textContent,
  thumb: r.querySelector('img.draftThumb')?.naturalWidth ?? 0,
  state: r.querySelector('.folderState')?.textContent ?? null,
  target: r.querySelector('.draftLabel')?.textContent ?? null,
  message: r.querySelector('.draftMessage')?.textContent ?? null,
}));
"""
NO_CONFLICTS = "No conflicts found at last check. No files or folders changed."


def png(width, height, rgb):
    """A small real PNG of one colour."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def tree(root):
    """Every entry under `root` with its kind, size, mode and modification time."""
    out = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = pathlib.Path(folder) / name
            st = path.lstat()
            out[str(path.relative_to(root))] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return out


class OrganizeFlow(PageCase):
    def make_fixture(self):
        root = self.fixtures / "loose"
        (root / "Docs").mkdir(parents=True)
        (root / "beach.png").write_bytes(png(64, 48, (30, 120, 200)))
        (root / "sunset.png").write_bytes(png(40, 40, (240, 120, 40)))
        (root / "notes.txt").write_text("hello notes\n" * 40)
        (root / "report.pdf").write_bytes(b"%PDF-1.4\n" + b"0" * 300)
        (root / "empty.txt").write_bytes(b"")
        (root / "Docs" / "notes.txt").write_text("already here\n")
        return root

    def rows(self):
        return {row["name"]: row for row in self.js(ROWS)}

    def until_rows(self, check, message):
        self.until(f"const rows = (() => {{{ROWS}}})(); return ({check})(rows);", message)

    def edit_folder(self, name, folder):
        field = f"input[aria-label={json.dumps('Folder for ' + name)}]"
        if not self.js(f"return !!document.querySelector({json.dumps(field)})"):
            self.press_css(f"button[aria-label={json.dumps('Edit destination for ' + name)}]")
        self.until(f"return !!document.querySelector({json.dumps(field)})", "the row's editor did not open")
        self.session.replace_text(self.session.find(field), folder)

    def check_labels(self):
        """The tools' and the options' labels keep clear of their controls at both sizes."""
        self.press_css(".draftOptions summary")
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                self.assertLabelsClear(".draftTools label:not(.draftSearch), .draftOptions label",
                                       ["Filename prefix", "Folder layout", "Group", "Sort"])
                self.capture(f"organize-{width}x{height}.png")
        self.press_css(".draftOptions summary")
        self.resize(*SIZES[0])

    def test_a_folders_plan_is_checked_row_by_row_and_nothing_on_disk_changes(self):
        root = self.make_fixture()
        before = tree(root)
        self.start()
        self.agree(remember="no")
        self.press("Organize", "//aside//")
        self.place.queue_picks(str(root))
        self.press("Choose a folder")
        self.until("return !!document.querySelector('.draft') && !document.querySelector('.overlay')",
                   "the folder's preview did not show")
        self.assertIsNone(self.warning())
        self.assertEqual(self.js("return document.querySelector('.chooseLoose h2').textContent"), "loose")
        self.assertEqual(self.js("return document.querySelector('.chooseLoose p').textContent"),
                         f"{root} · 4 loose files")

        self.until_rows("rows => rows.filter(r => r.thumb > 0).length === 2", "the pictures' thumbnails did not show")
        self.until_rows("rows => rows.every(r => r.state === 'Would create folder')", "the folder states did not arrive")
        rows = self.rows()
        self.assertEqual(sorted(rows), ["beach.png", "notes.txt", "report.pdf", "sunset.png"])
        self.assertEqual({n: (r["thumb"] > 0, r["target"]) for n, r in rows.items()}, {
            "beach.png": (True, "loose / Photos"), "sunset.png": (True, "loose / Photos"),
            "notes.txt": (False, "loose / Documents"), "report.pdf": (False, "loose / Documents")})
        self.capture("organize.png")
        self.check_labels()

        notes = "//div[contains(@class,'draftRow')][.//b[normalize-space(.)='notes.txt']]//button[contains(@class,'draftFile')]"
        self.click(self.session.find(notes, "xpath"))
        self.until("return document.querySelector('.filePanel pre')?.textContent.startsWith('hello notes')",
                   "the text file's preview did not show")
        self.press_css("button[aria-label='Close preview']")
        self.until("return !document.querySelector('.filePanel')", "the file panel did not close")

        self.edit_folder("notes.txt", "Docs")
        self.until_rows("rows => rows.some(r => r.name === 'notes.txt' && r.target === 'loose / Docs'"
                        " && r.state === 'Existing folder')", "the edited folder's state did not arrive")
        self.press("Check destinations")
        self.until("return document.querySelector('.draftIssues b')?.textContent === '1 files need attention'",
                   "the check's issue was not shown")
        rows = self.rows()
        self.assertEqual(list(rows), ["notes.txt"])
        self.assertEqual(rows["notes.txt"]["message"], "An item already exists here.")
        self.capture("organize-issue.png")

        self.edit_folder("notes.txt", "Fresh")
        self.until("return document.querySelector('.draftIssues b')?.textContent"
                   " === 'Changes made · Check destinations again'", "the edit did not clear the check")
        self.press("Check destinations")
        self.until(f"return document.querySelector('.draftClear')?.textContent === {json.dumps(NO_CONFLICTS)}",
                   "the clean check was not reported")
        self.assertEqual(len(self.rows()), 4)
        self.assertIsNone(self.js("return document.querySelector('.draftAlert')?.textContent ?? null"))
        self.assertEqual(tree(root), before)


if __name__ == "__main__":
    main(sys.modules[__name__])
