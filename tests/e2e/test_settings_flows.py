#!/usr/bin/env python3
"""The page's own screens in the real window, against loopback services made by the test: the
growth between two scans of a folder on the Scan history page, an update found by the automatic
check, downloaded with progress and installed by "Restart now" (a fake installer), a bug report
with a screenshot reaching the test receiver, and the crash-report choice written as its marker.

    test_settings_flows.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import base64
import json
import pathlib
import shutil
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback import HttpsServer, SigningKey, build_fake_installer  # noqa: E402
from page_case import SIZES, WAIT, PageCase, format_size, main  # noqa: E402

ENVELOPE = "/api/42/envelope/"
LATEST = "/sorvane-ai/latest.json"
NEW_VERSION = "99.0.0"
# A PNG of one pixel.
PIXEL_PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==")

# Every value the update section's progress bar takes, and every status text it shows.
RECORD_UPDATES = """
window.__updates = {progress: [], status: []};
const look = () => {
  const section = document.querySelector('.updates');
  if (!section) return;
  const bar = section.querySelector('progress');
  const value = bar ? bar.value : null;
  const seen = window.__updates;
  if (seen.progress[seen.progress.length - 1] !== value) seen.progress.push(value);
  const text = section.querySelector('[role=status]').textContent;
  if (text && seen.status[seen.status.length - 1] !== text) seen.status.push(text);
};
new MutationObserver(look).observe(document.body, {childList: true, subtree: true, characterData: true,
                                                    attributes: true});
// The bar's value may change without a mutation to observe.
setInterval(look, 20);
look();
"""
GROWTH = """
return [...document.querySelectorAll('.growthEntry')].map(e => ({
  open: e.tagName === 'DETAILS' ? e.open : null,
  name: e.querySelector('b').textContent,
  change: e.querySelector('.change').textContent,
  total: e.querySelector('strong').textContent,
  rows: [...e.querySelectorAll('.growthTable tbody tr')].map(r => [...r.cells].map(c => c.textContent)),
}));
"""
STATUS = "return document.querySelector('dialog[open] [role=status]')?.textContent ?? null"


class SettingsFlows(PageCase):
    def setUp(self):
        # The signing key and the certificate live only as long as the test.
        self.services = pathlib.Path(tempfile.mkdtemp(prefix="sorvane-services-"))
        self.addCleanup(shutil.rmtree, self.services, True)
        self.server = HttpsServer(self.services / "server")
        self.addCleanup(self.server.stop)
        self.key = SigningKey(self.services / "key")
        self.installer_record = self.services / "installer-argv"
        self.installer_record.unlink(missing_ok=True)
        # Nothing is offered unless a test publishes it.
        self.server.set_route(LATEST, {"status": 204})
        super().setUp()

    def environment(self):
        return {
            "SORVANE_TEST_CA_FILE": str(self.server.ca_file),
            "SORVANE_TEST_UPDATE_HOST": self.server.host,
            "SORVANE_TEST_UPDATE_PUBKEY": self.key.pubkey_setting(),
            "SORVANE_TEST_ERROR_TRACKING_DSN": f"https://0123456789abcdef0123456789abcdef@{self.server.host}/42",
            "FAKE_INSTALLER_RECORD": str(self.installer_record),
        }

    def open_dialog(self, button, label):
        self.press(button, "//aside//")
        self.until(f"return !!document.querySelector('dialog[open][aria-label=\"{label}\"]')",
                   f"the {label} dialog did not open")

    def test_two_scans_of_a_folder_show_their_growth_by_category(self):
        root = self.fixtures / "album"
        self.write_files(root / "photos", [f"IMG_{i:03}.jpg" for i in range(10)], 100_000)
        self.write_files(root / "docs", [f"note_{i}.txt" for i in range(5)], 40_000)
        self.start()
        self.agree(remember="no")
        self.scan_folder(root)
        # The photos grow by 1.5 MB, the documents go.
        self.write_files(root / "photos", [f"NEW_{i:03}.jpg" for i in range(15)], 100_000)
        for note in (root / "docs").iterdir():
            note.unlink()
        self.place.queue_picks(str(root))
        self.press("Choose folder", "//header//")
        self.until("return document.querySelector('header.header .heading p')?.textContent.startsWith('25 files')"
                   " && !document.querySelector('.overlay')", "the second scan did not show")

        self.press("Scan history", "//aside//")
        growth = self.until(f"const rows = (() => {{ {GROWTH} }})(); return rows.length === 2 && rows;",
                            "the history did not list both scans")
        self.assertEqual(growth, [
            {"open": True, "name": "album", "change": "+" + format_size(1_300_000), "total": format_size(2_500_000),
             "rows": [["Photos", "+" + format_size(1_500_000), format_size(2_500_000)],
                      ["Documents", "\u2212" + format_size(200_000), format_size(0)]]},
            {"open": None, "name": "album", "change": "First scan", "total": format_size(1_200_000), "rows": []},
        ])
        # Above the table (scans are not kept, so no saved scans are listed), the cleanup history.
        self.assertEqual(self.js("return [...document.querySelector('.historyPage').children]"
                                 ".map(e => e.querySelector('h2')?.textContent ?? e.textContent.trim())"),
                         ["Cleanup history", "What grew?"])
        for width, height in SIZES:
            self.resize(width, height)
            self.capture(f"scan-history-{width}x{height}.png")
        self.press("Cleanup history", "//main//")
        self.until("return document.querySelector('dialog[open][aria-label=\"Cleanup history\"] .empty')"
                   "?.textContent === 'No changes recorded yet.'", "the cleanup history did not open from the page")

    def publish_update(self, package):
        (self.services / "package").write_bytes(package)
        # Slow enough that the progress bar shows between the download's progress steps.
        self.server.set_route(f"/pkg/{NEW_VERSION}", {"body_file": str(self.services / "package"),
                                                      "chunk": 65536, "chunk_delay": 0.15})
        signature = self.key.sign(package, f"timestamp:1766100000\tfile:sorvane\tversion:{NEW_VERSION}")
        self.server.set_route(LATEST, {"body": json.dumps({
            "version": NEW_VERSION, "notes": "Faster scans.", "pub_date": "2026-12-01T10:00:00+01:00",
            "platforms": {"linux-x86_64-deb": {"url": self.server.url(f"/pkg/{NEW_VERSION}"),
                                               "signature": signature}}})})

    def test_an_offered_update_downloads_with_progress_and_installs_on_restart_now(self):
        # The installer with 1 MiB of padding after it, so the download takes several progress steps.
        package = build_fake_installer(self.services).read_bytes() + bytes(1 << 20)
        self.publish_update(package)
        self.start()
        self.agree(remember="no")
        self.js(RECORD_UPDATES)
        self.open_dialog("Settings", "Settings")
        # The automatic check runs 3 seconds after the shell appears.
        self.until("return !!document.evaluate(\"//dialog[@open]//button[normalize-space(.)='Restart now']\","
                   " document, null, 9, null).singleNodeValue", "no update became ready")
        seen = self.js("return window.__updates")
        self.assertEqual(seen["status"][-1], "Verified. Installs when you quit.")
        self.assertIn(f"Downloading {NEW_VERSION}\u2026", seen["status"])
        steps = [p for p in seen["progress"] if p is not None]
        self.assertTrue(any(0 < p < 1 for p in steps), f"no progress between start and end: {seen['progress']}")
        self.assertEqual(steps, sorted(steps))
        self.assertIsNone(seen["progress"][-1], "the bar stays up after the download")
        self.assertIn(f"Version {NEW_VERSION}", self.js("return document.querySelector('.readyUpdate').innerText"))
        self.assertEqual(len(self.server.requests(f"/pkg/{NEW_VERSION}")), 1)
        self.capture("update-ready.png")

        # The installer starts and the application ends; the window goes with it.
        try:
            self.press("Restart now", "//dialog[@open]//")
        except Exception:  # the window may close before the click is answered
            pass
        deadline = time.monotonic() + WAIT
        while not self.installer_record.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.installer_record.exists(), "the installer did not start")
        self.assertEqual(self.installer_record.read_text().splitlines(),
                         ["/P", "/UPDATE", "/R", "/ARGS", "--automation"])
        # No second download: the verified package was kept.
        self.assertEqual(len(self.server.requests(f"/pkg/{NEW_VERSION}")), 1)
        self.session = None

    def test_a_bug_report_with_a_screenshot_reaches_the_receiver(self):
        self.server.set_route(ENVELOPE, {"status": 200, "body": "{\"id\":\"x\"}"})
        screenshot = self.services / "screen.png"
        screenshot.write_bytes(PIXEL_PNG)
        too_big = self.services / "big.png"
        too_big.write_bytes(PIXEL_PNG + bytes(9 * 1024 * 1024))
        self.start()
        self.agree(remember="no")
        self.open_dialog("Report a bug", "Report a bug")
        self.session.send_keys(self.session.find("dialog[open] textarea[name=message]"), "The map stays empty")
        self.session.send_keys(self.session.find("dialog[open] input[name=email]"), "ann@example.org")
        # Typed keys may still be on their way when the command answers.
        self.until("const f = document.querySelector('dialog[open] form');"
                   "return f.message.value === 'The map stays empty' && f.email.value === 'ann@example.org'",
                   "the typed text did not arrive")
        field = self.session.find("dialog[open] input[type=file]")
        self.session.send_keys(field, str(too_big))
        self.until(f"{STATUS} === 'Choose a PNG up to 9 MB.'", "an oversized screenshot was not refused")
        self.session.send_keys(field, str(screenshot))
        self.until("return !!document.querySelector('dialog[open] img[alt=\"Attached screenshot\"]')",
                   "the screenshot was not attached")
        self.assertEqual(self.js(STATUS), "", "the refusal of the first screenshot stayed")
        for width, height in SIZES:
            self.resize(width, height)
            self.assertLabelsClear("dialog[open] form label", ["Description", "Email", "Optional PNG screenshot"])
            self.capture(f"bug-report-{width}x{height}.png")
        self.press("Send report", "//dialog[@open]//")
        self.until(f"{STATUS} === 'Report sent. Thank you!'", "the report was not confirmed")

        # The receiver's log is read as a file the server appends to.
        deadline = time.monotonic() + 10
        while not self.server.requests(ENVELOPE) and time.monotonic() < deadline:
            time.sleep(0.1)
        posts = self.server.requests(ENVELOPE)
        self.assertEqual(len(posts), 1, self.server.requests())
        body = posts[0]["body"]
        self.assertIn('"message":"The map stays empty"', body)
        self.assertIn('"contact_email":"ann@example.org"', body)
        # The PNG travels as an attachment of the envelope; its signature bytes open the item.
        self.assertIn("PNG", body)
        self.until("return document.querySelector('dialog[open] textarea').value === ''",
                   "the sent report's text stayed in the form")

    def test_turning_crash_reports_off_writes_the_marker_and_on_removes_it(self):
        marker = self.place.data_folder / "disable-crash-reports"
        self.start()
        self.agree(remember="no")
        self.open_dialog("Settings", "Settings")
        box = "dialog[open] .updates .crashReports input"
        self.until(f"const b = document.querySelector('{box}'); return b && !b.disabled && b.checked",
                   "the crash-report box did not show reports on")
        self.assertFalse(marker.exists())
        # Reports on: the page's error reports reach the running client.
        crumb = {"breadcrumb": {"message": "settings opened"}}
        self.assertEqual(self.session.invoke("plugin:sentry|breadcrumb", crumb), {"ok": None})
        self.click(self.session.find(box))
        self.until(f"{STATUS} === 'Restart to apply the crash reporting change.'", "the choice was not saved")
        self.assertTrue(marker.exists(), "turning reports off wrote no marker")
        self.assertFalse(self.js(f"return document.querySelector('{box}').checked"))

        self.restart({"sorvane.eula.2026-12-15": "yes"})
        self.settle()
        self.open_dialog("Settings", "Settings")
        self.until(f"const b = document.querySelector('{box}'); return b && !b.disabled && !b.checked",
                   "after a restart the box did not show reports off")
        # Reports off: no client started, so the page's error-report commands are not there.
        for name in ("breadcrumb", "envelope", "scope"):
            self.assertEqual(self.session.invoke(f"plugin:sentry|{name}", {}),
                             {"err": f"Command plugin:sentry|{name} not found"})
        self.click(self.session.find(box))
        self.until(f"{STATUS} === 'Restart to apply the crash reporting change.'", "the choice was not saved")
        self.assertFalse(marker.exists(), "turning reports on kept the marker")


if __name__ == "__main__":
    main(sys.modules[__name__])
