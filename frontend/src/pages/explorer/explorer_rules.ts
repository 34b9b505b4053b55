// What the Disk explorer shows, derived from the current report and the drill-down state.
import { KIND_TO_CATEGORY, merge_backup_rows } from "./groups_rules";
import { group_items, is_volume_root } from "../../common/shared_rules";
import type { InsightGroup, MapRow, ScanItem, ScanResult, SourceGroup } from "../../common/types";

export const GROUPED_CATEGORIES = ["iOS backups", "Developer", "Games", "Disk images", "Movies & video", "Caches"];

export interface DrillState {
  stack: MapRow[];
  folder: boolean;
  focus: string;
}

export interface ExplorerView {
  separator: string;
  opened_group: SourceGroup | null;
  direct: boolean;
  group_list_open: boolean;
  backup_list_open: boolean;
  prefix: string;
  category_view: boolean;
  disk_used: number | null;
  current_files: ScanItem[];
  map_rows: MapRow[];
  total: number;
  category: string | null;
  sources_rows: InsightGroup[] | null;
}

export function separator_of(root: string): string {
  return root.includes("\\") ? "\\" : "/";
}

export function explorer_prefix(root: string, drill: DrillState, separator: string): string {
  const group = drill.stack[1]?.group;
  let base = group ? group.path : drill.focus || root;
  if (base.endsWith("/") || base.endsWith("\\")) base = base.slice(0, -1);
  const k = group ? 2 : drill.focus ? 1 : drill.folder ? 0 : 1;
  return drill.stack.slice(k).reduce((prefix, entry) => prefix + separator + entry.label, base);
}

function disk_used_of(report: ScanResult, drill: DrillState, drives: readonly string[]): number | null {
  if (!is_volume_root(report.root, drives) || drill.stack.length > 0 || !report.capacity) return null;
  const [total, free] = report.capacity;
  return Math.max(0, total - free);
}

function sources_of(report: ScanResult, drill: DrillState, view: ExplorerView): InsightGroup[] | null {
  if (view.group_list_open || view.opened_group || !report.sources) return null;
  if (drill.folder && drill.stack.length > 0) return null;
  if (view.category === null) return report.sources;
  const kinds = KIND_TO_CATEGORY[view.category] ?? [];
  return report.sources.filter((s) => s.path.startsWith(view.prefix + view.separator) && kinds.includes(s.kind));
}

// category_rows is the report grouped by category, computed once per report by the caller; drives
// are the roots of the fixed drives; `measured` is the backup review's rows, when one answered, for
// the backup list.
export function derive_explorer(
  report: ScanResult,
  drill: DrillState,
  category_rows: MapRow[],
  drives: readonly string[],
  measured: SourceGroup[] | null = null,
): ExplorerView {
  const { stack } = drill;
  const separator = separator_of(report.root);
  const opened_group = stack[1]?.group ?? null;
  const group_list_open = stack.length === 1 && stack[0].children !== undefined;
  const backup_list_open = group_list_open && stack[0].label === "iOS backups";
  const prefix = explorer_prefix(report.root, drill, separator);
  const category_view = !drill.folder && stack.length === 0;
  const current_files = stack.length > 0 ? stack[stack.length - 1].files : report.items;
  const map_rows = category_view
    ? category_rows
    : group_list_open
      ? backup_list_open
        ? merge_backup_rows(stack[0].children!, measured)
        : stack[0].children!
      : group_items(current_files, prefix, false);
  const total = group_list_open
    ? map_rows.reduce((sum, row) => sum + row.bytes, 0)
    : current_files.reduce((sum, item) => sum + item.size, 0);
  const view: ExplorerView = {
    separator,
    opened_group,
    direct: opened_group?.direct ?? false,
    group_list_open,
    backup_list_open,
    prefix,
    category_view,
    disk_used: disk_used_of(report, drill, drives),
    current_files,
    map_rows,
    total,
    category: drill.folder ? null : (stack[0]?.label ?? null),
    sources_rows: null,
  };
  view.sources_rows = sources_of(report, drill, view);
  return view;
}

export function legend_heading(view: ExplorerView): string {
  if (view.category_view) return "Storage breakdown";
  if (view.backup_list_open) return "Backup folders";
  if (view.group_list_open) return "Storage groups";
  return "Contents";
}

export function share_text(bytes: number, total: number): string {
  return bytes && total ? `${((100 * bytes) / total).toFixed(1)}%` : "—";
}

export function row_key(row: MapRow): string {
  return row.group ? JSON.stringify([row.group.path, row.group.kind, row.group.direct]) : row.label;
}

export function hover_key_of(row: MapRow): string {
  return row.group ? row.group.path : row.label;
}

// The reveal path of a legend row: nothing in the category view or for a summary leaf.
export function legend_reveal(row: MapRow, view: ExplorerView): string | undefined {
  if (row.group) return row.group.path;
  if (view.category_view) return undefined;
  if (row.leaf) return row.files[0] && !row.files[0].summary ? row.files[0].path : undefined;
  return view.prefix + view.separator + row.label;
}
