#!/usr/bin/env python3
"""Errors the page leaves uncaught, in the real window, against an error-tracking receiver on
loopback: with crash reports on, each uncaught error and unhandled rejection arrives there once,
scrubbed; with them off, nothing arrives.

    test_page_errors.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import json
import pathlib
import shutil
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from loopback import HttpsServer  # noqa: E402
from page_case import WAIT, PageCase, main  # noqa: E402

ENVELOPE = "/api/42/envelope/"
PUBLIC_KEY = "0123456789abcdef0123456789abcdef"
PAGE_SCRIPT = "index-DRw8gnVQ.js"
# What the failures below carry that must never leave the machine.
PERSONAL = ["/home/ann", "tax-2026.pdf", "letter.txt", "sorvane://"]

# Counts the failures the window saw, so a test knows they happened.
COUNT_FAILURES = """
window.__failures = 0;
window.addEventListener('error', () => window.__failures++);
window.addEventListener('unhandledrejection', () => window.__failures++);
"""
# A click on the sidebar's "Settings" whose event throws when the page's own script first reads
# it: an error thrown inside the page's script, which nothing catches.
THROW_IN_PAGE = """
const button = document.evaluate("//aside//button[normalize-space(.)='Settings']", document, null, 9, null)
  .singleNodeValue;
const click = new MouseEvent('click', {bubbles: true, cancelable: true});
let thrown = false;
Object.defineProperty(click, 'screenX', {get() {
  if (thrown) return 0;
  thrown = true;
  throw new Error('cannot read /home/ann/Private/tax-2026.pdf');
}});
setTimeout(() => button.dispatchEvent(click), 0);
"""
REJECT = "Promise.reject(new TypeError('lost /home/ann/Private/letter.txt'));"


def envelope_events(body):
    """The event payloads of one envelope: a header line, then items of a header line (with the
    payload's length in bytes) and their payload."""
    data = body.encode()
    _, _, rest = data.partition(b"\n")
    events = []
    while rest.strip():
        line, _, rest = rest.partition(b"\n")
        header = json.loads(line)
        payload, rest = rest[:header["length"]], rest[header["length"] + 1:]
        if header["type"] == "event":
            events.append(json.loads(payload))
    return events


class PageErrors(PageCase):
    def setUp(self):
        self.services = pathlib.Path(tempfile.mkdtemp(prefix="sorvane-services-"))
        self.addCleanup(shutil.rmtree, self.services, True)
        self.server = HttpsServer(self.services / "server")
        self.addCleanup(self.server.stop)
        self.server.set_route(ENVELOPE, {"status": 200, "body": "{\"id\":\"x\"}"})
        super().setUp()

    def environment(self):
        return {
            "SORVANE_TEST_CA_FILE": str(self.server.ca_file),
            "SORVANE_TEST_ERROR_TRACKING_DSN": f"https://{PUBLIC_KEY}@{self.server.host}/42",
        }

    def fail_in_window(self):
        """Start-up and the agreement, then one uncaught error in the page's script and one
        unhandled rejection; answers once the window has seen both."""
        self.start()
        self.agree(remember="no")
        self.js(COUNT_FAILURES)
        self.js(THROW_IN_PAGE)
        self.until("return window.__failures === 1", "the error was not thrown")
        self.js(REJECT)
        self.until("return window.__failures === 2", "the rejection went unseen")

    def posts_after_a_while(self, at_least):
        """The envelopes received once `at_least` have come and a little longer has passed, so
        a second copy of any of them would have come too."""
        deadline = time.monotonic() + WAIT
        while len(self.server.requests(ENVELOPE)) < at_least and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(3)
        return self.server.requests(ENVELOPE)

    def test_an_uncaught_error_and_a_rejection_each_arrive_once_scrubbed(self):
        self.fail_in_window()
        posts = self.posts_after_a_while(2)
        self.assertEqual(len(posts), 2, [p["body"] for p in posts])
        for post in posts:
            self.assertIn(f"sentry_key={PUBLIC_KEY}", post["headers"]["X-Sentry-Auth"])
            for personal in PERSONAL:
                self.assertNotIn(personal, post["body"])
        events = [e for post in posts for e in envelope_events(post["body"])]
        self.assertEqual(len(events), 2)
        for event in events:
            self.assertEqual((event["platform"], event["level"]), ("javascript", "error"))
            self.assertEqual((event["release"], event["environment"]), ("sorvane-ai@0.1.0", "production"))
            for key in ("message", "request", "user"):
                self.assertNotIn(key, event)
        error, rejection = sorted(events, key=lambda e: e["exception"]["values"][0]["mechanism"]["type"])
        thrown = error["exception"]["values"][0]
        self.assertEqual(thrown["type"], "Error")
        self.assertEqual(thrown["mechanism"], {"type": "onerror", "handled": False})
        self.assertNotIn("value", thrown)
        frames = thrown["stacktrace"]["frames"]
        self.assertTrue(all("/" not in f.get("filename", "") for f in frames), frames)
        # The page's own script, cut to its base name; the innermost call comes last.
        ours = [f for f in frames if f.get("filename") == PAGE_SCRIPT]
        self.assertTrue(ours, frames)
        self.assertTrue(all(f["abs_path"] == f"app:///assets/{PAGE_SCRIPT}" for f in ours), ours)
        self.assertEqual(frames[-1]["function"], "get")
        rejected = rejection["exception"]["values"][0]
        self.assertEqual(rejected["type"], "TypeError")
        self.assertEqual(rejected["mechanism"], {"type": "onunhandledrejection", "handled": False})
        self.assertNotIn("value", rejected)

    def test_with_crash_reports_off_nothing_arrives(self):
        self.place.data_folder.mkdir(parents=True, exist_ok=True)
        (self.place.data_folder / "disable-crash-reports").write_bytes(b"")
        self.fail_in_window()
        self.assertEqual(self.session.invoke("plugin:sentry|envelope", {"envelope": "{}\n"}),
                         {"err": "Command plugin:sentry|envelope not found"})
        self.assertEqual(self.posts_after_a_while(0), [])
        self.assertEqual(self.server.requests(), [])


if __name__ == "__main__":
    main(sys.modules[__name__])
