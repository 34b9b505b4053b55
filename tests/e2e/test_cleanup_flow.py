#!/usr/bin/env python3
"""The Cleanup plan in the real window: the plan of a scanned folder ranks its cards, an ignored
card stays out after a restart and comes back at once when Settings restores it, and measuring a
deleted suggestion again records what was freed, its amount at the right of the history's line.

    test_cleanup_flow.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import json
import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import SIZES, PageCase, main  # noqa: E402

AGREEMENT_KEY = "sorvane.eula.2026-12-15"
IGNORED_KEY = "ignoredSuggestions.v1"
DAY = 86_400

CARDS = """
return [...document.querySelectorAll('.picks .idea')].map(card => ({
  title: card.querySelector('.ideaHead b').textContent,
  size: card.querySelector('.ideaHead strong').textContent,
  name: card.querySelector('.ideaName').textContent,
  path: card.dataset.reveal,
}));
"""
LOADED = "return !!document.querySelector('.picks') && !document.querySelector('.picks .pickLoading')"
# Every command the page sends from now on, by name.
RECORD_COMMANDS = """
window.__commands = [];
const shell = window.__SORVANE__, invoke = shell.invoke.bind(shell);
shell.invoke = (cmd, args) => { window.__commands.push(cmd); return invoke(cmd, args); };
"""
SETTINGS = "document.querySelector('dialog[open][aria-label=\"Settings\"]')"
# The look of the update button and the lines of the ignored suggestions.
SETTINGS_LOOK = f"""
const dialog = {SETTINGS};
const check = [...dialog.querySelectorAll('button')].find(b => b.textContent.trim() === 'Check and download update');
const look = (el) => {{ const s = getComputedStyle(el);
  return {{border: s.borderTopWidth + ' ' + s.borderTopStyle, background: s.backgroundColor, radius: s.borderTopLeftRadius}}; }};
const rule = (l) => {{ const s = getComputedStyle(l);
  return {{text: l.textContent.trim().split(/\\s+/)[0], border: s.borderTopWidth + ' ' + s.borderTopStyle,
          space: [s.marginTop, s.paddingTop]}}; }};
return {{check: look(check), quiet: look(dialog.querySelector('.ignored button')),
        updates: [...dialog.querySelectorAll('.updates > .actionLine')].map(rule),
        lines: [...dialog.querySelectorAll('.ignored')].map(l => ({{...rule(l), text: l.querySelector('span').textContent}}))}};
"""


class CleanupFlow(PageCase):
    def make_downloads(self):
        """Large files as sparse files, all last changed a year ago but one video, and a build folder
        whose newest output is ten days old (too recent to suggest)."""
        root = self.fixtures / "home"
        year_ago = time.time() - 365 * DAY
        files = {
            "Downloads/setup.msi": 400_000_000,
            "Downloads/tools.msi": 300_000_000,
            "Downloads/photos.zip": 500_000_000,
            "Movies/cut.mov": 1_000_000_000,
            "Movies/raw.mov": 200_000_000,
            "proj/target/debug/app": 150_000_000,
        }
        for name, size in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            with open(path, "wb") as f:
                f.truncate(size)
            if name != "Movies/raw.mov":
                when = year_ago if not name.startswith("proj/") else time.time() - 10 * DAY
                os.utime(path, (when, when))
        return root

    def plan_of_downloads(self, remember):
        """Starts the application on the downloads' scan and opens its plan; answers their root."""
        root = self.make_downloads()
        self.start()
        self.agree(remember=remember)
        self.scan_folder(root)
        self.open_plan()
        return root

    def open_plan(self):
        self.press("Cleanup plan", "//aside//")
        self.until(LOADED, "the cleanup plan did not load")
        self.assertIsNone(self.js("return document.querySelector('.picks [role=alert]')?.textContent ?? null"))

    def ignore(self, path):
        self.press("Ignore", f"//article[@data-reveal={json.dumps(str(path))}]//")
        self.until("return !document.querySelector(" + json.dumps(f'.idea[data-reveal="{path}"]') + ")",
                   f"the ignored card {path} stayed")

    def names(self):
        return [card["name"] for card in self.js(CARDS)]

    def test_the_plan_of_a_scan_shows_its_cards_in_ranked_order(self):
        root = self.plan_of_downloads(remember="no")
        # The best card of each kind comes first; the second installer follows them.
        self.assertEqual(self.js(CARDS), [
            {"title": "Review downloaded installers", "size": "400 MB", "name": "setup.msi · Installer",
             "path": str(root / "Downloads/setup.msi")},
            {"title": "Check extracted archives", "size": "500 MB", "name": "photos.zip · Archive",
             "path": str(root / "Downloads/photos.zip")},
            {"title": "Move finished video projects", "size": "1 GB", "name": "cut.mov · Video",
             "path": str(root / "Movies/cut.mov")},
            {"title": "Review downloaded installers", "size": "300 MB", "name": "tools.msi · Installer",
             "path": str(root / "Downloads/tools.msi")},
        ])
        self.press("More suggestions", "//section[contains(@class,'picks')]//")
        self.until("return document.querySelectorAll('.picks .idea').length === 5", "no fifth card")
        self.assertEqual(self.names()[4], "raw.mov · Video")
        self.capture("cleanup-plan.png")

    def test_an_ignored_suggestion_stays_out_after_a_restart(self):
        root = self.plan_of_downloads(remember="yes")
        setup = str(root / "Downloads/setup.msi")
        self.ignore(setup)
        stored = json.dumps([{"path": setup, "kind": "Installer"}], separators=(",", ":"))
        self.assertEqual(self.js(f"return localStorage.getItem('{IGNORED_KEY}')"), stored)

        self.restart({AGREEMENT_KEY: "yes", "remember": "yes", IGNORED_KEY: stored})
        self.until(self.showing(root), "the remembered scan did not reopen")
        self.settle()
        self.open_plan()
        # The other installer now leads its kind.
        self.assertEqual(self.names(), ["tools.msi · Installer", "photos.zip · Archive", "cut.mov · Video",
                                        "raw.mov · Video"])

    def test_a_suggestion_restored_in_settings_shows_again_without_a_new_plan(self):
        root = self.plan_of_downloads(remember="no")
        setup, photos = root / "Downloads/setup.msi", root / "Downloads/photos.zip"
        self.ignore(setup)
        self.ignore(photos)
        self.assertEqual(self.names(), ["tools.msi · Installer", "cut.mov · Video", "raw.mov · Video"])

        self.press("Settings", "//aside//")
        self.until(f"return !!{SETTINGS}", "the settings did not open")
        look = self.js(SETTINGS_LOOK)
        # The update check looks like the dialog's other buttons, and each further line of the
        # ignored list stands under a hairline.
        self.assertEqual(look["check"], look["quiet"])
        self.assertNotEqual(look["check"]["border"].split()[1], "none", look)
        self.assertEqual([line["text"] for line in look["lines"]], [f"Installer{setup}", f"Archive{photos}"])
        self.assertEqual(look["lines"][0]["border"].split()[1], "none", look)
        self.assertEqual(look["lines"][1]["border"], "1px solid", look)
        self.assertEqual(look["lines"][1]["space"], ["10px", "10px"], look)
        # The update section's settings are lines of their own, under hairlines after the first.
        self.assertEqual([line["text"] for line in look["updates"]], ["Automatically", "Check", "Send", "Privacy"])
        self.assertEqual([line["border"] for line in look["updates"][1:]], ["1px solid"] * 3, look)
        self.assertTrue(all(line["space"] == ["10px", "10px"] for line in look["updates"][1:]), look)
        for width, height in SIZES:
            self.resize(width, height)
            self.capture(f"settings-{width}x{height}.png")

        self.js(RECORD_COMMANDS)
        self.press("Restore", f"//dialog[@open]//div[contains(@class,'ignored')][.//small[normalize-space(.)="
                              f"{json.dumps(str(setup))}]]//")
        self.until(f"return {SETTINGS}.querySelectorAll('.ignored').length === 1", "the restored line stayed")
        self.press_css("dialog[open] button[aria-label='Close settings']")
        self.until(f"return !{SETTINGS}", "the settings did not close")
        # The best card of each kind first, as before it was ignored.
        self.assertEqual(self.names(), ["setup.msi · Installer", "cut.mov · Video", "tools.msi · Installer",
                                        "raw.mov · Video"])
        self.assertNotIn("cleanup_candidates", self.js("return window.__commands"))
        self.assertEqual(json.loads(self.js(f"return localStorage.getItem('{IGNORED_KEY}')")),
                         [{"path": str(photos), "kind": "Archive"}])

    def test_refreshing_a_deleted_suggestion_records_the_space_it_freed(self):
        root = self.plan_of_downloads(remember="no")
        (root / "Downloads/setup.msi").unlink()
        self.press_css('button[aria-label="Refresh setup.msi"]')
        notice = ("setup.msi · No files left in this suggestion. "
                  "Estimated recovery of 400 MB added to cleanup history.")
        self.until(f"return document.querySelector('.picks > [role=status]')?.textContent === {json.dumps(notice)}",
                   "the refresh did not show its notice")
        self.assertNotIn("setup.msi · Installer", self.names())

        self.press("Cleanup history", "//section[contains(@class,'picks')]//")
        dialog = "document.querySelector('dialog[aria-label=\"Cleanup history\"]')"
        self.until(f"return !!{dialog}.querySelector('.historyTotal')", "the cleanup history did not load")
        self.assertEqual(self.js(f"return {dialog}.querySelector('.historyTotal').textContent"),
                         "400 MB estimated space recovered · 1 event")
        row = self.js(f"return [...{dialog}.querySelectorAll('.line')].map(l => l.innerText)")
        self.assertEqual(len(row), 1)
        self.assertIn("setup.msi", row[0])
        self.assertIn("No longer present · 400 MB", row[0])
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                line, saved = self.js(f"const line = {dialog}.querySelector('.line'), saved = line.querySelector('strong');"
                                      "return [e2e.content_rect(line), {...e2e.rect(saved), text: e2e.text_rect(saved)}];")
                # The saved amount takes only the room of its text, at the right end of the line.
                self.assertAlmostEqual(saved["text"]["right"], line["right"], delta=1, msg=(line, saved))
                self.assertLess(saved["width"], saved["text"]["right"] - saved["text"]["left"] + 2, (line, saved))
                self.capture(f"cleanup-history-{width}x{height}.png")


if __name__ == "__main__":
    main(sys.modules[__name__])
