import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { HistoryEntry, HistoryTotals } from "../../common/types";
import {
  category_changes,
  change_text,
  growth_row,
  history_date,
  open_sections,
  saved_scan_detail,
  scan_comparison,
} from "./history_page_rules";

// Dates are shown in the local time zone; these examples are written in UTC.
beforeAll(() => {
  vi.stubEnv("TZ", "UTC");
});
afterAll(() => {
  vi.unstubAllEnvs();
});

// Locale data differs in the space before "AM" (U+202F or U+0020) between ICU versions.
const spaced = (text: string) => text.replace(/\u202f/g, " ");

const totals = (fields: Partial<HistoryTotals>): HistoryTotals => ({
  stamp: 1_767_225_600,
  bytes: 0,
  files: 0,
  errors: null,
  categories: {},
  ...fields,
});

const entry = (id: number, root: string, previous: HistoryTotals | null): HistoryEntry => ({
  id,
  root,
  current: totals({ bytes: 5_000_000, files: 1234 }),
  previous,
});

describe("change_text", () => {
  it.each([
    [0, "No change"],
    [1_500_000, "+1.5 MB"],
    [-1_500_000, "\u22121.5 MB"],
    [-999, "\u2212999 B"],
  ])("%i reads %s", (delta, text) => {
    expect(change_text(delta)).toBe(text);
    expect(change_text(delta)).not.toContain("-");
  });
});

describe("category_changes", () => {
  it("lists every label of either scan by change, dropping unchanged ones", () => {
    const changes = category_changes(
      totals({ categories: { Photos: 500, Music: 300, Games: 100, Developer: 300, Caches: 50 } }),
      totals({ categories: { Photos: 100, Music: 0, Games: 100, Documents: 700, Caches: 80 } }),
    );
    expect(changes).toEqual([
      { name: "Photos", bytes: 500, delta: 400 },
      { name: "Developer", bytes: 300, delta: 300 },
      { name: "Music", bytes: 300, delta: 300 },
      { name: "Caches", bytes: 50, delta: -30 },
      { name: "Documents", bytes: 0, delta: -700 },
    ]);
  });

  it("gives no breakdown when either scan lacks category totals", () => {
    expect(category_changes(totals({ categories: null }), totals({}))).toBeNull();
    expect(category_changes(totals({}), totals({ categories: null }))).toBeNull();
    expect(category_changes(totals({ categories: { Photos: 1 } }), totals({ categories: { Photos: 1 } }))).toEqual([]);
  });

  it("reads only the maps' own labels", () => {
    expect(category_changes(totals({ categories: { constructor: 5 } }), totals({}))).toEqual([
      { name: "constructor", bytes: 5, delta: 5 },
    ]);
  });
});

describe("history lines", () => {
  it("dates a stamp with a medium date and a short time", () => {
    expect(spaced(history_date(1_767_225_600, "en-US"))).toBe("Jan 1, 2026, 12:00 AM");
  });

  it("shows a first scan and a change against the previous scan", () => {
    const first = growth_row(entry(2, "C:\\", null), [], "en-US");
    expect({ ...first, when: spaced(first.when) }).toEqual({
      name: "Drive C:",
      root: "C:\\",
      when: "Jan 1, 2026, 12:00 AM \u00b7 1,234 files",
      change: "First scan",
      total: "5 MB",
    });
    expect(growth_row(entry(3, "/home/me/Photos", totals({ bytes: 6_500_000 })), ["/"], "en-US")).toMatchObject({
      name: "Photos",
      change: "\u22121.5 MB",
    });
  });

  it("compares two scans with coverage note and bars scaled to the largest change", () => {
    const view = scan_comparison(
      totals({ errors: 1200, categories: { Photos: 4000, Mystery: 1000 } }),
      totals({ stamp: 1_767_225_600 - 86_400, bytes: 2_000_000, files: 9876, errors: 3, categories: { Photos: 6000 } }),
      "en-US",
    );
    expect(spaced(view.compared)).toBe("Compared with Dec 31, 2025, 12:00 AM \u00b7 9,876 files \u00b7 2 MB");
    expect(view.coverage).toBe(
      "Unreadable entries changed from 3 to 1,200. A change in access can affect these totals.",
    );
    expect(view.note).toBeNull();
    expect(view.rows.map((r) => [r.name, r.color, r.grows, r.share, r.change, r.total])).toEqual([
      ["Mystery", null, true, 50, "+1 KB", "1 KB"],
      ["Photos", "#f49462", false, 100, "\u22122 KB", "4 KB"],
    ]);
  });

  it("explains a comparison without a table", () => {
    const unavailable = scan_comparison(totals({ categories: null }), totals({ errors: 2 }));
    expect(unavailable.note).toMatch(/^Category details are unavailable/);
    expect(unavailable.coverage).toBeNull();
    expect(scan_comparison(totals({ errors: 2 }), totals({ errors: 2 })).note).toBe("No category totals changed.");
    expect(scan_comparison(totals({ categories: { Photos: 1 } }), totals({})).rows[0].share).toBe(100);
  });

  it("lists a saved scan's files and time", () => {
    expect(spaced(saved_scan_detail({ root: "/data", stamp: 1_767_225_600, count: 1_234_567 }, "en-US"))).toBe(
      "1,234,567 files \u00b7 1/1/2026, 12:00:00 AM",
    );
  });
});

describe("open_sections", () => {
  const older = totals({});
  it("opens only the first entry, and only when it has a previous scan", () => {
    expect([...open_sections(new Set(), null, [entry(5, "/a", older), entry(4, "/b", older)])]).toEqual([5]);
    expect([...open_sections(new Set(), null, [entry(5, "/a", null), entry(4, "/b", older)])]).toEqual([]);
    expect([...open_sections(new Set(), null, [])]).toEqual([]);
  });

  it("opens a newer first entry and closes the one that was first, keeping the user's others", () => {
    const rows = [entry(6, "/a", older), entry(5, "/a", older), entry(4, "/b", older)];
    expect([...open_sections(new Set([5, 4]), 5, rows)].sort()).toEqual([4, 6]);
    expect([...open_sections(new Set([4]), 6, rows)]).toEqual([4]);
  });
});
