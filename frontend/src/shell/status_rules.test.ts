import { describe, expect, it } from "vitest";
import { text_blocks, agreement_accepted } from "./agreement_rules";
import { file_type_text, page_bar_text, request_delay, sample_file_page } from "../common/files_rules";
import { backup_allocation_view, group_row_label } from "../pages/explorer/groups_rules";
import { busy_card_kind, history_key, menu_position, subtitle } from "./shell_rules";
import { capacity_view, elapsed_text, scan_warnings } from "./status_rules";
import type { ScanResult, SourceGroup } from "../common/types";

describe("shell texts", () => {
  it("groups the file count by locale but never the skipped count", () => {
    const report: ScanResult = { root: "C:\\", items: [], count: 1234567, skipped: 12345, allocated: false };
    expect(subtitle("explorer", report, false)).toBe(`${(1234567).toLocaleString()} files · 12345 skipped · Logical sizes`);
    expect(subtitle("explorer", report, true)).toBe("Sample data · Scan a folder to see your files.");
    expect(subtitle("organize", report, false)).toBe("Preview only · Separate from Disk explorer");
  });

  it("chooses the overlay card by label", () => {
    expect(busy_card_kind("Scanning folder")).toBe("scan");
    expect(busy_card_kind("Opening saved scan")).toBe("scan");
    expect(busy_card_kind("Comparing files")).toBe("comparison");
    expect(busy_card_kind("Opening folder")).toBe("busy");
  });

  it("maps history keys and keeps the reveal menu inside the window", () => {
    expect(history_key("[", true, false)).toBe("back");
    expect(history_key("ArrowRight", false, true)).toBe("forward");
    expect(history_key("ArrowRight", false, false)).toBeNull();
    expect(menu_position(1270, 830, 1280, 840)).toEqual([1078, 786]);
    expect(menu_position(-5, 1, 1280, 840)).toEqual([4, 4]);
  });
});

describe("scan status", () => {
  it("reads a capacity of 500 GB with 120 GB free", () => {
    const view = capacity_view([500e9, 120e9]);
    expect(view).toMatchObject({ used: "380 GB", total: "500 GB", free: "120 GB" });
    expect(view.percent).toBeCloseTo(76, 9);
  });

  it("writes elapsed time as minutes and two-digit seconds", () => {
    expect(elapsed_text(0)).toBe("0:00");
    expect(elapsed_text(65)).toBe("1:05");
    expect(elapsed_text(3600)).toBe("60:00");
  });

  it("lists the warnings in order and hides page-bound ones", () => {
    const report: ScanResult = { root: "C:\\", items: [], errors: 3, saved: false, history_failed: true };
    const base = { report, sample: false, page: "explorer" as const, remember: true, blocked: false, disk_used: 100, total: 200 };
    expect(scan_warnings(base).map((w) => w.className)).toEqual(["coverage accounting", "coverage", "warn", "warn"]);
    expect(scan_warnings(base)[1].text).toBe("3 entries could not be read. Totals cover accessible files only.");
    expect(scan_warnings({ ...base, page: "organize" as const })).toEqual([]);
    expect(scan_warnings({ ...base, page: "cleanup" as const, remember: false }).map((w) => w.className)).toEqual(["coverage", "warn"]);
  });
});

describe("largest files and preview rules", () => {
  const items = Array.from({ length: 51 }, (_, i) => ({ path: `Sample Mac/F/Item ${i}.mov`, size: 100 - i, cat: "Other" }));

  it("pages the sample files by 50 and searches case-insensitively", () => {
    expect(sample_file_page(items, "", null)).toMatchObject({ next: 50 });
    expect(sample_file_page(items, "", 50).items).toHaveLength(1);
    expect(sample_file_page(items, "ITEM 5", null).items.map((i) => i.path)).toHaveLength(2);
    expect(sample_file_page([{ ...items[0], summary: true }], "", null).items).toEqual([]);
  });

  it("waits only for the first page of a search", () => {
    expect(request_delay("abc", null)).toBe(220);
    expect(request_delay("abc", 50)).toBe(0);
    expect(request_delay("", null)).toBe(0);
    expect(page_bar_text(2, 1)).toBe("Page 3 · 1 file");
  });

  it.each([
    ["/home/ann/.profile", "—"],
    ["/home/ann/photo.jpeg", "JPEG"],
    ["/home/ann/README", "—"],
  ])("file type of %s is %s", (path, type) => expect(file_type_text(path)).toBe(type));
});

describe("group rows", () => {
  const group = (over: Partial<SourceGroup>): SourceGroup => ({
    path: "/x",
    kind: "Folder",
    bytes: 10e9,
    count: 1,
    direct: false,
    backup: null,
    ...over,
  });

  it.each([
    [group({ kind: "Rust debug builds", path: "/p/app/target/debug" }), 0, "app"],
    [group({ kind: "Project dependencies", path: "/p/web/node_modules" }), 0, "web"],
    [group({ kind: "Apple device backups" }), 2, "Backup 3"],
    [group({ kind: "Apple device backups", direct: true }), 0, "Other backup files"],
    [group({ kind: "Ostrel snapshot storage" }), 0, "Ostrel snapshot history"],
    [group({ kind: "Steam games", path: "C:\\Steam\\Atlas" }), 0, "Atlas"],
  ])("labels %o", (g, index, label) => expect(group_row_label(g, index)).toBe(label));

  it("shows only unshared bytes of an older measured backup", () => {
    const allocation = { private: 2e9, with_newer: 5e9, newest: false };
    expect(backup_allocation_view(group({ backup: { allocation } }))).toEqual({
      bytes: 2e9,
      label: "unshared",
      badges: ["5 GB shared with newer backup", "3 GB also shared"],
    });
    expect(backup_allocation_view(group({ backup: { allocation: { ...allocation, newest: true } } }))).toEqual({
      bytes: 10e9,
      label: "full size",
      badges: ["5 GB shared with newer backup", "3 GB shared · included"],
    });
  });
});

describe("agreement", () => {
  it("cuts blocks at blank lines of either line end and strips heading marks", () => {
    expect(text_blocks("# Title\r\n\r\nFirst line\nsame block\n\n## Sub\n\nLast")).toEqual([
      { heading: true, text: "Title" },
      { heading: false, text: "First line\nsame block" },
      { heading: true, text: "Sub" },
      { heading: false, text: "Last" },
    ]);
  });

  it("counts only the exact value yes as accepted", () => {
    expect(agreement_accepted("yes")).toBe(true);
    expect(agreement_accepted("true")).toBe(false);
    expect(agreement_accepted(null)).toBe(false);
  });
});
