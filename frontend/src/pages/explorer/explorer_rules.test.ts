import { describe, expect, it } from "vitest";
import { derive_explorer, explorer_prefix, legend_heading, share_text } from "./explorer_rules";
import { group_items } from "../../common/shared_rules";
import type { MapRow, ScanResult } from "../../common/types";

const report: ScanResult = {
  root: "C:\\",
  items: [
    { path: "C:\\Users\\ann\\a.mov", size: 600, cat: "Movies & video" },
    { path: "C:\\Users\\ann\\docs\\b.pdf", size: 300, cat: "Documents" },
    { path: "C:\\Games\\c.pak", size: 100, cat: "Games" },
  ],
  capacity: [5000, 1000],
  sources: [
    { kind: "Steam games", path: "C:\\Games\\Steam", bytes: 100, files: 1 },
    { kind: "Video folders", path: "C:\\Users\\ann", bytes: 600, files: 1 },
  ],
};
const categories = group_items(report.items, report.root, true);
const folder = (label: string, files = report.items): MapRow => ({ label, bytes: 0, files, color: "#398c73", leaf: false });

describe("derived explorer view", () => {
  it("shows categories with the used disk space at a drive root", () => {
    const view = derive_explorer(report, { stack: [], folder: false, focus: "" }, categories, ["C:\\"]);
    expect(view).toMatchObject({ category_view: true, disk_used: 4000, prefix: "C:", total: 1000, category: null });
    expect(view.map_rows).toBe(categories);
    expect(view.sources_rows).toHaveLength(2);
    expect(legend_heading(view)).toBe("Storage breakdown");
  });

  // The drive case of the map and legend, for drive letters and for the mount points of Linux drives.
  it.each([
    ["C:\\", ["C:\\"], 4000],
    ["C:\\", [], 4000],
    ["/", ["/", "/home"], 4000],
    ["/home", ["/", "/home"], 4000],
    ["/home/", ["/", "/home"], 4000],
    ["/home", ["/"], null],
    ["/home/ann", ["/", "/home"], null],
  ])("at %s with drives %j the disk used is %s", (root, drives, used) => {
    const view = derive_explorer({ ...report, root }, { stack: [], folder: false, focus: "" }, categories, drives);
    expect(view.disk_used).toBe(used);
    expect(legend_heading(view)).toBe("Storage breakdown");
  });

  it("knows no disk used without a capacity or below the top", () => {
    const drill = { stack: [], folder: false, focus: "" };
    const linux = { ...report, root: "/" };
    expect(derive_explorer({ ...linux, capacity: null }, drill, categories, ["/"]).disk_used).toBeNull();
    expect(derive_explorer(linux, { ...drill, stack: [folder("Users")], folder: true }, categories, ["/"]).disk_used).toBeNull();
    expect(derive_explorer({ ...linux, capacity: [100, 900] }, drill, categories, ["/"]).disk_used).toBe(0);
  });

  it("builds the prefix from the stack in each mode", () => {
    const a = folder("Users");
    const b = folder("ann");
    expect(explorer_prefix("C:\\", { stack: [a, b], folder: true, focus: "" }, "\\")).toBe("C:\\Users\\ann");
    expect(explorer_prefix("C:\\", { stack: [folder("Documents"), b], folder: false, focus: "" }, "\\")).toBe("C:\\ann");
    expect(explorer_prefix("C:\\", { stack: [folder("ann"), folder("docs")], folder: true, focus: "C:\\Users\\ann" }, "\\")).toBe(
      "C:\\Users\\ann\\docs",
    );
    const group = { path: "C:\\Games\\Steam\\", kind: "Steam games", bytes: 1, count: 1, direct: false, backup: null };
    expect(
      explorer_prefix("C:\\", { stack: [folder("Games"), { ...folder("Steam"), group }, folder("x")], folder: false, focus: "" }, "\\"),
    ).toBe("C:\\Games\\Steam\\x");
  });

  it("filters sources to the category's kinds below the prefix", () => {
    const movies = { ...categories.find((r) => r.label === "Movies & video")! };
    const view = derive_explorer(report, { stack: [movies], folder: false, focus: "" }, categories, ["C:\\"]);
    expect(view.category).toBe("Movies & video");
    expect(view.disk_used).toBeNull();
    expect(view.sources_rows?.map((s) => s.kind)).toEqual(["Video folders"]);
    expect(view.map_rows.map((r) => r.label)).toEqual(["Users"]);
    expect(legend_heading(view)).toBe("Contents");
  });

  it("shows an open group list with its own total and no sources", () => {
    const child: MapRow = {
      ...folder("Steam", []),
      bytes: 70,
      group: { path: "C:\\Games\\Steam", kind: "Steam games", bytes: 70, count: 1, direct: false, backup: null },
    };
    const games = { ...folder("Games"), children: [child] };
    const view = derive_explorer(report, { stack: [games], folder: false, focus: "" }, categories, ["C:\\"]);
    expect(view).toMatchObject({ group_list_open: true, total: 70, sources_rows: null, backup_list_open: false });
    expect(legend_heading(view)).toBe("Storage groups");
  });

  it("writes shares with one decimal, or a dash", () => {
    expect(share_text(1, 3)).toBe("33.3%");
    expect(share_text(0, 3)).toBe("—");
    expect(share_text(3, 0)).toBe("—");
  });
});
