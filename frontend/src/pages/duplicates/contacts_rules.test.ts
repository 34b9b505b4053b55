import fc from "fast-check";
import { describe, expect, it } from "vitest";
import export_card from "../../../../tests/fixtures/vcard/export.vcf?raw";
import merged_card from "../../../../tests/fixtures/vcard/merged.vcf?raw";
import smallest_card from "../../../../tests/fixtures/vcard/smallest.vcf?raw";
import {
  NO_CARDS,
  escape_value,
  fold_line,
  merge_cards,
  merge_summary,
  parse_export,
  parse_vcard,
  write_vcard,
  type ContactCard,
  type MergePreview,
} from "./contacts_rules";
import { mutated } from "./export_mutations";

const vcf = (...cards: string[][]) =>
  cards.map((lines) => ["BEGIN:VCARD", "VERSION:3.0", ...lines, "END:VCARD"].join("\r\n")).join("\r\n") + "\r\n";

const card = (fields: Partial<ContactCard>): ContactCard => ({
  ...parse_vcard(""),
  ...fields,
});

// The shape the back end's check accepts: its fixed head and tail, CR LF lines, the written
// properties only, no control character but CR and LF.
function shape_accepted(text: string): boolean {
  if (!text.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") || !text.endsWith("\r\nEND:VCARD\r\n")) return false;
  if (/[\u0000-\u0009\u000B\u000C\u000E-\u001F\u007F-\u009F]/.test(text)) return false;
  const lines = text.split("\r\n").slice(2);
  const names = /^(N|FN|ORG|ADR|URL|TEL|BDAY|TITLE|EMAIL|NICKNAME)([:;]|$)/;
  return lines.every((l) => !/[\r\n]/.test(l) && (l === "" || l === "END:VCARD" || l.startsWith(" ") || names.test(l)));
}

describe("parse_export (contacts)", () => {
  it.each([
    ["CR LF and a space", "\r\n", " "],
    ["LF and a tab", "\n", "\t"],
    ["CR alone and a space", "\r", " "],
  ])("unfolds continuation lines (%s)", (_, end, fold) => {
    const text = ["BEGIN:VCARD", "FN:Ann L", `${fold}ee`, "EMAIL:a@x.or", `${fold}g`, "END:VCARD"]
      .concat(["BEGIN:VCARD", "FN:Bo", "EMAIL:A@X.ORG", "END:VCARD"])
      .join(end);
    const review = parse_export(text, true);
    expect(review.sets[0].entries.map((e) => [e.name, e.detail])).toEqual([
      ["Ann Lee", "a@x.org"],
      ["Bo", "a@x.org"],
    ]);
  });

  it("finds cards between a BEGIN line and the next END line, ignoring case", () => {
    const text =
      "junk\nbegin:vcard\nFN:One\nEMAIL:x@y.z\nend:VCARD \t\nBEGIN:VCARD \nFN:Skipped\nEND:VCARD\n" +
      "BEGIN:VCARD\nFN:Two\nEMAIL:x@y.z\nEND:VCARDX\nEND:VCARD\nBEGIN:VCARD\nFN:Unclosed\nEMAIL:x@y.z\n";
    const review = parse_export(text, true);
    expect(review.count).toBe(2);
    expect(review.sets[0].entries.map((e) => [e.name, e.reference])).toEqual([
      ["One", "Card 1"],
      ["Two", "Card 2"],
    ]);
  });

  it("fails without any card", () => {
    for (const text of ["", "FN:Ann\n", "BEGIN:VCARD\nFN:Ann\n"])
      expect(() => parse_export(text, true)).toThrow(NO_CARDS);
  });

  it("groups by usable e-mail and phone, dropping a set that repeats an earlier one", () => {
    const review = parse_export(
      vcf(
        ["FN:A", "EMAIL:team@example.org", "TEL;TYPE=WORK,VOICE:+1 (555) 010-2000"],
        ["FN:B", "EMAIL:mailto:Team@Example.org ", "TEL:tel:+1.555.010.2000"],
        ["FN:C", "EMAIL:TEAM@example.org", "TEL:12345"],
        ["FN:D", "TEL:12345", "EMAIL:no-at-sign"],
      ),
      true,
    );
    expect(review.count).toBe(4);
    expect(review.sets.map((s) => [s.reason, s.entries.map((e) => e.reference)])).toEqual([
      ["Shared email", ["Card 1", "Card 2", "Card 3"]],
      ["Shared phone", ["Card 1", "Card 2"]],
    ]);
    expect(review.sets[1].entries[0].detail).toBe("team@example.org \u00b7 +15550102000");
  });

  it("gives two cards that share both an address and a number one set, and counts a card once per value", () => {
    const review = parse_export(
      vcf(
        ["FN:A", "EMAIL:a@x.org", "EMAIL:A@x.org", "TEL:5550100200"],
        ["FN:B", "TEL:555 010 0200", "EMAIL:a@x.org"],
      ),
      true,
    );
    expect(review.sets).toHaveLength(1);
    expect(review.sets[0].reason).toBe("Shared email");
    expect(review.sets[0].entries.map((e) => e.reference)).toEqual(["Card 1", "Card 2"]);
  });

  it("reads a 20,000-card export", () => {
    const cards = Array.from({ length: 20_000 }, (_, i) => [
      `FN:Person ${i}`,
      `N:Family ${i};Given;;;`,
      `EMAIL;TYPE=HOME:person${i % 10_000}@example.org`,
      `TEL;TYPE=CELL:+44 20 7946 ${String(i).padStart(5, "0")}`,
      "ADR;TYPE=HOME:;;1 High Street;Town;;AB1 2CD;UK",
    ]);
    const review = parse_export(vcf(...cards), true);
    expect(review.count).toBe(20_000);
    expect(review.sets).toHaveLength(10_000);
    expect(review.sets[9_999].entries.map((e) => e.reference)).toEqual(["Card 10000", "Card 20000"]);
    // A few seconds alone; the test command runs many test files side by side.
  }, 60_000);

  // Exports of a few megabytes made to cost a pass over the text per line or per value: each must
  // be read in one pass, or it does not finish within the test's time.
  const REPEATS = 300_000;
  it.each([
    ["run of card starts without an end", "BEGIN:VCARD\n".repeat(REPEATS), 0],
    ["card whose line is folded over and over", vcf(["FN:A", "NOTE:x" + "\r\n y".repeat(REPEATS)]), 1],
    ["card whose name is escaped separators", vcf(["N:" + "\\;ab".repeat(REPEATS)]), 1],
    ["card whose number has a long parameter list", vcf(["TEL" + ";TYPE=HOME".repeat(REPEATS) + ":+44 20 7946 0000"]), 1],
  ])("reads a %s in one pass", (_, text, count) => {
    expect(text.length).toBeGreaterThan(1_000_000);
    if (count === 0) expect(() => parse_export(text, true)).toThrow(NO_CARDS);
    else expect(parse_export(text, true).count).toBe(count);
  });
});

describe("the contacts reader and writer on generated inputs", () => {
  const TOKENS = [
    "BEGIN:VCARD", "END:VCARD", "begin:vcard\n", "\r\n", "\n", "\r", "\r\n ", "\n\t", ":", ";", ",", "\\", "\\n",
    "\\;", "FN:", "N:", "EMAIL:", "EMAIL;TYPE=WORK:", "TEL;TYPE=CELL:", "ADR:", "item1.", "mailto:", "tel:+",
    "ENCODING=QUOTED-PRINTABLE", "CHARSET=UTF-8", "@", "+4722334455",
  ];

  it("answers a review or its refusal for any edit of a real export", () => {
    fc.assert(
      fc.property(mutated([export_card, merged_card, smallest_card], TOKENS), (text) => {
        let review;
        try {
          review = parse_export(text, true);
        } catch (error) {
          expect((error as Error).message).toBe(NO_CARDS);
          return;
        }
        expect(review.count).toBeGreaterThan(0);
        for (const set of review.sets) {
          expect(new Set(set.entries.map((e) => e.reference)).size).toBe(set.entries.length);
          expect(set.entries.length).toBeGreaterThan(1);
        }
      }),
      { numRuns: 300 },
    );
  });

  // Texts the writer keeps as they are: no control character but line feed, nothing to trim.
  const value = fc
    .string({ unit: "grapheme", maxLength: 12 })
    .map((s) => s.replace(/[\u0000-\u0009\u000B-\u001F\u007F-\u009F]/g, "").trim())
    .filter((s) => !/^(mailto|tel):/i.test(s));
  const card_arbitrary = fc
    .record({
      name: value,
      parts: fc.array(value, { maxLength: 5 }),
      organization: value,
      nickname: value,
      title: value,
      birthday: value,
      emails: fc.array(value, { maxLength: 3 }),
      phones: fc.array(value, { maxLength: 3 }),
      addresses: fc.array(fc.array(value, { maxLength: 7 }), { maxLength: 2 }),
      urls: fc.array(value, { maxLength: 2 }),
    })
    .map((fields) => card({ ...fields, emailLabels: fields.emails.map(() => ""), phoneLabels: fields.phones.map(() => "") }));
  const padded = (parts: readonly string[], count: number) => Array.from({ length: count }, (_, i) => parts[i] ?? "");

  it("writes every merge of two cards as a card the back end accepts and that reads back as the merge", () => {
    fc.assert(
      fc.property(card_arbitrary, card_arbitrary, fc.constantFrom(0 as const, 1 as const), (a, b, pick) => {
        const preview = merge_cards(a, b, { name: pick, organization: pick, title: pick });
        const text = write_vcard(preview);
        expect(shape_accepted(text)).toBe(true);
        expect(parse_export(text, true).count).toBe(1);
        const read = parse_vcard(text.replace(/\r\n /g, "").split("\r\n").slice(1, -2).join("\n"));
        const [name, ...others] = preview.singles;
        expect(read.name).toBe(name.value);
        for (const single of others) expect(read[single.key]).toBe(single.value);
        const parts = preview.parts.some((p) => p !== "") ? preview.parts : [name.value];
        expect(read.parts).toEqual(padded(parts, 5));
        const details = (kind: string) => preview.details.filter((d) => d.kind === kind);
        expect(read.emails).toEqual(details("EMAIL").map((d) => d.value));
        expect(read.phones).toEqual(details("TEL").map((d) => d.value));
        expect(read.urls).toEqual(details("URL").map((d) => d.value));
        expect(read.addresses).toEqual(details("ADR").map((d) => padded(d.parts ?? [], 7)));
      }),
      { numRuns: 200 },
    );
  });
});

describe("parse_vcard", () => {
  it("reads parameters, labels, group prefixes and character sets", () => {
    const c = parse_vcard(
      [
        "FN:Ann",
        "EMAIL;CHARSET=ISO-8859-1:latin@x.org",
        "EMAIL;CHARSET=UTF-8;type=Home,INTERNET:utf@x.org",
        "EMAIL;ENCODING=QUOTED-PRINTABLE:qp@x.org",
        "item1.TEL;TYPE=WORK,VOICE:+1 (555) 010-2000",
        "tel;CELL;type=pref:tel:555",
        "TEL:",
        ":no name",
        "no colon",
        "URL:https://x.org/a\\,b",
      ].join("\n"),
    );
    expect(c.emails).toEqual(["utf@x.org"]);
    expect(c.emailLabels).toEqual(["Home"]);
    expect(c.phones).toEqual(["+1 (555) 010-2000", "555"]);
    expect(c.phoneLabels).toEqual(["WORK", "CELL"]);
    expect(c.urls).toEqual(["https://x.org/a,b"]);
  });

  it("unescapes texts and splits structured values at unescaped semicolons", () => {
    const c = parse_vcard(
      [
        "N:O\\;Brien;Ann\\, Jr.;;Dr.;",
        "N:Ignored;Second",
        "ORG:Acme\\, Inc.;Sales",
        "NOTE:skipped",
        "NICKNAME:Line\\none\\Ntwo \\\\n",
        "ADR;TYPE=work:;;1 Main St\\;Unit 2;Town;;12345;",
        "ADR:back\\\\;slash\\",
        "TITLE:First",
        "TITLE:Second",
        "BDAY:1990-01-02",
      ].join("\n"),
    );
    expect(c.parts).toEqual(["O;Brien", "Ann, Jr.", "", "Dr.", ""]);
    expect(c.organization).toBe("Acme, Inc.;Sales");
    expect(c.nickname).toBe("Line\none\ntwo \\n");
    expect(c.addresses).toEqual([
      ["", "", "1 Main St;Unit 2", "Town", "", "12345", ""],
      ["back\\", "slash\\"],
    ]);
    expect(c.title).toBe("First");
    expect(c.birthday).toBe("1990-01-02");
    expect(c.name).toBe("Ann, Jr. O;Brien");
  });

  it.each([
    ["FN:Full\nN:Family;Given\nORG:Org", "Full"],
    ["N:Family;Given\nORG:Org", "Given Family"],
    ["N:;Given", "Given"],
    ["N:;;Middle\nORG:Org", "Org"],
    ["TEL:5550100200", "Unnamed contact"],
  ])("names %j as %s", (body, name) => {
    expect(parse_vcard(body).name).toBe(name);
  });
});

describe("merge_cards", () => {
  it("preselects the strictly longer name in a conflict and follows the user's choice", () => {
    const a = card({ name: "Ann Lee", parts: ["Lee", "Ann"] });
    const b = card({ name: "Ann M. Lee", parts: ["Lee", "Ann", "M."] });
    const preview = merge_cards(a, b);
    expect(preview.singles).toEqual([
      { key: "name", values: ["Ann Lee", "Ann M. Lee"], selected: 1, conflict: true, value: "Ann M. Lee" },
    ]);
    expect(preview.parts).toEqual(["Lee", "Ann", "M."]);
    expect(preview.conflicts).toBe(1);
    const chosen = merge_cards(a, b, { name: 0 });
    expect([chosen.singles[0].value, chosen.parts]).toEqual(["Ann Lee", ["Lee", "Ann"]]);
    expect(merge_cards(b, a).singles[0].selected).toBe(0);
  });

  it("keeps the first card's value when both agree after normalisation, else the one present", () => {
    const preview = merge_cards(
      card({ name: "ann  lee", nickname: "", organization: "Acme", title: "CEO" }),
      card({ name: "Ann Lee", nickname: "Annie", organization: "", title: "cto", birthday: "" }),
    );
    expect(preview.singles.map((s) => [s.key, s.conflict, s.selected, s.value])).toEqual([
      ["name", false, 0, "ann  lee"],
      ["nickname", false, 1, "Annie"],
      ["organization", false, 0, "Acme"],
      ["title", true, 0, "CEO"],
    ]);
  });

  it("merges details by kind and key, marking shared ones and taking a missing label", () => {
    const a = card({
      phones: ["+1 (555) 010-2000", "555 0100"],
      phoneLabels: ["", "home"],
      emails: ["Ann@X.org", "ann@x.org"],
      emailLabels: ["work", "home"],
      addresses: [["", "", "1 Main St", "Town", "", "", ""]],
      urls: [" https://x.org "],
    });
    const b = card({
      phones: ["+15550102000", "  "],
      phoneLabels: ["cell", ""],
      emails: ["ann@x.org"],
      emailLabels: ["home"],
      addresses: [["", "", "1  main st", "town"]],
      urls: ["https://X.org"],
    });
    const preview = merge_cards(a, b);
    expect(preview.details.map((d) => [d.kind, d.value, d.label, d.source])).toEqual([
      ["TEL", "+1 (555) 010-2000", "cell", 2],
      ["TEL", "555 0100", "home", 0],
      ["EMAIL", "Ann@X.org", "work", 2],
      ["ADR", "1 Main St, Town", "", 2],
      ["URL", " https://x.org ", "", 0],
      ["URL", "https://X.org", "", 1],
    ]);
    expect(merge_summary(preview)).toBe("3 shared \u00b7 3 unique \u00b7 0 differences");
    expect(merge_summary(merge_cards(card({ name: "A" }), card({ name: "B" })))).toBe(
      "0 shared \u00b7 0 unique \u00b7 1 difference",
    );
  });

  it("merges two unnamed cards into FN and N of 'Unnamed contact'", () => {
    const a = parse_vcard("TEL:5550100200");
    const text = write_vcard(merge_cards(a, parse_vcard("TEL:555 010 0200")));
    expect(text).toBe(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Unnamed contact\r\nN:Unnamed contact;;;;\r\nTEL:5550100200\r\nEND:VCARD\r\n",
    );
  });
});

describe("write_vcard", () => {
  it.each([
    ["Smith, Jones; Co", "Smith\\, Jones\\; Co"],
    ["a\\b\nc", "a\\\\b\\nc"],
    ["nul\u0000 cr\r vt\u000b esc\u001b del\u007f", "nul  cr  vt  esc  del "],
    ["tab\tkept", "tab\tkept"],
  ])("escapes %j", (raw, written) => {
    expect(escape_value(raw)).toBe(written);
  });

  it("folds past 75 octets without splitting a code point", () => {
    const long = "X".repeat(100);
    expect(fold_line(long)).toBe(`${"X".repeat(75)}\r\n ${"X".repeat(25)}`);
    expect(fold_line("X".repeat(75))).toBe("X".repeat(75));
    const wide = "FN:X" + "\u00e9".repeat(40);
    const [first, second] = fold_line(wide).split("\r\n");
    expect(new TextEncoder().encode(first).length).toBe(74);
    expect(second).toBe(" " + "\u00e9".repeat(5));
    const emoji = fold_line("X".repeat(73) + "\u{1F600}");
    expect(emoji).toBe(`${"X".repeat(73)}\r\n \u{1F600}`);
  });

  it("writes the merged card in order, with type parameters only for one known label", () => {
    const preview: MergePreview = merge_cards(
      card({
        name: "Ann Lee",
        parts: ["Lee", "Ann", "", "Dr.", "", "extra"],
        nickname: "Annie",
        organization: "Acme; Inc",
        title: "CEO",
        birthday: "1990-01-02",
        phones: ["555 0100", "555 0101", "555 0102"],
        phoneLabels: ["mobile", "work cell", "Fax"],
        emails: ["ann@x.org"],
        emailLabels: ["PREF"],
        addresses: [["", "", "1 Main St", "Town"]],
        urls: ["https://x.org"],
      }),
      card({ name: "Ann Lee" }),
    );
    expect(write_vcard(preview).split("\r\n")).toEqual([
      "BEGIN:VCARD",
      "VERSION:3.0",
      "FN:Ann Lee",
      "N:Lee;Ann;;Dr.;",
      "NICKNAME:Annie",
      "ORG:Acme\\; Inc",
      "TITLE:CEO",
      "BDAY:1990-01-02",
      "TEL;TYPE=CELL:555 0100",
      "TEL:555 0101",
      "TEL;TYPE=FAX:555 0102",
      "EMAIL:ann@x.org",
      "ADR:;;1 Main St;Town;;;",
      "URL:https://x.org",
      "END:VCARD",
      "",
    ]);
  });

  it("writes a card that reads back as written and has the shape the back end accepts", () => {
    const tricky = "Zo\u00eb \u00c5ngstr\u00f6m, \\ Jr.; line\nbreak " + "\u00e9".repeat(60);
    const a = card({
      name: tricky,
      parts: ["\u00c5ngstr\u00f6m", "Zo\u00eb"],
      organization: "A;B,C",
      emails: ["zoe@x.org"],
      addresses: [["", "", "Stra\u00dfe 1;2", "Z\u00fcrich", "", "8000", "CH"]],
    });
    const text = write_vcard(merge_cards(a, card({ name: "Zoe" }), { name: 0 }));
    expect(shape_accepted(text)).toBe(true);
    for (const line of text.split("\r\n")) expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(75);
    const back = parse_export(text, true);
    expect(back.count).toBe(1);
    const read = parse_vcard(text.replace(/\r\n /g, "").split("\r\n").slice(1, -2).join("\n"));
    expect([read.name, read.parts, read.organization, read.addresses[0]]).toEqual([
      tricky,
      ["\u00c5ngstr\u00f6m", "Zo\u00eb", "", "", ""],
      "A;B,C",
      ["", "", "Stra\u00dfe 1;2", "Z\u00fcrich", "", "8000", "CH"],
    ]);
  });

  it("keeps a tab or a C1 character, which the back end then refuses", () => {
    const tab = write_vcard(merge_cards(card({ name: "Ann\tLee" }), card({})));
    expect(tab).toContain("FN:Ann\tLee\r\n");
    expect(shape_accepted(tab)).toBe(false);
    expect(shape_accepted(write_vcard(merge_cards(card({ name: "Ann\u0085Lee" }), card({}))))).toBe(false);
  });
});
