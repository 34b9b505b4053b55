// The page's own rules for a sorting plan: one row per loose file with its proposed folder and
// name, the plan's local errors, the rows' order and groups, destination paths and relative dates.
// The name rules follow the back end's closely so most bad names show while the user types; the
// back end's check stays the final word.
import type { OrganizePreview } from "../../common/types";

export type Layout = "Category" | "File type" | "Year" | "Month" | "One folder" | "Direct";

export interface OrganizeOptions {
  layout: Layout;
  single: string;
  prefix: string;
}

export const DEFAULT_ORGANIZE_OPTIONS: OrganizeOptions = { layout: "Category", single: "Organized", prefix: "" };

// In the order the layout menu lists them; "Direct" is offered only with a chosen destination.
export const LAYOUTS: readonly { value: Layout; label: string }[] = [
  { value: "Category", label: "By category" },
  { value: "File type", label: "By file extension" },
  { value: "Year", label: "By modified year" },
  { value: "Month", label: "By modified month" },
  { value: "One folder", label: "One folder" },
  { value: "Direct", label: "No subfolders" },
];

export interface RowEdit {
  included?: boolean;
  stem?: string;
  folder?: string;
}

export type Edits = ReadonlyMap<number, RowEdit>;

export interface OrganizeRow {
  source: string;
  index: number;
  edit: Required<RowEdit>;
  name: string;
  ext: string;
  type: string;
  modified: number | null;
  accessed: number | null;
  size: number;
  editable: boolean;
}

export interface OrganizePlan {
  rows: OrganizeRow[];
  selected: OrganizeRow[];
  errors: Map<number, string>;
}

export type SortKey = "source" | "type" | "size" | "folder" | "modified" | "accessed";
export type GroupKey = "none" | "type" | "folder";

export const ORGANIZE_SORT_COLUMNS: readonly { key: SortKey; label: string }[] = [
  { key: "source", label: "Name" },
  { key: "type", label: "File type" },
  { key: "size", label: "Size" },
  { key: "folder", label: "Suggested folder" },
  { key: "modified", label: "Date modified" },
  { key: "accessed", label: "Last accessed" },
];

export const INVALID_ROW = "Enter a valid visible name and one ordinary folder. Keep the extension.";
export const DUPLICATE_ROW = "Duplicate destination in this plan.";

const COMPOUND_ENDING = /\.tar\.(gz|bz2|xz|zst|lz|lz4|br)$/i;

export function split_extension(name: string): { stem: string; ext: string } {
  const compound = COMPOUND_ENDING.exec(name);
  const dot = name.lastIndexOf(".");
  const cut = compound ? compound.index : dot;
  if (cut < 0) return { stem: name, ext: "" };
  return { stem: name.slice(0, cut), ext: name.slice(cut) };
}

const EDGE_SPACE = /^[\t\n\v\f\r\p{Zs}\u2028\u2029\uFEFF]|[\t\n\v\f\r\p{Zs}\u2028\u2029\uFEFF]$/u;
const FORBIDDEN = /[\u0000-\u001F\u007F<>:"/\\|?*\u202A-\u202E\u2066-\u2069]/;
// Without the u flag, i folds ASCII letters only, so no other script's letter matches a device.
const DEVICE = /^(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|(COM|LPT)[1-9\u00B9\u00B2\u00B3]) *(\.|$)/i;
const MAX_NAME_BYTES = 255;
const encoder = new TextEncoder();

export function is_valid_name_local(text: string): boolean {
  return (
    text !== "" &&
    !EDGE_SPACE.test(text) &&
    !text.startsWith(".") &&
    !text.endsWith(".") &&
    !FORBIDDEN.test(text) &&
    !DEVICE.test(text) &&
    encoder.encode(text).length <= MAX_NAME_BYTES
  );
}

const PACKAGE_FOLDER = /\.(app|bundle|photoslibrary|photolibrary|framework|pvm)$/i;

function two(n: number): string {
  return String(n).padStart(2, "0");
}

function default_folder(layout: Layout, options: OrganizeOptions, cat: string, type: string, modified: number | null) {
  const date = modified === null ? null : new Date(modified * 1000);
  switch (layout) {
    case "Category":
      return cat;
    case "File type":
      return type;
    case "Year":
      return date ? String(date.getFullYear()).padStart(4, "0") : "Undated";
    case "Month":
      return date ? `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}` : "Undated";
    case "One folder":
      return options.single;
    case "Direct":
      return "";
  }
}

function file_name(path: string, separator: string): string {
  const cut = path.lastIndexOf(separator);
  return cut < 0 ? path : path.slice(cut + 1);
}

function build_row(preview: OrganizePreview, index: number, name: string, edits: Edits, options: OrganizeOptions) {
  const item = preview.items[index];
  const { stem, ext } = split_extension(name);
  const type = ext.length > 1 ? ext.slice(1).toUpperCase() : "No extension";
  const dates = preview.dates[index];
  const modified = dates?.modified ?? null;
  const own = edits.get(index) ?? {};
  const merged = { stem: options.prefix + stem, included: is_valid_name_local(name), ...set_fields(own) };
  const folder =
    options.layout === "Direct"
      ? ""
      : (own.folder ?? default_folder(options.layout, options, item.cat, type, modified));
  const row: OrganizeRow = {
    source: name,
    index,
    edit: { ...merged, folder },
    name: merged.stem + ext,
    ext,
    type,
    modified,
    accessed: dates?.accessed ?? null,
    size: dates?.logical ?? item.size,
    editable: is_valid_name_local(name),
  };
  return row;
}

// The stem and inclusion an edit sets; a field holding undefined does not count as present.
function set_fields(edit: RowEdit): RowEdit {
  const out: RowEdit = {};
  if (edit.included !== undefined) out.included = edit.included;
  if (edit.stem !== undefined) out.stem = edit.stem;
  return out;
}

function row_is_invalid(row: OrganizeRow, layout: Layout): boolean {
  const folder = row.edit.folder;
  return (
    !is_valid_name_local(row.source) ||
    !is_valid_name_local(row.name) ||
    (layout !== "Direct" && !is_valid_name_local(folder)) ||
    split_extension(row.name).ext !== row.ext ||
    PACKAGE_FOLDER.test(folder)
  );
}

function destination_key(row: OrganizeRow): string {
  return `${row.edit.folder}/${row.name}`.normalize("NFC").toLowerCase();
}

export function build_organize_rows(
  preview: OrganizePreview,
  edits: Edits,
  options: OrganizeOptions = DEFAULT_ORGANIZE_OPTIONS,
): OrganizePlan {
  const separator = preview.root.startsWith("/") ? "/" : "\\";
  const rows: OrganizeRow[] = [];
  preview.items.forEach((item, index) => {
    const name = file_name(item.path, separator);
    if (name !== ".DS_Store") rows.push(build_row(preview, index, name, edits, options));
  });
  const selected = rows.filter((row) => row.edit.included);
  const errors = new Map<number, string>();
  const holders = new Map<string, number>();
  for (const row of selected) {
    if (row_is_invalid(row, options.layout)) {
      errors.set(row.index, INVALID_ROW);
      continue;
    }
    const key = destination_key(row);
    const holder = holders.get(key);
    if (holder !== undefined) {
      errors.set(holder, DUPLICATE_ROW);
      errors.set(row.index, DUPLICATE_ROW);
    }
    holders.set(key, row.index);
  }
  return { rows, selected, errors };
}

let collator: Intl.Collator | null = null;

// Case and accents aside, digit runs by their value: file2 before file10.
export function organize_collator(): Intl.Collator {
  collator ??= new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  return collator;
}

function sort_value(row: OrganizeRow, key: SortKey): string | number | null {
  return key === "folder" ? row.edit.folder : row[key];
}

function group_value(row: OrganizeRow, group: GroupKey): string {
  return group === "type" ? row.type : row.edit.folder;
}

function compare_values(a: string | number | null, b: string | number | null, descending: boolean): number {
  if (a === null || b === null) {
    if (a === b) return 0;
    return a === null ? 1 : -1;
  }
  const order = typeof a === "number" && typeof b === "number" ? a - b : organize_collator().compare(String(a), String(b));
  return descending ? -order : order;
}

export function sort_organize_rows(
  rows: readonly OrganizeRow[],
  key: SortKey,
  descending: boolean,
  group: GroupKey,
  editing: OrganizeRow | null,
): OrganizeRow[] {
  const collate = organize_collator();
  const seen = (row: OrganizeRow) => (editing && row.index === editing.index ? editing : row);
  return [...rows].sort((left, right) => {
    const a = seen(left);
    const b = seen(right);
    if (group !== "none") {
      const order = collate.compare(group_value(a, group), group_value(b, group));
      if (order !== 0) return descending && group === key ? -order : order;
    }
    const order = compare_values(sort_value(a, key), sort_value(b, key), descending);
    if (order !== 0) return order;
    return collate.compare(a.source, b.source) || a.index - b.index;
  });
}

export function join_destination(root: string, folder: string, name = ""): string {
  const separator = root.startsWith("/") ? "/" : "\\";
  let path = root.endsWith("/") || root.endsWith("\\") ? root.slice(0, -1) : root;
  if (folder) path += separator + folder;
  if (name) path += separator + name;
  return path === "" ? root : path;
}

const UNITS: readonly [string, number][] = [
  ["year", 31_557_600],
  ["month", 2_592_000],
  ["week", 604_800],
  ["day", 86_400],
  ["hour", 3_600],
  ["minute", 60],
];

export function relative_time(stamp: number | null, now = Math.floor(Date.now() / 1000)): string {
  if (stamp === null) return "Unknown";
  const d = stamp - now;
  if (Math.abs(d) < 60) return "Just now";
  const [unit, seconds] = UNITS.find(([, s]) => Math.abs(d) >= s)!;
  const n = Math.trunc(d / seconds);
  const count = Math.abs(n);
  const text = `${count.toLocaleString("en-US")} ${unit}${count === 1 ? "" : "s"}`;
  return n < 0 ? `${text} ago` : `in ${text}`;
}

// The most rows one block draws, and so the most indices or folder names one request carries.
export const ORGANIZE_BATCH = 25;
export const THUMBNAIL_DELAY_MS = 120;
export const FOLDER_STATE_DELAY_MS = 100;

export function cut_blocks<T>(rows: readonly T[], size = ORGANIZE_BATCH): T[][] {
  const blocks: T[][] = [];
  for (let start = 0; start < rows.length; start += size) blocks.push(rows.slice(start, start + size));
  return blocks;
}

// The distinct folders of the included rows, in order of first appearance.
export function block_folders(rows: readonly OrganizeRow[]): string[] {
  return [...new Set(rows.filter((row) => row.edit.included).map((row) => row.edit.folder))];
}

// Each row's message: its local error, replaced by the back end's reason when the last check gave one.
export function row_messages(errors: ReadonlyMap<number, string>, issues: readonly { index: number; reason: string }[] | null) {
  const messages = new Map(errors);
  for (const issue of issues ?? []) messages.set(issue.index, issue.reason);
  return messages;
}
