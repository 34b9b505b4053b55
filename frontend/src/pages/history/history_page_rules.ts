// Scan history: the growth of each recorded scan against the previous scan of the same location,
// overall and by storage category, and the lines of the saved-scan list.
import { CATEGORY_STYLES, format_size, location_name } from "../../common/shared_rules";
import type { HistoryEntry, HistoryTotals, SavedScan } from "../../common/types";

export interface CategoryChange {
  name: string;
  bytes: number;
  delta: number;
}

type Locales = Intl.LocalesArgument;

// Signed bytes with U+2212 for a shrink, never the hyphen-minus.
export function change_text(delta: number): string {
  if (delta === 0) return "No change";
  return delta > 0 ? `+${format_size(delta)}` : `\u2212${format_size(-delta)}`;
}

export function history_date(stamp: number, locales?: Locales): string {
  return new Date(stamp * 1000).toLocaleString(locales, { dateStyle: "medium", timeStyle: "short" });
}

function total_of(categories: Record<string, number>, name: string): number {
  return Object.hasOwn(categories, name) ? categories[name] : 0;
}

// Null when either scan lacks category totals; changes of 0 are left out; largest growth first,
// equal changes by label.
export function category_changes(current: HistoryTotals, previous: HistoryTotals): CategoryChange[] | null {
  if (!current.categories || !previous.categories) return null;
  const now = current.categories;
  const before = previous.categories;
  const labels = new Set([...Object.keys(now), ...Object.keys(before)]);
  return [...labels]
    .map((name) => {
      const bytes = total_of(now, name);
      return { name, bytes, delta: bytes - total_of(before, name) };
    })
    .filter((change) => change.delta !== 0)
    .sort((a, b) => b.delta - a.delta || a.name.localeCompare(b.name));
}

export interface GrowthRow {
  name: string;
  root: string;
  when: string;
  change: string;
  total: string;
}

// The summary line of one history entry; `drives` are the roots that `fixed_drives` answers.
export function growth_row(entry: HistoryEntry, drives: readonly string[], locales?: Locales): GrowthRow {
  const { current, previous } = entry;
  return {
    name: location_name(entry.root, drives),
    root: entry.root,
    when: `${history_date(current.stamp, locales)} \u00b7 ${current.files.toLocaleString(locales)} files`,
    change: previous ? change_text(current.bytes - previous.bytes) : "First scan",
    total: format_size(current.bytes),
  };
}

export interface ComparisonRow extends CategoryChange {
  color: string | null;
  grows: boolean;
  // The bar's share of its track, in percent of the largest change of the table.
  share: number;
  change: string;
  total: string;
}

export interface ScanComparisonView {
  compared: string;
  coverage: string | null;
  note: string | null;
  rows: ComparisonRow[];
}

function coverage_note(current: HistoryTotals, previous: HistoryTotals, locales?: Locales): string | null {
  if (current.errors === null || previous.errors === null || current.errors === previous.errors) return null;
  return (
    `Unreadable entries changed from ${previous.errors.toLocaleString(locales)} to ` +
    `${current.errors.toLocaleString(locales)}. A change in access can affect these totals.`
  );
}

export function scan_comparison(
  current: HistoryTotals,
  previous: HistoryTotals,
  locales?: Locales,
): ScanComparisonView {
  const changes = category_changes(current, previous);
  const largest = Math.max(1, ...(changes ?? []).map((c) => Math.abs(c.delta)));
  let note: string | null = null;
  if (changes === null)
    note =
      "Category details are unavailable for this comparison. A breakdown appears when both scans have category totals.";
  else if (changes.length === 0) note = "No category totals changed.";
  return {
    compared:
      `Compared with ${history_date(previous.stamp, locales)} \u00b7 ` +
      `${previous.files.toLocaleString(locales)} files \u00b7 ${format_size(previous.bytes)}`,
    coverage: coverage_note(current, previous, locales),
    note,
    rows: (changes ?? []).map((c) => ({
      ...c,
      color: CATEGORY_STYLES[c.name]?.color ?? null,
      grows: c.delta > 0,
      share: (Math.abs(c.delta) / largest) * 100,
      change: change_text(c.delta),
      total: format_size(c.bytes),
    })),
  };
}

// The open history sections after the list changed: a new first entry opens (when it has a
// previous scan) and the one that was first closes; the user's other choices stay.
export function open_sections(
  open: ReadonlySet<number>,
  first: number | null,
  rows: readonly HistoryEntry[],
): Set<number> {
  const next = new Set(open);
  const top = rows[0];
  if (!top || top.id === first) return next;
  if (first !== null) next.delete(first);
  if (top.previous) next.add(top.id);
  return next;
}

export function saved_scan_detail(scan: SavedScan, locales?: Locales): string {
  return `${scan.count.toLocaleString(locales)} files \u00b7 ${new Date(scan.stamp * 1000).toLocaleString(locales)}`;
}
