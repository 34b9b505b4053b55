// Rules of the Duplicates page: the scopes' texts, row locks, keeper suggestions and the review's
// page state (keepers, protected folders, recheck records).
import { CONTACTS, DUPLICATE_SCOPES, FOLDERS } from "../../common/page";
import { base_name } from "../../common/shared_rules";
import type { DuplicatePage, PageGroup, ScanItem } from "../../common/types";

export function is_file_scope(scope: string): boolean {
  return scope !== CONTACTS && scope !== FOLDERS && DUPLICATE_SCOPES.includes(scope);
}

export function exact_heading(scope: string): string {
  if (scope === "Apple Music") return "Compare downloaded audio";
  if (scope === "All files") return "Find identical files";
  return `Find identical ${scope.toLowerCase()}`;
}

export function exact_text(scope: string, sample: boolean, root: string): string {
  const where = sample ? "Choose a folder or scan your computer first. " : `Comparing files in ${root}. `;
  const music = scope === "Apple Music" ? "Compare local audio files without an XML export. Cloud-only tracks are excluded. " : "";
  return (
    where +
    music +
    "Files with matching sizes and SHA-256 hashes are compared byte by byte. This reads files locally and may take a while. Shared copies may occupy little extra space."
  );
}

// A path written with "\" (and not starting with "/") is a Windows path; the prefix keeps its separator.
export function folder_prefix(path: string): string {
  const sep = path.includes("\\") && !path.startsWith("/") ? "\\" : "/";
  return path.slice(0, path.lastIndexOf(sep) + 1);
}

export function folder_name(prefix: string): string {
  const bare = prefix.slice(0, -1);
  return bare ? base_name(bare) : prefix;
}

export type Lock = { kind: "library" } | { kind: "folder"; folder: string } | null;

const MANAGED_PACKAGE = /\.(photoslibrary|photolibrary|app|pvm)[/\\]/i;

// Files inside a managed library can never be chosen for removal; protected folders count in the
// order the user protected them, so the tooltip names the first one that applies.
export function lock_reason(item: ScanItem, protectedFolders: readonly string[]): Lock {
  if (item.cat === "iOS backups" || MANAGED_PACKAGE.test(item.path)) return { kind: "library" };
  const folder = protectedFolders.find((f) => item.path.startsWith(f));
  return folder === undefined ? null : { kind: "folder", folder };
}

export const COPY_NAME_PATTERN = /(?:[ _-](?:copy|duplicate)(?: \d+)?| \(\d+\))\.[^.]+$/i;
const THROWAWAY_FOLDER = /\/(Downloads|Trash|\.Trash|Temp)\//i;
const PHOTO_FOLDER = /\/(Pictures|Photos|DCIM)\//i;

export function keeper_score(path: string): number {
  const p = path.replaceAll("\\", "/");
  if (THROWAWAY_FOLDER.test(p)) return 0;
  if (COPY_NAME_PATTERN.test(base_name(p))) return 1;
  if (PHOTO_FOLDER.test(p)) return 3;
  return 2;
}

export interface Suggestion {
  item: ScanItem;
  reason: string;
}

// The one file that scores highest; a tie at the top suggests nothing.
export function suggest_keeper(files: readonly ScanItem[]): Suggestion | null {
  const scores = files.map((f) => keeper_score(f.path));
  const best = Math.max(...scores);
  if (scores.filter((s) => s === best).length !== 1) return null;
  const item = files[scores.indexOf(best)];
  if (best === 3) return { item, reason: "In a photo folder" };
  if (best === 2 && scores.includes(1)) return { item, reason: "Original-looking name" };
  return { item, reason: "Outside downloads and temporary folders" };
}

export interface RecheckRecord {
  at: number;
  error: string | null;
}

// The shown page of a comparison with the choices that belong to that comparison only.
export interface DuplicateReview extends DuplicatePage {
  checks: Readonly<Record<number, RecheckRecord>>;
  keepers: ReadonlySet<string>;
  protectedFolders: readonly string[];
}

export function new_review(page: DuplicatePage): DuplicateReview {
  return { ...page, checks: {}, keepers: new Set(), protectedFolders: [] };
}

// Another page of the same comparison keeps the choices; a page of any other comparison is dropped.
export function merge_page(review: DuplicateReview | null, answer: DuplicatePage): DuplicateReview | null {
  if (!review || review.session !== answer.session) return review;
  const { checks, keepers, protectedFolders } = review;
  return { ...answer, checks, keepers, protectedFolders };
}

export function toggle_keeper(review: DuplicateReview, path: string): DuplicateReview {
  const keepers = new Set(review.keepers);
  if (!keepers.delete(path)) keepers.add(path);
  return { ...review, keepers };
}

export function toggle_protected(review: DuplicateReview, prefix: string): DuplicateReview {
  const on = review.protectedFolders.includes(prefix);
  const protectedFolders = on ? review.protectedFolders.filter((f) => f !== prefix) : [...review.protectedFolders, prefix];
  return { ...review, protectedFolders };
}

// A recheck answer lands only on the comparison it was asked for.
export function record_check(
  review: DuplicateReview | null,
  session: number,
  number: number,
  record: RecheckRecord,
): DuplicateReview | null {
  if (!review || review.session !== session) return review;
  return { ...review, checks: { ...review.checks, [number]: record } };
}

export function recheck_record(error: string | null, at = Date.now()): RecheckRecord {
  return { at, error: error === null ? null : error || "Recheck failed." };
}

export interface RowView {
  item: ScanItem;
  prefix: string;
  kept: boolean;
  lock: Lock;
  suggested: boolean;
  hint: string | null;
}

export interface GroupView {
  head: string;
  status: string;
  spans: boolean;
  box: { alert: boolean; text: string } | null;
  suggestion: Suggestion | null;
  copies: string | null;
  rows: RowView[];
}

function check_text(segment: PageGroup, check: RecheckRecord | undefined, spans: boolean): string {
  if (check && !check.error)
    return `All ${segment.count.toLocaleString()} files matched byte for byte at ${new Date(check.at).toLocaleTimeString()}.`;
  return spans ? "Check the whole group across all pages." : "Check that all copies still match your selection.";
}

// Everything one group card shows, from its files on this page and the review's choices.
export function group_view(segment: PageGroup, review: DuplicateReview): GroupView {
  const { files, count, number, offset } = segment;
  const spans = count > files.length;
  const check = review.checks[number];
  const failed = !!check?.error;
  const locks = files.map((f) => lock_reason(f, review.protectedFolders));
  const marked = files.filter((f, i) => review.keepers.has(f.path) || locks[i] !== null).length;
  const photos = files.every((f) => f.cat === "Photos");
  const suggestion = !spans && photos && marked === 0 && !failed ? suggest_keeper(files) : null;
  const kind = failed ? "files to recheck" : "identical files";
  const status =
    marked > 0 ? `${marked.toLocaleString()} marked to keep${spans ? " on this page" : ""}` : spans ? "None marked on this page" : "Choose a keeper";
  const show_box = spans || marked > 0 || check !== undefined;
  const box = show_box ? (failed ? { alert: true, text: check!.error! } : { alert: false, text: check_text(segment, check, spans) }) : null;
  const hint = photos && !spans && marked > 0 ? (check && !check.error ? "Review for removal" : "Compare copy") : null;
  const rows = files.map((item, i) => {
    const kept = review.keepers.has(item.path);
    return {
      item,
      prefix: folder_prefix(item.path),
      kept,
      lock: locks[i],
      suggested: suggestion?.item === item,
      hint: kept || locks[i] ? null : hint,
    };
  });
  return {
    head: `Group ${number.toLocaleString()} · ${count.toLocaleString()} ${kind}`,
    status,
    spans,
    box,
    suggestion,
    copies: spans
      ? `Copies ${(offset + 1).toLocaleString()}–${(offset + files.length).toLocaleString()} of ${count.toLocaleString()} · This group spans multiple pages.`
      : null,
    rows,
  };
}

export function review_heading(total: number): string {
  return `${total.toLocaleString()} verified ${total === 1 ? "group" : "groups"}`;
}

export function skipped_line(page: DuplicatePage): string | null {
  if (page.skipped + page.aliases === 0) return null;
  return `${page.skipped.toLocaleString()} changed or inaccessible comparisons skipped · ${page.aliases.toLocaleString()} repeated file identities ignored`;
}
