// The cleanup suggestions the user chose to ignore on this device: a JSON list of {kind, path}
// under one local-storage key. Two entries are the same suggestion when kind and path are equal.
import type { IgnoredEntry } from "./types";

export const IGNORED_KEY = "ignoredSuggestions.v1";
export const SAVE_FAILED_TEXT = "Could not save settings on this device.";

export function same_entry(a: IgnoredEntry, b: IgnoredEntry): boolean {
  return a.kind === b.kind && a.path === b.path;
}

// A missing key or unreadable JSON reads as no entries; entries without a text kind and path are
// dropped.
export function parse_ignored(stored: string | null): IgnoredEntry[] {
  if (stored === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value
    .filter(
      (e): e is IgnoredEntry =>
        typeof e === "object" && e !== null && typeof e.kind === "string" && typeof e.path === "string",
    )
    .map(({ kind, path }) => ({ kind, path }));
}

// The entry joins the list unless it is there already.
export function with_ignored(list: IgnoredEntry[], entry: IgnoredEntry): IgnoredEntry[] {
  return list.some((e) => same_entry(e, entry)) ? list : [...list, { path: entry.path, kind: entry.kind }];
}

// Every entry of the same kind and path goes.
export function without_ignored(list: readonly IgnoredEntry[], gone: IgnoredEntry): IgnoredEntry[] {
  return list.filter((e) => !same_entry(e, gone));
}

export interface IgnoredStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function read_ignored(store: IgnoredStore): IgnoredEntry[] {
  try {
    return parse_ignored(store.getItem(IGNORED_KEY));
  } catch {
    return [];
  }
}

// Stores the whole list; false when the device refused the write (the stored list is unchanged).
export function write_ignored(store: IgnoredStore, list: readonly IgnoredEntry[]): boolean {
  try {
    store.setItem(IGNORED_KEY, JSON.stringify(list));
    return true;
  } catch {
    return false;
  }
}
