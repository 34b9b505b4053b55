#!/usr/bin/env python3
"""The contact review in the real window: a vCard export chosen in the page shows its duplicate
pair, the merged card is saved through the save dialog as exactly the text the page writes, and a
second save onto the same name leaves the first file as it was. The merge dialog keeps its heading
and its footer in view at both window sizes while its body scrolls, and gives the focus back to
"Preview merge" when it closes.

    test_contacts_flow.py --app build/bin/sorvane --artifacts test-artifacts/e2e"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_case import SIZES, PageCase, main  # noqa: E402

CRLF = "\r\n"
LONG_PLACE = "Norway, south of the harbour, behind the old warehouse with the green door"

# Two cards of one person (an address in two cases, a number written two ways) and a third card
# that shares nothing; the second card's URL is folded over two lines.
EXPORT = CRLF.join([
    "BEGIN:VCARD", "VERSION:3.0", "FN:Zoë Ångström", "N:Ångström;Zoë;;;", "ORG:Fjord\\, Lake & Co",
    "TEL;TYPE=CELL:+47 (22) 33-44-55", "EMAIL;TYPE=WORK:zoe@fjord.example",
    f"ADR;TYPE=WORK:;;Storgata 1\\, bakgården;Oslo;;0155;{LONG_PLACE}", "END:VCARD",
    "BEGIN:VCARD", "VERSION:3.0", "FN:Zoe Angstrom", "EMAIL:ZOE@fjord.example", "TEL:+4722334455",
    "NOTE:kept on the original", "URL:https://fjord.exam", " ple/zoe", "END:VCARD",
    "BEGIN:VCARD", "VERSION:3.0", "FN:Bob", "TEL:12345", "END:VCARD", ""])


def fold(line):
    """A line cut before any character that would take it past 75 UTF-8 octets."""
    out, octets = "", 0
    for ch in line:
        size = len(ch.encode())
        if octets + size > 75:
            out, octets = out + "\r\n ", 1
        out, octets = out + ch, octets + size
    return out


# The merge with the first card's name kept: the shared address and number once, the URL of the
# second card, commas escaped again, the long address folded.
MERGED = "".join(fold(line) + CRLF for line in [
    "BEGIN:VCARD", "VERSION:3.0", "FN:Zoë Ångström", "N:Ångström;Zoë;;;", "ORG:Fjord\\, Lake & Co",
    "TEL;TYPE=CELL:+47 (22) 33-44-55", "EMAIL;TYPE=WORK:zoe@fjord.example",
    f"ADR:;;Storgata 1\\, bakgården;Oslo;;0155;{LONG_PLACE.replace(',', chr(92) + ',')}",
    "URL:https://fjord.example/zoe", "END:VCARD"]).encode()

REVIEW = """
const panel = [...document.querySelectorAll('.libraryReview')].find(p => !p.closest('[hidden]'));
return panel && {
  heading: panel.querySelector('h2').textContent,
  count: panel.querySelector('.reviewResult > p')?.textContent ?? null,
  sets: [...panel.querySelectorAll('.reviewSet')].map(s => ({
    reason: s.querySelector('h3').textContent,
    names: [...s.querySelectorAll('.reviewEntry b')].map(b => b.textContent),
  })),
};
"""
MESSAGE = "return document.querySelector('dialog[open] .mergeMessage')?.textContent ?? null"
OPENER = "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Preview merge')"
LAYOUT = """
const dialog = document.querySelector('dialog[open].contactMerge');
const body = dialog.querySelector('.mergeBody');
body.scrollTop = body.scrollHeight;
return {dialog: e2e.rect(dialog), view: {left: 0, top: 0, right: innerWidth, bottom: innerHeight},
        heading: e2e.rect(dialog.querySelector('h2')), body: e2e.rect(body),
        save: e2e.rect([...dialog.querySelectorAll('button')].find(b => b.textContent.trim() === 'Save merged vCard')),
        confirm: e2e.rect(dialog.querySelector('footer input[type=checkbox]')),
        end: e2e.rect(dialog.querySelector('.mergeBody > :last-child'))};
"""
SAVED = "Merged vCard saved. Both originals are unchanged."
NOT_SAVED = "Could not save the card. Choose a new filename in a writable folder."


class ContactsFlow(PageCase):
    def save(self, target):
        self.place.queue_picks(str(target))
        self.press("Save merged vCard", "//dialog[@open]//")

    def test_a_merged_pair_is_saved_as_the_card_the_page_wrote(self):
        export = self.fixtures / "contacts.vcf"
        export.write_bytes(EXPORT.encode())
        target = self.fixtures / "out" / "Zoë merged.vcf"
        target.parent.mkdir()
        self.start()
        self.agree(remember="no")
        self.press("Duplicates", "//aside//")
        self.until("return document.querySelector('.dupeScopes [aria-pressed=true]')?.textContent.trim() === 'Contacts'",
                   "the page did not open on Contacts")
        self.session.send_keys(self.session.find("input[type=file][accept='.vcf']"), str(export))
        self.until("return !!document.querySelector('.reviewResult')", "the export was not read")
        self.assertEqual(self.js(REVIEW), {
            "heading": "Compare contacts", "count": "3 cards reviewed",
            "sets": [{"reason": "Shared email", "names": ["Zoë Ångström", "Zoe Angstrom"]}]})

        # Opened from the keyboard, as its focus is given back to the button.
        self.js(f"{OPENER}.scrollIntoView({{block: 'center'}}); {OPENER}.focus();")
        self.session.keys("\ue007")
        self.until("return !!document.querySelector('dialog[open].contactMerge')", "the merge dialog did not open")
        self.check_layout()
        self.assertEqual(self.js("return document.querySelector('.mergeCounts').textContent"),
                         "2 shared · 2 unique · 1 difference")
        self.click(self.session.find("dialog[open] footer input[type=checkbox]"))
        self.save(target)
        self.until(f"{MESSAGE} === {json.dumps(SAVED)}", "the merged card was not saved")
        self.assertEqual(target.read_bytes(), MERGED)
        self.assertEqual(sorted(p.name for p in target.parent.iterdir()), [target.name])
        self.capture("contact-merge.png")

        # The same name again: the dialog asks, the back end refuses to replace the first file.
        self.save(target)
        self.until(f"{MESSAGE} === {json.dumps(NOT_SAVED)}", "saving over the first card was not refused")
        self.assertEqual(target.read_bytes(), MERGED)
        self.assertEqual(sorted(p.name for p in target.parent.iterdir()), [target.name])
        self.assertEqual(export.read_bytes(), EXPORT.encode())

        for close in ("Escape", "the close button"):
            with self.subTest(close=close):
                if close == "Escape":
                    self.session.keys("\ue00c")
                else:
                    self.press("Preview merge")
                    self.until("return !!document.querySelector('dialog[open].contactMerge')", "the dialog did not open")
                    self.press_css("dialog[open] button[aria-label='Close preview']")
                self.until("return !document.querySelector('dialog.contactMerge')", "the merge dialog did not close")
                self.assertTrue(self.js(f"return document.activeElement === {OPENER}"),
                                self.js("return document.activeElement.outerHTML.slice(0, 120)"))

    def check_layout(self):
        """At both sizes the dialog lies in the window, its heading at the top and the confirmation
        and "Save merged vCard" at the bottom, with the body's end scrolled into view between them."""
        for width, height in SIZES:
            with self.subTest(size=(width, height)):
                self.resize(width, height)
                box = self.js(LAYOUT)
                self.session.execute_async("e2e.frames(2, arguments[0]);")
                box = self.js(LAYOUT)
                self.assertInside(box["dialog"], box["view"], "the dialog in the window")
                for part in ("heading", "save", "confirm", "body"):
                    self.assertInside(box[part], box["dialog"], f"the {part} in the dialog")
                self.assertLessEqual(box["heading"]["bottom"], box["body"]["top"] + 0.5, "the body runs under the heading")
                self.assertLessEqual(box["body"]["bottom"], box["confirm"]["top"] + 0.5, "the body runs under the footer")
                self.assertInside(box["end"], box["body"], "the body's end, scrolled to")
                self.capture(f"contact-merge-{width}x{height}.png")
                self.js("document.querySelector('dialog[open] .mergeBody').scrollTop = 0;")
        self.resize(*SIZES[0])


if __name__ == "__main__":
    main(sys.modules[__name__])
