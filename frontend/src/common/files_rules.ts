// Rules of the largest-files list and the file preview.
import { base_name } from "./shared_rules";
import type { FilePage, ScanItem } from "./types";

export const LIST_PAGE = 50;
export const SEARCH_DELAY_MS = 220;
export const DETAIL_DELAY_MS = 120;
export const PREVIEW_LIMIT = 32768;

// Sample mode pages through the current folder's files in the page itself.
export function sample_file_page(items: ScanItem[], query: string, cursor: number | null): FilePage {
  const needle = query.toLowerCase();
  const matches = items.filter((item) => !item.summary && item.path.toLowerCase().includes(needle));
  const start = cursor ?? 0;
  return {
    items: matches.slice(start, start + LIST_PAGE),
    next: matches.length > start + LIST_PAGE ? start + LIST_PAGE : null,
  };
}

// Only the first page of a search waits for typing to pause.
export function request_delay(query: string, cursor: number | null): number {
  return query !== "" && cursor === null ? SEARCH_DELAY_MS : 0;
}

export function page_bar_text(trail_length: number, items: number): string {
  return `Page ${(trail_length + 1).toLocaleString()} · ${items.toLocaleString()} ${items === 1 ? "file" : "files"}`;
}

export function file_type_text(path: string): string {
  const name = base_name(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toUpperCase() : "—";
}

export function time_text(seconds: number | null | undefined): string {
  if (!seconds) return "—";
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

export function peer_index(peers: ScanItem[], item: ScanItem): number {
  return peers.findIndex((peer) => peer.path === item.path);
}
