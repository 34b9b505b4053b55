import { describe, expect, it } from "vitest";
import { busy_card_kind, history_key, menu_position, subtitle } from "./shell_rules";
import { capacity_view, elapsed_text, progress_card, scan_warnings } from "./status_rules";
import type { ScanResult } from "../common/types";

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

describe("comparison progress card", () => {
  const event = { phase: "Hashing same-size files", files: 3, total: 12, bytes: 1_500_000, groups: 1, skipped: 2, percent: 41.9 };

  it("waits for the first event with the scope's own first step", () => {
    expect(progress_card("Comparing files", "Photos", null)).toEqual({
      heading: "Comparing files",
      percent: "…",
      value: null,
      phase: "Finding files with matching sizes…",
      counts: null,
      verified: null,
    });
    expect(progress_card("Comparing files", "Folders", null)).toMatchObject({
      heading: "Comparing folders",
      phase: "Choose folders to compare",
    });
  });

  it("shows the floor of the percentage and the unit of the work", () => {
    expect(progress_card("Comparing files", "All files", event)).toEqual({
      heading: "Comparing files",
      percent: "41%",
      value: 41.9,
      phase: "Hashing same-size files",
      counts: "3 of 12 candidates hashed · 1.5 MB read",
      verified: "1 verified groups · 2 skipped",
    });
    expect(progress_card("Rechecking group", "Photos", event).counts).toBe("3 of 12 files checked · 1.5 MB read");
    const folders = progress_card("Comparing files", "Folders", { ...event, phase: "Comparing folders", percent: 100 });
    expect(folders).toMatchObject({ percent: "100%", counts: "3 of 12 folders · 1.5 MB read", verified: null });
  });
});
