// Layout of the sunburst storage map: rings of segments, small rows merged, angles clockwise from
// the top in radians. Every threshold compares against the whole map's total.
import { group_items } from "../../common/shared_rules";
import type { MapRow } from "../../common/types";

export const MERGE_BELOW = 0.008;
export const DRAW_BELOW = 0.001;
export const CHILDREN_ABOVE = 0.012;
export const GROUP_RADII = [85, 202];
export const FOLDER_RADII = [85, 142, 181, 209, 227];
const TAU = 2 * Math.PI;

export interface Segment {
  row: MapRow;
  top: MapRow;
  level: number;
  lightness: number;
  reveal: string | null;
  a0: number;
  a1: number;
  d: string;
}

function point(angle: number, r: number): string {
  return `${Math.sin(angle) * r},${-Math.cos(angle) * r}`;
}

export function arc_path(a0: number, a1: number, inner: number, outer: number): string {
  const large = a1 - a0 > Math.PI ? 1 : 0;
  return (
    `M${point(a0, outer)} A${outer} ${outer} 0 ${large} 1 ${point(a1, outer)}` +
    ` L${point(a1, inner)} A${inner} ${inner} 0 ${large} 0 ${point(a0, inner)}Z`
  );
}

// The first row narrower than MERGE_BELOW and everything after it become one row, unless that
// row is the last one anyway.
export function merge_small_rows(rows: MapRow[], total: number): MapRow[] {
  const first = rows.findIndex((row) => (TAU * row.bytes) / total < MERGE_BELOW);
  if (first < 0 || first === rows.length - 1) return rows;
  const rest = rows.slice(first);
  const merged: MapRow = {
    label: `${rest.length.toLocaleString()} smaller items`,
    bytes: rest.reduce((sum, row) => sum + row.bytes, 0),
    files: [],
    color: "#aab9b5",
    leaf: true,
  };
  return [...rows.slice(0, first), merged];
}

interface Layout {
  total: number;
  radii: number[];
  category: boolean;
  segments: Segment[];
}

function separator_of(prefix: string): string {
  return prefix.includes("\\") ? "\\" : "/";
}

function reveal_of(row: MapRow, level: number, prefix: string, layout: Layout): string | null {
  if (row.group) return row.group.path;
  if (row.leaf) return row.files[0] && !row.files[0].summary ? row.files[0].path : null;
  if (row.files.length > 0 && !(level === 0 && layout.category)) return prefix + separator_of(prefix) + row.label;
  return null;
}

function lay_out(layout: Layout, rows: MapRow[], level: number, start: number, prefix: string, top: MapRow | null) {
  let a = start;
  const merged = merge_small_rows(rows, layout.total);
  for (let i = 0; i < merged.length; i++) {
    const row = merged[i];
    const b = a + (TAU * row.bytes) / layout.total;
    if (b - a < DRAW_BELOW) break;
    const gap = Math.min(MERGE_BELOW, (b - a) / 6);
    const root = top ?? row;
    layout.segments.push({
      row,
      top: root,
      level,
      lightness: level * 0.13 + (i % 3) * 0.045,
      reveal: reveal_of(row, level, prefix, layout),
      a0: a + gap,
      a1: b - gap,
      d: arc_path(a + gap, b - gap, layout.radii[level], layout.radii[level + 1] - 2),
    });
    if (level < 3 && !row.leaf && !row.group && b - a > CHILDREN_ABOVE) {
      const child_prefix = level === 0 && layout.category ? prefix : prefix + separator_of(prefix) + row.label;
      lay_out(layout, group_items(row.files, child_prefix, false), level + 1, a, child_prefix, root);
    }
    a = b;
  }
}

export function layout_map(rows: MapRow[], category: boolean, prefix: string): Segment[] {
  const total = rows.reduce((sum, row) => sum + row.bytes, 0);
  if (total === 0) return [];
  const grouped = rows.length > 0 && rows[0].group !== undefined;
  const ordered = grouped ? [...rows].sort((a, b) => b.bytes - a.bytes) : rows;
  const layout: Layout = { total, radii: grouped ? GROUP_RADII : FOLDER_RADII, category, segments: [] };
  lay_out(layout, ordered, 0, 0, prefix, null);
  return layout.segments;
}
