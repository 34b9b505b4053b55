#!/usr/bin/env python3
"""The page in the real window as a new user meets it: the first-run agreement, the sample report,
a scan of a chosen folder with its progress card, drilling into a category and back, a cancelled
scan, and a restart that reopens the remembered scan.

    test_page_flows.py --app build/bin/sorvane --artifacts test-artifacts/e2e

Keeps screenshots of the sample report, a real scan and a drilled-down category (and of every
failing test) in the artefacts folder."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import PageCase, format_size, main  # noqa: E402

SAMPLE_SUBTITLE = "Sample data · Scan a folder to see your files."
# The sample report's categories and their sizes in GB, as the legend lists them.
SAMPLE_LEGEND = {"Movies & video": 162.8, "Photos": 131.6, "Games": 121.4, "Archives & installers": 31.5,
                 "Developer": 23.1, "iOS backups": 12.4, "Music": 12.4, "Other": 8.6}
AGREEMENT_KEY = "sorvane.eula.2026-12-15"

LEGEND = """
const legend = document.querySelector('.legend');
if (!legend) return null;
return {heading: legend.querySelector('h2').textContent.replace(/\s+/g, ' ').trim(),
        rows: [...legend.querySelectorAll('.legendRow')].map(r => [
          r.querySelector('.label')?.textContent, r.querySelector('.percent').textContent,
          r.querySelector('strong').textContent])};
"""
CRUMBS = "return [...document.querySelectorAll('.bar .crumbs button')].map(b => b.textContent.trim());"
SEGMENT_COUNT = "return document.querySelectorAll('svg[aria-label=\"Interactive storage map\"] path').length;"
# A point well inside the map segment of the level-0 row `label`, in viewport coordinates, checked
# to hit that segment: the centre of its box may lie outside a curved ring piece.
SEGMENT_POINT = """
const svg = document.querySelector('svg[aria-label="Interactive storage map"]');
const path = [...svg.querySelectorAll('path')].find(p => p.querySelector('title').textContent.startsWith(arguments[0] + ' · '));
if (!path) return null;
const n = path.getAttribute('d').match(/-?\\d+(\\.\\d+)?(e-?\\d+)?/g).map(Number);
const angle = (x, y) => Math.atan2(x, -y);
const a0 = angle(n[0], n[1]);
let a1 = angle(n[7], n[8]);
if (a1 <= a0) a1 += 2 * Math.PI;
const mid = (a0 + a1) / 2, r = (n[2] + n[11]) / 2;
const point = svg.createSVGPoint();
point.x = Math.sin(mid) * r;
point.y = -Math.cos(mid) * r;
const at = point.matrixTransform(svg.getScreenCTM());
return document.elementFromPoint(at.x, at.y) === path ? [at.x, at.y] : null;
"""


def big_tree_parent():
    """A memory-backed temp folder when there is one: the slow scan's many entries are made fast."""
    shm = pathlib.Path("/dev/shm")
    return str(shm) if shm.is_dir() and os.access(shm, os.W_OK) else None


class PageFlows(PageCase):
    def environment(self):
        # A scan of a big tree can end before a press of Cancel lands: in the cancel test every
        # scan waits a while before its walk, so that the press always comes while one runs.
        if self._testMethodName == "test_a_cancelled_scan_keeps_the_previous_report":
            return {"SORVANE_TEST_PAUSE_AT": "scan walk begins", "SORVANE_TEST_PAUSE_MS": "4000"}
        return {}

    def make_scan_fixture(self):
        """1,234 files in four folders of three categories, an empty file and 1,005 links (skipped)."""
        root = self.fixtures / "trip"
        self.write_files(root / "photos", [f"IMG_{i:04}.jpg" for i in range(400)], 10_000)
        self.write_files(root / "camera", [f"shot_{i:03}.png" for i in range(200)], 5_000)
        self.write_files(root / "docs", [f"note_{i:03}.txt" for i in range(300)], 3_000)
        self.write_files(root / "music", [f"track_{i:03}.mp3" for i in range(334)], 20_000)
        (root / "docs" / "empty.txt").write_bytes(b"")
        (root / "links").mkdir()
        for i in range(1005):
            (root / "links" / f"to_{i:04}").symlink_to(root / "music" / f"track_{i % 334:03}.mp3")
        return root

    def assert_scan_shown(self, root):
        self.assertEqual(self.subtitle(), "1,234 files · 1005 skipped · Logical sizes")
        self.assertEqual(self.legend(), {"heading": "Storage breakdown " + format_size(12_580_000), "rows": [
            ["Music", "53.1%", format_size(6_680_000)],
            ["Photos", "39.7%", format_size(5_000_000)],
            ["Documents", "7.2%", format_size(900_000)]]})
        self.assertEqual(self.crumbs(), [root.name])

    def legend(self):
        return self.js(LEGEND)

    def crumbs(self):
        return self.js(CRUMBS)

    def test_first_start_shows_the_agreement_and_then_the_sample_report(self):
        self.start()
        welcome = self.js("const w = document.querySelector('main.welcome');"
                          "return w && {title: w.querySelector('h1').textContent,"
                          "             agreement: w.querySelector('[aria-label=\"License agreement\"]').innerText};")
        self.assertEqual(welcome["title"], "Welcome to Sorvane AI")
        self.assertIn("no warranty", welcome["agreement"].lower())
        self.assertTrue(self.js("return !document.querySelector('.app')"), "the shell must wait for the agreement")
        # Only the web view's own storage is there: no command has saved, recorded or restored.
        self.assertEqual(sorted(p.name for p in self.place.data_folder.iterdir()), ["webview"])

        self.agree()
        self.assertTrue(self.js("return document.querySelector('.aside .remember input').checked"),
                        "scans are remembered from the first start")
        self.assertEqual(self.subtitle(), SAMPLE_SUBTITLE)
        self.assertEqual(self.js("return document.querySelector('.aside .source small').textContent"),
                         "Interactive demo")
        legend = self.legend()
        self.assertEqual(legend["heading"], "Storage breakdown 503.8 GB")
        self.assertEqual({label: size for label, _, size in legend["rows"]},
                         {label: f"{gb} GB" for label, gb in SAMPLE_LEGEND.items()})
        self.assertEqual(legend["rows"][0][:2], ["Movies & video", "32.3%"])
        self.assertGreaterEqual(self.js(SEGMENT_COUNT), len(SAMPLE_LEGEND))
        self.assertIsNone(self.warning())
        self.assertFalse(self.place.data_folder.joinpath("history.sqlite").exists())
        self.capture("sample-report.png")

    def test_a_chosen_folder_scans_into_the_map_and_a_category_drills_down_and_back(self):
        root = self.make_scan_fixture()
        self.start()
        self.agree(remember="no")
        self.scan_folder(root)
        card = next((c for c in self.cards() if "scanCard" in c["kind"]), None)
        self.assertIsNotNone(card, "no scan progress card was shown")
        self.assertTrue(card["first"].startswith("Scanning folder"), card["first"])
        for text in ("Files indexed", "File total · may include shared blocks", "Elapsed", "Cancel scan",
                     "Your files stay on this device"):
            self.assertIn(text, card["first"])
        self.assert_scan_shown(root)
        self.assertEqual(self.js("return document.querySelector('.aside .source small').textContent"), "Local scan")
        self.assertIsNone(self.warning())
        self.capture("scan.png")

        # A click on the Photos segment of the map opens the category: its folders, its files.
        point = self.until(SEGMENT_POINT.replace("arguments[0]", "'Photos'"), "no clickable Photos segment")
        self.session.click_at(*point)
        self.until("return document.querySelector('.legend h2')?.innerText.startsWith('Contents')",
                   "the category did not open")
        self.assertEqual(self.legend()["rows"], [["photos", "80.0%", format_size(4_000_000)],
                                                 ["camera", "20.0%", format_size(1_000_000)]])
        self.assertEqual(self.crumbs(), [root.name, "Photos"])
        self.assertEqual(self.js("return document.querySelector('.focusPath').textContent"), str(root))
        files = self.until("const rows = [...document.querySelectorAll('.filePages .previewFile')];"
                           "return rows.length && rows.map(r => r.dataset.reveal);", "no largest files listed")
        self.assertEqual(len(files), 50)
        self.assertTrue(all(f.startswith(str(root / "photos")) for f in files), files)
        self.capture("category.png")

        self.press_css("nav[aria-label='Navigation history'] button[aria-label=Back]")
        self.until("return document.querySelector('.legend h2')?.innerText.startsWith('Storage breakdown')",
                   "Back did not return to the categories")
        self.assert_scan_shown(root)
        self.assertTrue(self.js("return document.querySelector('button[aria-label=Back]').disabled"))
        self.press_css("nav[aria-label='Navigation history'] button[aria-label=Forward]")
        self.until("return document.querySelector('.legend h2')?.innerText.startsWith('Contents')",
                   "Forward did not reopen the category")
        # The breadcrumb's own back button climbs out again.
        self.press_css(".bar > button[aria-label=Back]")
        self.until("return document.querySelector('.legend h2')?.innerText.startsWith('Storage breakdown')",
                   "the breadcrumb's Back did not return")

    def test_a_cancelled_scan_keeps_the_previous_report(self):
        root = self.make_scan_fixture()
        big = pathlib.Path(tempfile.mkdtemp(prefix="sorvane-big-", dir=big_tree_parent())).resolve()
        self.addCleanup(shutil.rmtree, big, True)
        make_big_tree(big, 3)
        self.start()
        self.agree(remember="no")
        self.scan_folder(root)

        self.place.queue_picks(str(big))
        self.record_cards()
        self.press("Choose folder", "//header//")
        self.press("Cancel scan", "//section[contains(@class,'scanCard')]//", "the slow scan showed no card")
        self.settle()
        self.assertEqual(self.warning(), "Scan cancelled")
        self.assert_scan_shown(root)
        self.assertEqual(self.js("return document.querySelector('.aside .source').title"), str(root))
        card = next(c for c in self.cards() if "scanCard" in c["kind"])
        self.assertTrue(card["first"].startswith("Scanning folder"), card["first"])

    def test_a_restart_reopens_the_remembered_scan_once_the_agreement_holds(self):
        root = self.make_scan_fixture()
        self.start()
        self.agree(remember="no")
        remember = ".aside .remember input"
        self.assertFalse(self.js(f"return document.querySelector('{remember}').checked"))
        self.click(self.session.find(remember))
        self.assertTrue(self.js(f"return document.querySelector('{remember}').checked"))
        self.assertEqual(self.js("return localStorage.getItem('remember')"), "yes")
        self.scan_folder(root)

        self.restart({AGREEMENT_KEY: "yes", "remember": "yes"})
        self.until(self.showing(root), "the remembered scan did not reopen")
        self.settle()
        self.assert_scan_shown(root)
        self.assertEqual(self.js("return document.querySelector('.aside .source small').textContent"), "Saved scan")
        self.assertIn("Saved scan", self.js("return document.querySelector('.statusBar').innerText"))
        self.assertIsNone(self.warning())

        # With the agreement not yet given, nothing is restored until it is.
        self.js(f"localStorage.removeItem('{AGREEMENT_KEY}');")
        self.restart({AGREEMENT_KEY: None})
        self.assertTrue(self.js("return !!document.querySelector('main.welcome') && !document.querySelector('.app')"),
                        "the agreement was not asked for again")
        self.assertEqual(self.session.invoke("expand", {"root": str(root), "category": None}), {"ok": []})
        self.agree(restored=root)
        self.assert_scan_shown(root)
        expanded = self.session.invoke("expand", {"root": str(root), "category": None})
        self.assertEqual(len(expanded["ok"]), 1234)


def make_big_tree(root, folders):
    """`folders` folders of 1,000 one-byte files, hard links of one folder's files (quick to make)."""
    base = root / "d0"
    base.mkdir()
    for i in range(1000):
        (base / f"f{i:03}.bin").write_bytes(b"x")
    for k in range(1, folders):
        subprocess.run(["cp", "-al", str(base), str(root / f"d{k}")], check=True)


if __name__ == "__main__":
    main(sys.modules[__name__])
