#!/usr/bin/env python3
"""Browsing a scan in the real window under Xvfb: the largest files page by page, a typed search,
and the file preview with a text excerpt and a picture.

    test_browse.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import pathlib
import struct
import sys
import unittest
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import webdriver  # noqa: E402

APP = None
ARTIFACTS = None
place = None
AGREEMENT_KEY = "sorvane.eula.2026-12-15"
NOTES = "Notes from the browsing fixture.\n" * 150


def setUpModule():
    global place
    place = webdriver.Workplace(ARTIFACTS)


def tearDownModule():
    place.stop()


def write_png(path, width, height):
    rows = b"".join(b"\x00" + bytes((40, 120, 200)) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# Page-side helpers, defined once per page load.
HELPERS = """
window.e2e = {
  rows: () => [...document.querySelectorAll('.filePages .previewFile')].map(b => b.dataset.reveal),
  bar: () => document.querySelector('.filePages .filePageBar span')?.textContent ?? null,
  pending: () => document.querySelector('.filePages')?.textContent.includes('Finding files') ?? false,
  button: (text, scope = document) =>
    [...scope.querySelectorAll('button')].find(b => b.textContent.trim() === text || b.ariaLabel === text),
  type: (text) => {
    const field = document.querySelector("input[aria-label='Search files in this view']");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
    field.dispatchEvent(new Event('input', {bubbles: true}));
  },
};
"""


class BrowseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = place.home / "browsed"
        docs = cls.folder / "Docs"
        docs.mkdir(parents=True, exist_ok=True)
        for i in range(51):
            (docs / f"Report {i}.txt").write_text("r" * (1000 + 10 * i))
        (cls.folder / "notes").mkdir(exist_ok=True)
        (cls.folder / "notes" / "readme.txt").write_text(NOTES)
        (cls.folder / "pics").mkdir(exist_ok=True)
        write_png(cls.folder / "pics" / "wide.png", 100, 50)

    def setUp(self):
        self.session = place.driver.session(APP, ["--automation"])
        self.assertTrue(self.session.wait_for("return document.getElementById('root')?.childElementCount > 0"),
                        "the page did not render")
        # Scans are not remembered here, so start-up reopens nothing that could race the test's scan.
        self.session.execute(f"localStorage.setItem('{AGREEMENT_KEY}', 'yes'); "
                             "localStorage.setItem('remember', 'no'); window.oldDocument = true; location.reload();")
        # The old document answers too until the reload replaces it: wait for the new one.
        self.assertTrue(self.session.wait_for(
            "return !window.oldDocument && "
            "[...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Choose folder')"))
        self.session.execute(HELPERS)

    def tearDown(self):
        result = self._outcome.result
        if any(test is self for test, _ in result.failures + result.errors):
            try:
                place.display.capture(ARTIFACTS / f"{self.id().split('.')[-1]}-failure.png", self.session.window_rect())
            except Exception as e:  # a screenshot must not hide the test's own outcome
                print(f"screenshot failed: {e}", file=sys.stderr)
        self.session.delete()

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def until(self, script, timeout=30):
        value = self.session.wait_for(script, timeout)
        self.assertTrue(value, f"timed out waiting for: {script}")
        return value

    def scan_fixture(self):
        place.queue_picks(str(self.folder))
        self.js("e2e.button('Choose folder').click();")
        # Until the scan lands the list pages through the sample files.
        self.until("const rows = e2e.rows();"
                   "return rows.length === 50 && rows.every(p => p.startsWith(arguments[0]))"
                   .replace("arguments[0]", repr(str(self.folder) + "/")))

    def test_largest_files_page_with_next_and_previous_and_a_typed_search(self):
        self.scan_fixture()
        first = self.js("return e2e.rows()")
        self.assertEqual(first[0], str(self.folder / "notes" / "readme.txt"))  # the largest
        self.assertEqual(self.js("return e2e.bar()"), "Page 1 · 50 files")
        self.js("e2e.button('Next').click();")
        self.until("return e2e.bar() === 'Page 2 · 3 files'")
        second = self.js("return e2e.rows()")
        self.assertEqual(len(second), 3)
        self.assertFalse(set(first) & set(second))
        self.assertTrue(self.js("return e2e.button('Next').disabled"))
        self.js("e2e.button('Previous').click();")
        self.until("return e2e.bar() === 'Page 1 · 50 files'")
        self.assertEqual(self.js("return e2e.rows()"), first)

        # Three keystrokes 100 ms apart: the list waits for the pause, then shows one answer.
        typed = self.session.execute_async("""
            const done = arguments[0]; const seen = [];
            const observer = new MutationObserver(() => {
              const rows = e2e.rows(); if (rows.length) seen.push(rows.length);
            });
            observer.observe(document.querySelector('.panel.filePages').parentElement, {subtree: true, childList: true});
            e2e.type('r');
            setTimeout(() => e2e.type('re'), 100);
            setTimeout(() => e2e.type('REPORT 1'), 200);
            setTimeout(() => {
              const waiting = e2e.pending();
              const poll = setInterval(() => {
                if (e2e.pending()) return;
                clearInterval(poll); observer.disconnect();
                done({waiting, seen, rows: e2e.rows()});
              }, 20);
            }, 350);
        """)
        self.assertTrue(typed["waiting"], "the search was sent before the typing paused")
        self.assertEqual(set(typed["seen"]), {11}, typed["seen"])
        self.assertEqual(sorted(pathlib.Path(p).name for p in typed["rows"]),
                         sorted(f"Report {i}.txt" for i in [1] + list(range(10, 20))))

    def test_preview_shows_a_text_excerpt_and_a_picture(self):
        self.scan_fixture()
        self.js("document.querySelector(`.previewFile[data-reveal$='/notes/readme.txt']`).click();")
        self.until("return document.querySelector('dialog.inspector[open] .media pre')")
        self.assertEqual(self.js("return document.querySelector('dialog.inspector .media pre').textContent"), NOTES)
        self.assertEqual(self.js("return document.querySelector('dialog.inspector header b').textContent"),
                         "readme.txt")
        self.js("e2e.button('Close preview').click();")
        self.until("return !document.querySelector('dialog.inspector')")

        self.js("e2e.type('wide.png');")
        self.until("return e2e.rows().length === 1")
        self.js("document.querySelector('.previewFile').click();")
        size = self.until("const img = document.querySelector('dialog.inspector .media img');"
                          "return img && img.complete && img.naturalWidth ? [img.naturalWidth, img.naturalHeight] : null")
        self.assertEqual(size, [1280, 640])
        place.display.capture(ARTIFACTS / "preview.png", self.session.window_rect())


def main():
    global APP, ARTIFACTS
    APP, ARTIFACTS, argv = webdriver.test_arguments(sys.argv)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
