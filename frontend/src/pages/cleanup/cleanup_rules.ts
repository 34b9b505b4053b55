// The cleanup plan page's pure rules: the order of the cards and their texts, the plan's
// categories and the cleanup history's lines. The kinds and the score are the plan state's own.
import { RUST_DEBUG, measured_size, suggestion_score, time_set } from "../../common/cleanup_plan_rules";
import { same_entry } from "../../common/ignored_suggestions";
import { base_name, format_size, group_items } from "../../common/shared_rules";
import type { CleanupCandidate, CleanupEvent, IgnoredEntry, MapRow, ScanResult } from "../../common/types";

// The folder's own separator: "/" when it begins with one, else "\".
export function lies_in(path: string, folder: string): boolean {
  const sep = folder.startsWith("/") ? "/" : "\\";
  return path === folder || path.startsWith(folder + sep);
}

export interface SuggestionFilter {
  excluded: readonly string[];
  ignored: readonly IgnoredEntry[];
  dir?: string;
  now: number;
}

export interface OrderedSuggestions {
  photos: CleanupCandidate[];
  shown: CleanupCandidate[];
}

// The best card of each kind first, then every other card that scores, each part by score.
export function order_suggestions(items: readonly CleanupCandidate[], filter: SuggestionFilter): OrderedSuggestions {
  const { excluded, ignored, dir, now } = filter;
  const candidates = items.filter(
    (c) =>
      !excluded.includes(c.cat) &&
      !ignored.some((e) => same_entry(e, c)) &&
      (dir === undefined || lies_in(c.path, dir)),
  );
  const photos = candidates.filter((c) => c.kind === "Photo folder").slice(0, 3);
  const ranked = candidates
    .map((c, index) => ({ c, index, score: suggestion_score(c, now) }))
    .filter((r) => r.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((r) => r.c);
  const seen = new Set<string>();
  const firsts: CleanupCandidate[] = [];
  const rest: CleanupCandidate[] = [];
  for (const c of ranked) {
    if (seen.has(c.kind)) rest.push(c);
    else {
      seen.add(c.kind);
      firsts.push(c);
    }
  }
  return { photos, shown: [...firsts, ...rest] };
}

function partly_shared(c: CleanupCandidate): boolean {
  return c.exclusive !== null && c.exclusive < c.size;
}

export function size_text(c: CleanupCandidate): string {
  return measured_size(c) + (partly_shared(c) ? " unique" : "");
}

export function allocated_text(c: CleanupCandidate): string {
  return format_size(c.size) + (partly_shared(c) ? " allocated" : "");
}

// A build output folder is named by its project: the third component from the end of
// <project>/target/debug.
export function card_name(c: CleanupCandidate): string {
  if (!c.kind.startsWith("Rust ")) return base_name(c.path);
  const parts = c.path.split(/[/\\]/);
  return parts.length >= 3 ? parts[parts.length - 3] : base_name(c.path);
}

export function name_line(c: CleanupCandidate): string {
  const files = c.files > 1 ? ` · ${c.files.toLocaleString()} files` : "";
  return `${card_name(c)} · ${c.kind}${files}`;
}

export function local_date(seconds: number): string {
  return new Date(seconds * 1000).toLocaleDateString(undefined, { dateStyle: "medium" });
}

export function date_line(c: CleanupCandidate, date: (seconds: number) => string = local_date): string {
  const parts = [time_set(c.used) ? `Last used ${date(c.used)}` : "Last use unknown"];
  if (time_set(c.modified)) {
    const label = c.kind === RUST_DEBUG ? "Newest output " : c.item ? "Modified " : "Folder modified ";
    parts.push(label + date(c.modified));
  }
  return parts.join(" · ");
}

// The top-level categories of the whole scan that the plan covers, largest first.
export function plan_categories(report: ScanResult, excluded: readonly string[]): MapRow[] {
  return group_items(report.items, report.root, true).filter(
    (row) => !excluded.includes(row.label) && row.label !== "iOS backups",
  );
}

export function history_total(events: readonly CleanupEvent[]): string {
  const saved = events.reduce((sum, e) => sum + e.saved, 0);
  const n = events.length;
  return `${format_size(saved)} estimated space recovered · ${n.toLocaleString()} ${n === 1 ? "event" : "events"}`;
}

export function event_change(e: CleanupEvent): string {
  const after = e.action === "Size reduced" ? ` → ${format_size(e.after)}` : "";
  return `${e.action} · ${format_size(e.before)}${after}`;
}
