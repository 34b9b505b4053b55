// Rows of a category's group list (games, build folders, device backups ...) and their labels.
import { base_name, format_size } from "../../common/shared_rules";
import type { MapRow, SourceGroup } from "../../common/types";

export const BACKUP_COLOURS = ["#438ecb", "#5672be", "#3dada5", "#9076c4", "#438a72", "#d28d57"];

export const KIND_TO_CATEGORY: Record<string, string[]> = {
  "iOS backups": [
    "Vantrix backups",
    "Vantrix setup backups",
    "Apple device backups",
    "Finder / iTunes backups",
    "Ostrel backups",
    "Ostrel snapshot storage",
  ],
  Developer: ["Rust debug builds", "Rust release builds", "Xcode build data", "Project dependencies", "Apple simulators"],
  "Disk images": ["Docker storage", "Parallels machines", "Virtual machines"],
  "Movies & video": ["Video folders"],
  Games: ["Steam games", "Epic games"],
  Caches: ["App caches"],
};

export interface AllocationView {
  bytes: number;
  label: string;
  badges: string[];
}

export function backup_allocation_view(group: SourceGroup): AllocationView {
  const allocation = group.backup?.allocation;
  if (!allocation) return { bytes: group.bytes, label: "", badges: [] };
  const badges: string[] = [];
  const shared = group.bytes - allocation.private;
  if (allocation.with_newer > 0) badges.push(`${format_size(allocation.with_newer)} shared with newer backup`);
  const rest = shared - allocation.with_newer;
  if (rest > 0) {
    const tail = allocation.newest ? " shared · included" : allocation.with_newer !== 0 ? " also shared" : " shared";
    badges.push(format_size(rest) + tail);
  }
  return allocation.newest
    ? { bytes: group.bytes, label: "full size", badges }
    : { bytes: allocation.private, label: "unshared", badges };
}

function component_from_end(path: string, n: number): string {
  const parts = path.split(/[/\\]/);
  return parts.length >= n ? parts[parts.length - n] : "";
}

export function group_row_label(group: SourceGroup, index: number): string {
  if (group.kind === "Ostrel snapshot storage") return "Ostrel snapshot history";
  if (group.kind.includes("backup")) {
    if (group.direct) return "Other backup files";
    return group.backup?.device || group.backup?.model || `Backup ${index + 1}`;
  }
  if (group.kind.startsWith("Rust")) {
    const name = component_from_end(group.path, 3);
    if (name) return name;
  } else if (group.kind === "Project dependencies") {
    const name = component_from_end(group.path, 2);
    if (name) return name;
  }
  return base_name(group.path);
}

export function source_group_rows(groups: SourceGroup[], category: MapRow): MapRow[] {
  const backups = category.label === "iOS backups";
  return groups.map((group, r) => ({
    label: group_row_label(group, r),
    bytes: backup_allocation_view(group).bytes,
    files: [],
    color: backups ? BACKUP_COLOURS[r % 6] : r % 2 === 1 ? `${category.color}be` : category.color,
    leaf: false,
    group,
  }));
}

const SAMPLE_KINDS = ["Finder / iTunes backups", "Ostrel backups", "Vantrix backups"];
const SAMPLE_DATES = ["2025-04-09T16:00:00Z", "2025-03-05T19:00:00Z", "2024-12-07T12:00:00Z"];

// Sample mode has no back end to group backups, so the category's folders stand in for them.
export function sample_backup_rows(category: MapRow): MapRow[] {
  const folders = new Map<string, MapRow["files"]>();
  for (const file of category.files) {
    const folder = file.path.slice(0, file.path.lastIndexOf("/"));
    folders.set(folder, [...(folders.get(folder) ?? []), file]);
  }
  return [...folders.entries()].map(([folder, files], h) => {
    const group: SourceGroup = {
      path: folder,
      kind: SAMPLE_KINDS[h % 3],
      bytes: files.reduce((sum, f) => sum + f.size, 0),
      count: files.length,
      direct: false,
      backup: {
        device: base_name(folder),
        model: h === 1 ? "iPad14,2" : "iPhone15,4",
        version: "18.2",
        date: SAMPLE_DATES[h] ?? null,
        encrypted: h !== 1,
        finished: true,
      },
    };
    return { ...source_group_rows([group], category)[0], files, color: BACKUP_COLOURS[h % 6] };
  });
}

export function date_text(text: string): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return "Date unknown";
  return new Date(time).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

const ARCHIVE_STAMP = /-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})$/;

export function backup_date_text(group: SourceGroup): string {
  if (group.backup?.date) return date_text(group.backup.date);
  const match = group.kind.includes("Finder") ? ARCHIVE_STAMP.exec(base_name(group.path)) : null;
  if (!match) return "Date unknown";
  const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
  const stamp = new Date(year, month - 1, day, hour, minute, second);
  const valid = stamp.getFullYear() === year && stamp.getMonth() === month - 1 && stamp.getDate() === day;
  return valid && hour < 24 && minute < 60 && second < 60 ? `Archive name · ${date_text(stamp.toISOString())}` : "Date unknown";
}

function date_value(row: MapRow): number {
  const date = row.group?.backup?.date;
  const time = date ? Date.parse(date) : NaN;
  return Number.isNaN(time) ? -Infinity : time;
}

function newest_first(a: MapRow, b: MapRow): number {
  const [x, y] = [date_value(a), date_value(b)];
  return x === y ? 0 : x > y ? -1 : 1;
}

// The backup list with the review's measured groups: a row whose folder was measured with the
// same size and count takes the measured facts and its allocation view's size; then the rows are
// ordered by size, gathered into device families in order of first appearance, each family newest
// first. Without a measured list the rows stay as category_groups ordered them.
export function merge_backup_rows(rows: MapRow[], measured: SourceGroup[] | null): MapRow[] {
  if (!measured) return rows;
  const by_path = new Map(measured.map((group) => [group.path, group]));
  const merged = rows.map((row) => {
    const group = row.group;
    const match = group && !group.direct ? by_path.get(group.path) : undefined;
    if (!match || match.bytes !== group!.bytes || match.count !== group!.count) return row;
    return { ...row, group: match, bytes: backup_allocation_view(match).bytes };
  });
  merged.sort((a, b) => b.bytes - a.bytes);
  const families = new Map<string, MapRow[]>();
  for (const row of merged) {
    const family = row.group?.backup?.family;
    const key = family !== null && family !== undefined ? `family ${family}` : `path ${row.group?.path ?? row.label}`;
    families.set(key, [...(families.get(key) ?? []), row]);
  }
  return [...families.values()].flatMap((family) => family.sort(newest_first));
}
