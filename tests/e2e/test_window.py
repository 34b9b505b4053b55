#!/usr/bin/env python3
"""The real window under Xvfb, driven through WebKitWebDriver as a user's page would drive it.

    test_window.py --app build/bin/sorvane --artifacts test-artifacts/e2e

Keeps a screenshot of the window, and one of every failing test, in the artefacts folder."""
import pathlib
import sys
import time
import unittest
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import webdriver  # noqa: E402

APP = None
ARTIFACTS = None
place = None


def setUpModule():
    global place
    place = webdriver.Workplace(ARTIFACTS)


def tearDownModule():
    place.stop()


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.session = self.start()

    def start(self):
        session = place.driver.session(APP, ["--automation"])
        self.assertTrue(session.wait_for("return document.getElementById('root')?.childElementCount > 0"),
                        "the page did not render")
        return session

    def tearDown(self):
        result = self._outcome.result
        if any(test is self for test, _ in result.failures + result.errors):
            self.capture(f"{self.id().split('.')[-1]}-failure.png")
        self.session.delete()

    def capture(self, name):
        try:
            place.display.capture(ARTIFACTS / name, self.session.window_rect())
        except Exception as e:  # a screenshot must not hide the test's own outcome
            print(f"screenshot {name} failed: {e}", file=sys.stderr)

    def test_window_main_has_its_title_and_size(self):
        self.assertEqual(self.session.title, "Sorvane AI")
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1280, 840))
        width, height, window = place.display.top_windows()["Sorvane AI"]
        self.assertEqual((width, height), (1280, 840))
        # GDK hands the window manager only the images it can fit (here not the 256-pixel one);
        # the 32-pixel large-icon size is among them.
        self.assertLessEqual({16, 24, 32, 48}, set(place.display.icon_sizes(window)))
        self.assertTrue(self.session.url.startswith("sorvane://localhost/"))
        self.capture("window.png")

    def test_window_cannot_shrink_below_its_minimum_size(self):
        self.session.call("POST", "/window/rect", {"width": 600, "height": 400})
        time.sleep(0.5)
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (940, 660))

    def test_commands_are_admitted_by_the_grants(self):
        drives = self.session.invoke("fixed_drives")
        self.assertIn("ok", drives)
        self.assertIsInstance(drives["ok"], list)
        self.assertEqual(self.session.invoke("plugin:event|emit", {"event": "progress", "payload": [1, 2]}),
                         {"err": "Command plugin:event|emit not allowed by ACL"})
        self.assertEqual(self.session.invoke("plugin:updater|check"),
                         {"err": "Command plugin:updater|check not allowed by ACL"})
        self.assertEqual(self.session.invoke("scna"), {"err": "Command scna not found"})
        self.assertEqual(self.session.invoke("Cancel"), {"err": "Command Cancel not found"})
        self.assertEqual(self.session.invoke("open_disk_settings"),
                         {"err": "Open System Settings → Privacy & Security → Full Disk Access."})

    def test_event_subscriptions_have_ids(self):
        listened = self.session.execute_async(
            "const done = arguments[0]; const s = window.__SORVANE__;"
            "const handler = s.transformCallback(() => {});"
            "Promise.all([s.invoke('plugin:event|listen', {event: 'progress', target: {kind: 'Any'}, handler}),"
            "             s.invoke('plugin:event|listen', {event: 'phase', target: {kind: 'Any'}, handler})])"
            ".then(ids => s.invoke('plugin:event|unlisten', {event: 'progress', eventId: ids[0]}).then(r => done({ids, r})))"
            ".catch(e => done({err: String(e)}));")
        self.assertNotIn("err", listened)
        first, second = listened["ids"]
        self.assertIsInstance(first, int)
        self.assertNotEqual(first, second)
        self.assertIsNone(listened["r"])

    def test_a_scan_of_a_picked_folder_reports_its_phase_to_the_page(self):
        folder = place.home / "scanned"
        (folder / "docs").mkdir(parents=True, exist_ok=True)
        (folder / "docs" / "notes.txt").write_text("x" * 5000)
        place.queue_picks(str(folder))
        result = self.session.execute_async(
            "const done = arguments[0]; const s = window.__SORVANE__; const phases = [];"
            "const handler = s.transformCallback(m => phases.push(m));"
            "s.invoke('plugin:event|listen', {event: 'phase', target: {kind: 'Any'}, handler})"
            ".then(() => s.invoke('scan', {quick: false, disk: false, remember: false, refresh: false}))"
            ".then(r => done({files: r && r.count, root: r && r.root, phases}), e => done({err: String(e)}));")
        self.assertNotIn("err", result)
        self.assertEqual(result["root"], str(folder))
        self.assertEqual(result["files"], 1)
        self.assertEqual(result["phases"][0]["event"], "phase")
        self.assertEqual(result["phases"][0]["payload"], "Organizing storage")
        self.assertIsInstance(result["phases"][0]["id"], int)
        self.assertEqual((place.home / "picks.titles").read_text().count("\n"), 1)

    def test_text_is_drawn_in_the_font_of_the_pages_own_stack(self):
        # The window draws the body with the stack's families that are installed, then its generic
        # one; the text must come out in the very font the page's whole stack gives, at each weight.
        measured = self.session.execute("""
            const rule = [...document.styleSheets].flatMap(s => [...s.cssRules])
              .find(r => r.selectorText === 'body' && r.style.fontFamily);
            const stack = rule.style.fontFamily;
            const width = (family, weight) => {
              const span = document.createElement('span');
              span.textContent = 'Storage map \u00b7 Largest files 0123456789 WMQgjy';
              span.style.whiteSpace = 'pre';
              span.style.fontWeight = weight;
              if (family) span.style.fontFamily = family;
              document.body.appendChild(span);
              const w = span.getBoundingClientRect().width;
              span.remove();
              return w;
            };
            return {stack, body: getComputedStyle(document.body).fontFamily,
                    drawn: [400, 700].map(w => width(null, w)), whole: [400, 700].map(w => width(stack, w))};""")
        self.assertTrue(measured["stack"].startswith("-apple-system"), measured)
        self.assertNotEqual(measured["body"], measured["stack"], measured)
        self.assertEqual(measured["drawn"], measured["whole"], measured)
        self.assertGreater(min(measured["drawn"]), 100, measured)

    def test_policy_blocks_an_injected_inline_script(self):
        result = self.session.execute_async(
            "const done = arguments[0];"
            "document.addEventListener('securitypolicyviolation', e => done({blocked: e.violatedDirective}));"
            "const s = document.createElement('script'); s.textContent = 'window.inlineRan = true;';"
            "document.head.appendChild(s);"
            "setTimeout(() => done({ran: window.inlineRan === true}), 2000);")
        self.assertEqual(result.get("blocked", "").split("-elem")[0], "script-src", result)
        self.assertFalse(self.session.execute("return window.inlineRan === true"))

    def test_navigation_to_another_origin_stays_in_the_app(self):
        start = self.session.url
        self.session.execute("window.location.href = 'https://example.org/';")
        self.session.execute("window.open('https://example.org/', '_blank');")
        time.sleep(1.5)
        self.assertEqual(self.session.url, start)
        self.assertEqual(len(self.session.call("GET", "/window/handles")), 1)
        self.assertEqual(self.session.invoke("protected_folders_blocked"), {"ok": False})

    def test_local_storage_survives_a_restart(self):
        value = uuid.uuid4().hex
        self.session.execute("localStorage.setItem('e2e-probe', arguments[0]);", value)
        self.session.close_window()  # closing window "main" ends the program
        self.session.delete()
        self.session = self.start()
        self.assertEqual(self.session.execute("return localStorage.getItem('e2e-probe');"), value)
        self.assertTrue((place.data_folder / "webview").is_dir())


def main():
    global APP, ARTIFACTS
    APP, ARTIFACTS, argv = webdriver.test_arguments(sys.argv)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
