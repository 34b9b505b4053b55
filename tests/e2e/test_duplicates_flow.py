#!/usr/bin/env python3
"""The Duplicates page in the real window: a group too large for one page is paged with its
keepers kept, and a copy that changed after the comparison fails its group's recheck there. The
scope buttons keep their icons and labels inside them at both window sizes.

    test_duplicates_flow.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import SIZES, PageCase, main  # noqa: E402

REVIEW = """
const review = document.querySelector('.exactReview');
if (!review) return null;
return {
  heading: review.querySelector('h2').textContent,
  pages: [...review.querySelectorAll('.exactPages [role=status]')].map(s => s.textContent),
  next: [...review.querySelectorAll('.exactPages button')].filter(b => b.textContent.trim() === 'Next').map(b => b.disabled),
  groups: [...review.querySelectorAll('.exactGroup')].map(g => ({
    head: g.querySelector('.exactHead b').textContent,
    status: g.querySelector('.exactHead span').textContent,
    copies: g.querySelector('.spanNote')?.textContent ?? null,
    box: g.querySelector('.recheckBox p')?.textContent ?? null,
    alert: g.querySelector('.recheckBox [role=alert]')?.textContent ?? null,
    rows: [...g.querySelectorAll('.exactRow')].map(r => r.dataset.reveal),
    kept: [...g.querySelectorAll('.exactRow')].filter(r => r.querySelector('button.keep').getAttribute('aria-pressed') === 'true').map(r => r.dataset.reveal),
  })),
};
"""
SCOPES = """
return [...document.querySelectorAll('.dupeScopes button')].map(b => ({
  text: b.textContent.trim(), box: e2e.content_rect(b), text_rect: e2e.text_rect(b), lines: e2e.lines(b),
  icon: e2e.rect(b.querySelector('svg'))}));
"""
SPANS = "This group spans multiple pages."
CHANGED = "A copy changed or became unavailable. Compare files again before choosing keepers."


class DuplicatesFlow(PageCase):
    def compare_all_files(self, root):
        self.start()
        self.agree(remember="no")
        self.scan_folder(root)
        self.press("Duplicates", "//aside//")
        self.press("All files", "//div[@aria-label='Compare by type']//")
        self.record_cards()
        self.press("Compare files")
        self.until("return !!document.querySelector('.exactReview') && !document.querySelector('.overlay')",
                   "the comparison did not answer")
        card = next((c for c in self.cards() if c["label"] == "Comparing files"), None)
        self.assertIsNotNone(card, "no comparison card was shown")
        self.assertIn("Local comparison · Files stay unchanged", card["first"])
        self.assertIsNone(self.warning())

    def review(self):
        return self.js(REVIEW)

    def keep(self, path):
        self.press_css(f"button[aria-label={json.dumps('Keep ' + str(path))}]")

    def go(self, button, page, pages):
        self.press(button, "//div[contains(@class,'exactPages')]//")
        self.until(f"return [...document.querySelectorAll('.exactPages [role=status]')]"
                   f".every(s => s.textContent === 'Page {page} of {pages}')", f"page {page} did not load")
        # The review's top, brought into view with the new page, is not hidden under the header.
        self.assertTrue(self.js("return document.querySelector('.exactReview').getBoundingClientRect().top >="
                                " document.querySelector('header.header').getBoundingClientRect().bottom"))

    def test_a_group_of_120_copies_pages_as_50_50_20_and_keeps_its_keepers(self):
        root = self.fixtures / "library"
        copies = [root / "copies" / f"copy_{i:03}.bin" for i in range(120)]
        self.write_files(root / "copies", [p.name for p in copies], 4_000, b"same")
        self.write_files(root / "other", ["one.bin"], 4_000, b"diff")
        self.write_files(root / "other", ["two.bin"], 999)
        self.compare_all_files(root)

        expected = [  # page, first copy, last copy
            (1, 0, 50), (2, 50, 100), (3, 100, 120)]
        review = self.review()
        self.assertEqual(review["heading"], "1 verified group")
        self.assertEqual(review["pages"], ["Page 1 of 3"] * 2)
        self.keep(copies[3])
        self.keep(copies[40])
        self.until("return document.querySelector('.exactHead span').textContent === '2 marked to keep on this page'",
                   "the keepers were not marked")
        for page, first, last in expected:
            if page > 1:
                self.go("Next", page, 3)
            (group,) = self.review()["groups"]
            self.assertEqual(group["head"], "Group 1 · 120 identical files")
            self.assertEqual(group["copies"], f"Copies {first + 1}–{last} of 120 · {SPANS}")
            self.assertEqual(group["rows"], [str(p) for p in copies[first:last]])
            if page == 1:
                self.assertEqual(group["kept"], [str(copies[3]), str(copies[40])])
            else:
                self.assertEqual((group["kept"], group["status"]), ([], "None marked on this page"))
                self.assertEqual(group["box"], "Check the whole group across all pages.")
        self.assertEqual(self.review()["next"], [True, True])

        self.go("Previous", 2, 3)
        self.go("Previous", 1, 3)
        (group,) = self.review()["groups"]
        self.assertEqual(group["kept"], [str(copies[3]), str(copies[40])])
        self.assertEqual(group["status"], "2 marked to keep on this page")
        self.capture("duplicates.png")
        self.check_scopes()

    def check_scopes(self):
        self.js("window.scrollTo(0, 0);")
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                scopes = self.js(SCOPES)
                self.assertEqual(len(scopes), 7)
                for scope in scopes:
                    self.assertInside(scope["text_rect"], scope["box"], f"the label {scope['text']!r}")
                    self.assertInside(scope["icon"], scope["box"], f"the icon of {scope['text']!r}")
                    self.assertLessEqual(scope["lines"], 2, scope)
                self.capture(f"duplicates-{width}x{height}.png")

    def test_a_changed_copy_fails_its_groups_recheck_without_a_warning(self):
        root = self.fixtures / "shared"
        for folder in ("a", "b", "c"):
            self.write_files(root / folder, ["report.pdf"], 6_000, b"r")
        for folder in ("x", "y"):
            self.write_files(root / folder, ["notes.txt"], 3_000, b"n")
        self.write_files(root / "z", ["alone.txt"], 3_000, b"z")
        self.compare_all_files(root)
        self.assertEqual(self.review()["heading"], "2 verified groups")
        keeper, changed = root / "a" / "report.pdf", root / "c" / "report.pdf"
        card = f"//section[contains(@class,'exactGroup')][.//div[@data-reveal={json.dumps(str(keeper))}]]//"

        def group_of(path):
            return next(g for g in self.review()["groups"] if str(path) in g["rows"])

        self.keep(keeper)
        self.assertEqual(group_of(keeper)["box"], "Check that all copies still match your selection.")
        self.record_cards()
        self.press("Recheck group", card)
        self.until(f"return !document.querySelector('.overlay') && [...document.querySelectorAll('.recheckBox p')]"
                   f".some(p => p.textContent.startsWith('All 3 files matched byte for byte at '))",
                   "the first recheck did not match")
        recheck = next((c for c in self.cards() if c["label"] == "Rechecking group"), None)
        self.assertIsNotNone(recheck, "no recheck card was shown")

        data = bytearray(changed.read_bytes())
        data[-1] ^= 1
        changed.write_bytes(bytes(data))
        self.press("Recheck group", card)
        self.until("return !document.querySelector('.overlay') && !!document.querySelector('.recheckBox [role=alert]')",
                   "the changed copy's recheck did not fail")
        group = group_of(keeper)
        self.assertEqual(group["alert"], CHANGED)
        self.assertTrue(group["head"].endswith(" · 3 files to recheck"), group["head"])
        other = group_of(root / "x" / "notes.txt")
        self.assertIsNone(other["alert"])
        self.assertTrue(other["head"].endswith(" · 2 identical files"), other["head"])
        self.assertIsNone(self.warning())
        self.capture("recheck.png")


if __name__ == "__main__":
    main(sys.modules[__name__])
