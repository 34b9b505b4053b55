"""What the page-flow tests share: a private home and data folder per test on one display, the
start of the application, the first-run agreement, a scan of a picked folder, and a record of the
overlay cards the page showed, so a card that is up for only a moment is still seen."""
import json
import pathlib
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import webdriver  # noqa: E402

# Generous: a loaded machine may be slow, and every wait ends as soon as its condition holds.
WAIT = 60
UNITS = ["B", "KB", "MB", "GB", "TB", "PB"]
# The window's first size and its minimum size.
SIZES = [(1280, 840), (940, 660)]

# Element geometry for the layout checks, in window coordinates.
GEOMETRY = """
window.e2e = Object.assign(window.e2e || {}, {
  rect: (el) => { const r = el.getBoundingClientRect();
                  return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height}; },
  // The box inside an element's border and padding, where its content belongs.
  content_rect: (el) => {
    const r = el.getBoundingClientRect(), s = getComputedStyle(el), px = (v) => parseFloat(v) || 0;
    return {left: r.left + px(s.borderLeftWidth) + px(s.paddingLeft), top: r.top + px(s.borderTopWidth) + px(s.paddingTop),
            right: r.right - px(s.borderRightWidth) - px(s.paddingRight),
            bottom: r.bottom - px(s.borderBottomWidth) - px(s.paddingBottom)};
  },
  // The box that an element's own text takes (the text of its descendants included), null without text.
  text_rect: (el) => {
    let box = null;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode());) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        if (r.width === 0) continue;
        box = box ? {left: Math.min(box.left, r.left), top: Math.min(box.top, r.top),
                     right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom)}
                  : {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
      }
    }
    return box;
  },
  // The lines an element's text takes: text boxes whose vertical middles lie within half a box of
  // each other share a line.
  lines: (el) => {
    const boxes = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode());) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0) boxes.push(r);
    }
    const lines = [];
    for (const box of boxes) {
      const mid = (box.top + box.bottom) / 2;
      if (!lines.some((l) => Math.abs(l.mid - mid) < Math.min(l.height, box.height) / 2))
        lines.push({mid, height: box.height});
    }
    return lines.length;
  },
  frames: (n, done) => (n ? requestAnimationFrame(() => e2e.frames(n - 1, done)) : done()),
  // Each shown label matching `css` that names a text field or a list: its own words and the control.
  labels: (css) => [...document.querySelectorAll(css)]
    .filter((l) => l.offsetParent && l.querySelector('select, textarea, input:not([type=checkbox])'))
    .map((l) => {
      const words = [...l.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      const range = document.createRange();
      range.selectNodeContents(words);
      const r = range.getBoundingClientRect();
      return {text: words.textContent.trim(), words: {left: r.left, top: r.top, right: r.right, bottom: r.bottom},
              box: e2e.content_rect(l), control: e2e.rect(l.querySelector('select, textarea, input'))};
    }),
});
"""

# Every overlay card the page puts up, with its texts when it first appeared and when it went.
RECORD_CARDS = """
window.__cards = [];
const seen = new WeakMap();
const look = () => {
  const card = document.querySelector('.overlay [role=dialog]');
  for (const entry of window.__cards) if (entry.open && entry.node !== card) entry.open = false;
  if (!card) return;
  let entry = seen.get(card);
  if (!entry) {
    entry = {node: card, open: true, kind: card.className, label: card.getAttribute('aria-label'),
             first: card.innerText, last: card.innerText};
    seen.set(card, entry);
    window.__cards.push(entry);
  }
  entry.last = card.innerText;
};
new MutationObserver(look).observe(document.body, {childList: true, subtree: true, characterData: true});
look();
"""
CARDS = "return (window.__cards || []).map(c => ({kind: c.kind, label: c.label, first: c.first, last: c.last}));"


def format_size(size):
    """The page's own size text: decimal units, one decimal above bytes."""
    unit = 0
    while unit < 5 and size >= 1000 ** (unit + 1):
        unit += 1
    value = size / 1000 ** unit
    return f"{round(value)} {UNITS[unit]}" if unit == 0 else f"{round(value * 10) / 10:g} {UNITS[unit]}"


class PageCase(unittest.TestCase):
    """One test: its own home (so local storage and the data folder start empty) and fixtures."""

    app = None
    artifacts = None
    display = None

    def setUp(self):
        self.fixtures = pathlib.Path(tempfile.mkdtemp(prefix="sorvane-fixture-")).resolve()
        # A locale that groups digits, so the page's grouped and ungrouped counts differ.
        env = {"LANG": "en_US.UTF-8", **self.environment()}
        self.place = webdriver.Workplace(self.artifacts, self.display, env)
        self.session = None

    def environment(self):
        """What a test case adds to the application's environment; its fixtures folder exists."""
        return {}

    def tearDown(self):
        result = self._outcome.result
        if self.session and any(test is self for test, _ in result.failures + result.errors):
            self.capture(f"{self.id().split('.')[-1]}-failure.png")
        if self.session:
            self.session.delete()
        self.place.stop()
        shutil.rmtree(self.fixtures, ignore_errors=True)

    def capture(self, name):
        try:
            self.display.capture(self.artifacts / name, self.session.window_rect())
        except Exception as e:  # a screenshot must not hide the test's own outcome
            print(f"screenshot {name} failed: {e}", file=sys.stderr)

    # The application

    def start(self):
        self.session = self.place.driver.session(self.app, ["--automation"])
        self.until("return document.getElementById('root')?.childElementCount > 0", "the page did not render")
        self.until("return document.readyState === 'complete'", "the page did not finish loading")
        return self.session

    def restart(self, stored=None):
        """Closes the window (which ends the program) and starts it again with the same home.
        `stored` maps local-storage keys to the values (None: absent) the restart must find: the
        web view writes them to disk a moment after the page sets them, so the close waits."""
        for key, value in (stored or {}).items():
            deadline = time.monotonic() + WAIT
            while self.place.stored_item(key) != value and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(self.place.stored_item(key), value, f"local storage {key} was not written")
        self.session.close_window()
        self.session.delete()
        self.session = None
        return self.start()

    def until(self, script, message, timeout=WAIT):
        value = self.session.wait_for(script, timeout)
        self.assertTrue(value, message)
        return value

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def press(self, text, within="//", message=None):
        """Clicks the first button reading `text` inside `within` (an XPath prefix) once it exists."""
        path = f"{within}button[normalize-space(.)={webdriver._xpath_text(text)}]"
        self.until(f"return !!document.evaluate({path!r}, document, null, 9, null).singleNodeValue",
                   message or f"no button {text!r}")
        self.click(self.session.find(path, "xpath"))

    def click(self, element):
        # The header sticks to the top of the window: a user brings a control into full view first.
        self.session.scroll_into_view(element)
        self.session.click(element)

    def press_css(self, css, message=None):
        """Clicks the first element matching `css` once it exists and is enabled."""
        self.until(f"const e = document.querySelector({json.dumps(css)}); return !!e && !e.disabled",
                   message or f"nothing to press at {css}")
        self.click(self.session.find(css))

    def agree(self, remember=None, restored=None):
        """Accepts the agreement. `remember` ("yes" or "no"), when given, is the stored "Remember
        scans" setting the shell starts with: "no" keeps start-up free of any long command, so
        nothing it does can meet the test's own scan. With scans remembered, start-up reopens the
        newest saved scan: `restored` is that scan's root, shown once it is done; without one the
        reopening shows nothing to wait for but its brief card, which the page may not even draw
        when the answer comes at once, so that card is waited for without being required."""
        if remember is not None:
            self.js("localStorage.setItem('remember', arguments[0]);", remember)
        self.record_cards()
        self.press("Agree and continue", "//main[contains(@class,'welcome')]//")
        self.until("return !!document.querySelector('.app')", "the application did not open after the agreement")
        if restored is not None:
            self.until(self.showing(restored), f"start-up did not reopen the scan of {restored}")
        elif self.js("return localStorage.getItem('remember')") != "no":
            self.session.wait_for("return window.__cards.some(c => c.label === 'Opening saved scan' && !c.open)", 10)
        self.settle()

    @staticmethod
    def showing(root):
        """A script: true once the page shows the scan of `root`."""
        return f"return document.querySelector('.aside .source')?.title === {json.dumps(str(root))}"

    def settle(self):
        """Waits until no overlay card is up (start-up's restore, a scan, a comparison)."""
        self.until("return !document.querySelector('.overlay')", "an overlay card stayed up")

    # The window's size and what lies where

    def resize(self, width, height):
        """Gives the window the size and waits until the page has been laid out at it."""
        self.session.call("POST", "/window/rect", {"width": width, "height": height})
        self.until(f"return window.innerWidth === {width} && window.innerHeight === {height}",
                   f"the window did not take the size {width}x{height}")
        self.js(GEOMETRY)
        self.session.execute_async("e2e.frames(2, arguments[0]);")

    def assertInside(self, inner, outer, what, slack=0.5):
        """`inner` lies wholly within `outer` (two rectangles as e2e.rect gives them)."""
        self.assertIsNotNone(inner, f"{what}: nothing to measure")
        for side in ("left", "top"):
            self.assertGreaterEqual(inner[side], outer[side] - slack, f"{what}: {inner} is not inside {outer}")
        for side in ("right", "bottom"):
            self.assertLessEqual(inner[side], outer[side] + slack, f"{what}: {inner} is not inside {outer}")

    def assertLabelsClear(self, css, texts):
        """The labels matching `css` are those reading `texts`, and each keeps its words inside
        it and clear of its control, whether the two stand side by side or one above the other."""
        labels = self.js("return e2e.labels(arguments[0]);", css)
        self.assertEqual(sorted(label["text"] for label in labels), sorted(texts))
        for label in labels:
            words, control = label["words"], label["control"]
            self.assertInside(words, label["box"], f"the words of {label['text']!r}")
            beside = words["top"] < control["bottom"] and control["top"] < words["bottom"]
            gap = control["left"] - words["right"] if beside else control["top"] - words["bottom"]
            self.assertGreaterEqual(gap, 4, f"{label['text']!r} touches its control: {label}")

    # What the page shows

    def subtitle(self):
        return self.js("return document.querySelector('header.header .heading p')?.textContent ?? null")

    def warning(self):
        return self.js("return document.querySelector('.main > .warn[role=alert]')?.textContent ?? null")

    def record_cards(self):
        self.js(RECORD_CARDS)

    def cards(self):
        return self.js(CARDS)

    # Scans

    def scan_folder(self, folder):
        """"Choose folder" in the header with `folder` as the picker's answer; waits for the report."""
        self.place.queue_picks(str(folder))
        self.record_cards()
        self.press("Choose folder", "//header//")
        self.until(self.showing(folder) + " && !document.querySelector('.overlay')",
                   f"the scan of {folder} did not show")

    def write_files(self, folder, names, size, fill=b"x"):
        folder.mkdir(parents=True, exist_ok=True)
        for name in names:
            (folder / name).write_bytes(fill * size)


def main(case_module):
    PageCase.app, PageCase.artifacts, argv = webdriver.test_arguments(sys.argv)
    PageCase.display = webdriver.Display()
    try:
        program = unittest.main(module=case_module, argv=argv, verbosity=2, exit=False)
    finally:
        PageCase.display.stop()
    sys.exit(0 if program.result.wasSuccessful() else 1)
