import { describe, expect, it } from "vitest";
import { arc_path, layout_map, merge_small_rows } from "./map_rules";
import type { MapRow, ScanItem, SourceGroup } from "../../common/types";

const row = (label: string, bytes: number, files: ScanItem[] = [], extra: Partial<MapRow> = {}): MapRow => ({
  label,
  bytes,
  files,
  color: "#123456",
  leaf: false,
  ...extra,
});

// Numbers of a path, for comparisons with a tolerance.
const numbers = (d: string) => (d.match(/-?\d+(\.\d+)?(e-?\d+)?/g) ?? []).map(Number);

describe("merging small rows", () => {
  const small = Array.from({ length: 10 }, (_, i) => row(`s${i}`, 50));
  const rows = [row("big", 600_000), row("mid", 399_500), ...small];
  const total = 1_000_000;

  it("folds ten rows of 0.005 % into one counted row at level 0", () => {
    const segments = layout_map(rows, true, "C:\\");
    const level0 = segments.filter((s) => s.level === 0);
    expect(level0.map((s) => s.row.label)).toEqual(["big", "mid", "10 smaller items"]);
    const merged = level0[2].row;
    expect(merged).toMatchObject({ bytes: 500, files: [], color: "#aab9b5", leaf: true });
    expect(level0[2].a1 - level0[2].a0).toBeCloseTo(((2 * Math.PI * 500) / total) * (2 / 3), 12);
  });

  it("keeps a lone small last row as its own row", () => {
    const last = [row("big", 600_000), row("mid", 399_950), row("tiny", 50)];
    expect(merge_small_rows(last, 1_000_000).map((r) => r.label)).toEqual(["big", "mid", "tiny"]);
  });

  it("draws no segment for rows under 0.001 rad and stops there", () => {
    const rows2 = [row("big", 1_000_000), row("dust", 100), row("dust2", 100)];
    const level0 = layout_map(rows2, true, "C:\\").filter((s) => s.level === 0);
    // "dust" and "dust2" merge into 200 bytes: 2π·200/1e6 ≈ 0.00126 rad, just drawn.
    expect(level0.map((s) => s.row.label)).toEqual(["big", "2 smaller items"]);
    const rows3 = [row("big", 10_000_000), row("dust", 100), row("dust2", 100)];
    expect(layout_map(rows3, true, "C:\\").filter((s) => s.level === 0).map((s) => s.row.label)).toEqual(["big"]);
  });
});

describe("arcs", () => {
  it("draws a whole-total row as one large arc from 0.008 to 2π − 0.008", () => {
    const [segment] = layout_map([row("all", 42)], true, "/");
    expect(segment.a0).toBeCloseTo(0.008, 12);
    expect(segment.a1).toBeCloseTo(2 * Math.PI - 0.008, 12);
    expect(segment.d).toMatch(/ A140 140 0 1 1 /);
    const n = numbers(segment.d);
    expect(n[0]).toBeCloseTo(Math.sin(0.008) * 140, 9);
    expect(n[1]).toBeCloseTo(-Math.cos(0.008) * 140, 9);
  });

  it("writes the outer arc clockwise and the inner one back", () => {
    const d = arc_path(0, Math.PI / 2, 85, 140);
    expect(d.startsWith("M0,-140 A140 140 0 0 1 140,")).toBe(true);
    expect(d).toContain(" L85,");
    expect(d.endsWith(" A85 85 0 0 0 0,-85Z")).toBe(true);
    const n = numbers(d);
    expect(n[8]).toBeCloseTo(-140 * Math.cos(Math.PI / 2), 9);
  });

  it("uses the gap of a sixth of a narrow segment", () => {
    const segments = layout_map([row("a", 998), row("b", 2)], true, "/");
    const b = segments.find((s) => s.row.label === "b")!;
    const width = (2 * Math.PI * 2) / 1000;
    expect(b.a1 - b.a0).toBeCloseTo(width - 2 * (width / 6), 12);
  });
});

describe("rings", () => {
  const file = (path: string, size: number): ScanItem => ({ path, size, cat: "Other" });
  const files = [file("C:\\u\\r\\a\\x\\1.bin", 400), file("C:\\u\\r\\a\\2.bin", 300), file("C:\\u\\r\\b.bin", 300)];

  it("lays children of a folder row on the next ring with lightness by level and position", () => {
    const segments = layout_map([row("r", 1000, files)], false, "C:\\u");
    expect(segments.map((s) => [s.row.label, s.level])).toEqual([
      ["r", 0],
      ["a", 1],
      ["x", 2],
      ["1.bin", 3],
      ["2.bin", 2],
      ["b.bin", 1],
    ]);
    const a = segments[1];
    expect(a.top.label).toBe("r");
    expect(a.lightness).toBeCloseTo(0.13, 12);
    expect(segments[5].lightness).toBeCloseTo(0.13 + 0.045, 12);
    expect(a.reveal).toBe("C:\\u\\r\\a");
    expect(segments[3].reveal).toBe("C:\\u\\r\\a\\x\\1.bin");
    expect(a.d).toContain("A179 179");
  });

  it("keeps the prefix at level 0 of the category view and gives those rows no reveal path", () => {
    const segments = layout_map([row("Other", 1000, files)], true, "C:\\u\\r");
    expect(segments[0].reveal).toBeNull();
    expect(segments[1]).toMatchObject({ level: 1, reveal: "C:\\u\\r\\a" });
  });

  it("sorts group rows by size on a single ring from 85 to 200", () => {
    const group = (path: string, bytes: number): SourceGroup => ({
      path,
      kind: "Steam games",
      bytes,
      count: 1,
      direct: false,
      backup: null,
    });
    const rows = [row("small", 100, [], { group: group("/g/s", 100) }), row("big", 900, [], { group: group("/g/b", 900) })];
    const segments = layout_map(rows, false, "/g");
    expect(segments.map((s) => s.row.label)).toEqual(["big", "small"]);
    expect(segments[0].d).toContain("A200 200");
    expect(segments[0].d).toContain("A85 85");
    expect(segments[0].reveal).toBe("/g/b");
  });

  it("draws nothing for an empty total", () => {
    expect(layout_map([row("a", 0)], true, "/")).toEqual([]);
  });
});
