import { describe, expect, it } from "vitest";
import { recheck_notice, replace_suggestion, sample_batch, suggestion_score } from "../../common/cleanup_plan_rules";
import { SAMPLE_REPORT } from "../../common/sample_report";
import { parse_ignored, with_ignored, without_ignored } from "../../common/ignored_suggestions";
import type { CleanupCandidate, CleanupEvent, ScanResult } from "../../common/types";
import {
  card_name,
  date_line,
  event_change,
  history_total,
  lies_in,
  name_line,
  order_suggestions,
  plan_categories,
  size_text,
  allocated_text,
} from "./cleanup_rules";

const DAY = 86_400;
const NOW = 1_800_000_000;

function candidate(over: Partial<CleanupCandidate>): CleanupCandidate {
  return {
    path: "/home/a/Downloads/x.dmg",
    cat: "Archives & installers",
    kind: "Installer",
    size: 400_000_000,
    files: 1,
    item: null,
    modified: null,
    used: null,
    exclusive: null,
    steam: null,
    ...over,
  };
}

// A candidate without times scores √size × weight × 0.65, so this size gives the wanted score.
function scoring(score: number, weight: number, over: Partial<CleanupCandidate>): CleanupCandidate {
  return candidate({ size: (score / (weight * 0.65)) ** 2, ...over });
}

describe("suggestion_score", () => {
  const debug = (days: number | null) =>
    candidate({ kind: "Rust debug builds", size: 10_000, modified: days === null ? null : NOW - days * DAY });

  it.each([
    ["newest output 59.9 days old", debug(59.9), 0],
    ["no newest output", debug(null), 0],
    ["newest output at time 0", candidate({ kind: "Rust debug builds", size: 10_000, modified: 0 }), 0],
    ["newest output 60 days old", debug(60), 100 * 0.65],
    ["newest output 181 days old", debug(181), 100 * 0.85],
    ["no times at all", candidate({ size: 10_000 }), 100 * 0.65],
    ["a kind outside the table", candidate({ kind: "Photo folder", size: 10_000 }), 0],
    ["modified 3 days ago", candidate({ size: 10_000, modified: NOW - 3 * DAY }), 100 * 0.12],
    ["modified 20 days ago", candidate({ size: 10_000, modified: NOW - 20 * DAY }), 100 * 0.45],
    ["modified 100 days ago", candidate({ size: 10_000, modified: NOW - 100 * DAY }), 100 * 0.65],
    ["used 200 days ago", candidate({ size: 10_000, used: NOW - 200 * DAY }), 100 * 1.25],
    ["used 100 days ago", candidate({ size: 10_000, used: NOW - 100 * DAY }), 100 * 1.1],
    ["used 40 days ago", candidate({ size: 10_000, used: NOW - 40 * DAY }), 100 * 0.9],
    ["the later of use and change counts", candidate({ size: 10_000, used: NOW - 400 * DAY, modified: NOW - 2 * DAY }), 100 * 0.12],
    ["unique bytes are measured", candidate({ size: 10_000, exclusive: 2_500 }), 50 * 0.65],
    ["an archive weighs half", candidate({ kind: "Archive", size: 10_000 }), 100 * 0.5 * 0.65],
  ])("%s", (_, c, expected) => {
    expect(suggestion_score(c, NOW)).toBeCloseTo(expected, 9);
  });
});

describe("order_suggestions", () => {
  const filter = { excluded: [] as string[], ignored: [], now: NOW };
  const A = scoring(100, 1, { path: "/d/A.dmg" });
  const B = scoring(90, 1, { path: "/d/B.dmg" });
  const V = scoring(50, 0.35, { path: "/d/v.mov", kind: "Video", cat: "Movies & video" });
  const Z = scoring(40, 0.5, { path: "/d/z.zip", kind: "Archive" });

  it("puts the best card of each kind before any second card of a kind", () => {
    expect(order_suggestions([B, Z, A, V], filter).shown).toEqual([A, V, Z, B]);
  });

  it("keeps the back end's order for equal scores and never shows a kind outside the table", () => {
    const first = candidate({ path: "/d/1.dmg" });
    const second = candidate({ path: "/d/2.dmg" });
    const photos = [1, 2, 3, 4].map((n) => candidate({ path: `/p/${n}`, kind: "Photo folder", cat: "Photos" }));
    const odd = candidate({ path: "/d/odd", kind: "Something new" });
    const ordered = order_suggestions([first, photos[0], odd, second, ...photos.slice(1)], filter);
    expect(ordered.shown).toEqual([first, second]);
    expect(ordered.photos).toEqual(photos.slice(0, 3));
  });

  it("leaves out kept-out categories and ignored entries, matched on kind and path", () => {
    const ignored = [
      { path: A.path, kind: "Installer" },
      { path: B.path, kind: "Archive" },
    ];
    const ordered = order_suggestions([A, B, V, Z], { ...filter, excluded: ["Movies & video"], ignored });
    expect(ordered.shown).toEqual([B, Z]);
  });

  it.each([
    ["C:\\Users\\a\\Games", "C:\\Users\\a\\Games\\x", true],
    ["C:\\Users\\a\\Games", "C:\\Users\\a\\Games", true],
    ["C:\\Users\\a\\Games", "C:\\Users\\a\\Games2\\x", false],
    ["C:\\Users\\a\\Games", "C:\\Users\\a\\Games/x", false],
    ["/home/a/Games", "/home/a/Games/x", true],
    ["/home/a/Games", "/home/a/Games2/x", false],
  ])("in the folder %s, %s lies inside: %s", (dir, path, inside) => {
    expect(lies_in(path, dir)).toBe(inside);
    const c = candidate({ path });
    expect(order_suggestions([c], { ...filter, dir }).shown).toEqual(inside ? [c] : []);
  });
});

describe("card texts", () => {
  const date = (s: number) => `<${s}>`;

  it.each([
    [candidate({ kind: "Rust debug builds", path: "/home/a/proj/target/debug", files: 12_345 }), "proj · Rust debug builds · 12,345 files"],
    [candidate({ kind: "Rust release builds", path: "C:\\src\\tool\\target\\release", files: 2 }), "tool · Rust release builds · 2 files"],
    [candidate({ path: "/home/a/Downloads/setup.msi" }), "setup.msi · Installer"],
    [candidate({ kind: "App caches", path: "/home/a/.cache/big/", files: 1 }), "/home/a/.cache/big/ · App caches"],
  ])("names %s", (c, line) => {
    expect(name_line(c)).toBe(line);
  });

  it("shows unique and allocated sizes only when the unique part is smaller", () => {
    expect([size_text(candidate({})), allocated_text(candidate({}))]).toEqual(["400 MB", "400 MB"]);
    const shared = candidate({ exclusive: 150_000_000 });
    expect([size_text(shared), allocated_text(shared)]).toEqual(["150 MB unique", "400 MB allocated"]);
    const whole = candidate({ exclusive: 400_000_000 });
    expect([size_text(whole), allocated_text(whole)]).toEqual(["400 MB", "400 MB"]);
  });

  it.each([
    [candidate({}), "Last use unknown"],
    [candidate({ used: 5, modified: 7, item: { path: "x", size: 1, cat: "Other" } }), "Last used <5> · Modified <7>"],
    [candidate({ kind: "Rust debug builds", modified: 7 }), "Last use unknown · Newest output <7>"],
    [candidate({ kind: "App caches", modified: 7 }), "Last use unknown · Folder modified <7>"],
  ])("dates %o as %s", (c, line) => {
    expect(date_line(c, date)).toBe(line);
  });

  it("keeps the third component from the end when a build folder's path is short", () => {
    expect(card_name(candidate({ kind: "Rust debug builds", path: "target/debug" }))).toBe("debug");
  });
});

describe("after one suggestion was measured again", () => {
  const old = candidate({ path: "/d/setup.msi", size: 400_000_000, files: 1, modified: NOW - 300 * DAY });

  it.each([
    [{ item: null, saved: 2_000_000_000 }, "setup.msi · No files left in this suggestion. Estimated recovery of 2 GB added to cleanup history."],
    [{ item: { ...old }, saved: 0 }, "setup.msi · Size and file count unchanged."],
    [{ item: { ...old, size: 300_000_000 }, saved: 100_000_000 }, "setup.msi · Updated to 300 MB. Estimated recovery of 100 MB added to cleanup history."],
    [{ item: { ...old, files: 2 }, saved: 0 }, "setup.msi · Updated to 400 MB."],
    [{ item: { ...old, modified: NOW - DAY, kind: "Rust debug builds" }, saved: 0 }, "setup.msi · No longer recommended."],
  ])("%o reads %s", (answer, notice) => {
    expect(recheck_notice(old, answer, NOW)).toBe(notice);
  });

  it("replaces or removes every entry of the same kind and path", () => {
    const twin = { ...old, kind: "Archive" };
    const other = candidate({ path: "/d/other.dmg" });
    const batch = { hasPhotos: true, items: [old, other, old, twin], warning: null };
    const smaller = { ...old, size: 1 };
    expect(replace_suggestion(batch, old, smaller).items).toEqual([smaller, other, smaller, twin]);
    expect(replace_suggestion(batch, old, null)).toEqual({ hasPhotos: true, items: [other, twin], warning: null });
  });
});

describe("the ignored list", () => {
  it.each([
    [null, []],
    ["not json", []],
    ['{"path":"/a","kind":"Installer"}', []],
    ['[{"path":"/a","kind":"Installer"},{"path":3,"kind":"x"},{"path":"/b"},null,"text",{"path":"/c","kind":"Older backup","extra":1}]',
      [{ path: "/a", kind: "Installer" }, { path: "/c", kind: "Older backup" }]],
  ])("reads %s", (text, list) => {
    expect(parse_ignored(text)).toEqual(list);
  });

  it("adds an entry once and restores every matching entry", () => {
    const a = { path: "/a", kind: "Installer" };
    const list = with_ignored(with_ignored([], a), { ...a });
    expect(list).toEqual([a]);
    const both = with_ignored(list, { path: "/a", kind: "Archive" });
    expect(without_ignored([...both, a], a)).toEqual([{ path: "/a", kind: "Archive" }]);
  });
});

describe("the sample report's plan", () => {
  it("offers its videos and archives as single files of two kinds", () => {
    const batch = sample_batch(SAMPLE_REPORT);
    expect(new Set(batch.items.map((c) => c.kind))).toEqual(new Set(["Video", "Archive"]));
    for (const c of batch.items) {
      expect(c.item?.path).toBe(c.path);
      expect([c.files, c.used, c.modified, c.exclusive, c.steam]).toEqual([1, null, null, null, null]);
      expect(c.kind).toBe(c.path.endsWith(".mov") ? "Video" : "Archive");
    }
    expect(batch.items.length).toBe(SAMPLE_REPORT.items.filter((i) => /\.(zip|mov)$/.test(i.path)).length);
    expect([batch.hasPhotos, batch.warning]).toEqual([false, null]);
  });
});

describe("plan categories", () => {
  it("leave out kept-out categories and device backups, largest first", () => {
    const report: ScanResult = {
      root: "/r",
      items: [
        { path: "/r/a.mov", size: 50, cat: "Movies & video" },
        { path: "/r/b.jpg", size: 90, cat: "Photos" },
        { path: "/r/c.backup", size: 99, cat: "iOS backups" },
        { path: "/r/d.zip", size: 70, cat: "Archives & installers" },
      ],
    };
    expect(plan_categories(report, ["Photos"]).map((r) => r.label)).toEqual(["Archives & installers", "Movies & video"]);
  });
});

describe("the cleanup history", () => {
  const event = (saved: number, action = "No longer present"): CleanupEvent => ({
    stamp: NOW,
    name: "setup.msi",
    kind: "Installer",
    before: saved,
    after: 0,
    saved,
    action,
  });

  it("totals every event, however many are shown", () => {
    expect(history_total(Array.from({ length: 31 }, () => event(100_000_000)))).toBe(
      "3.1 GB estimated space recovered · 31 events",
    );
    expect(history_total([event(1_500_000)])).toBe("1.5 MB estimated space recovered · 1 event");
    expect(history_total([])).toBe("0 B estimated space recovered · 0 events");
  });

  it("shows the size after a reduction only when something is left", () => {
    expect(event_change(event(2_000_000))).toBe("No longer present · 2 MB");
    expect(event_change({ ...event(2_000_000, "Size reduced"), before: 3_000_000, after: 1_000_000 })).toBe(
      "Size reduced · 3 MB → 1 MB",
    );
  });
});
