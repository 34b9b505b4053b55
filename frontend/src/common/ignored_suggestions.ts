// The cleanup suggestions the user chose to ignore on this device: a JSON list of {kind, path}
// under one local-storage key. Two entries are the same suggestion when kind and path are equal.
export const IGNORED_KEY = "ignoredSuggestions.v1";
export const SAVE_FAILED_TEXT = "Could not save settings on this device.";

export interface IgnoredSuggestion {
  kind: string;
  path: string;
}

// A missing key or unreadable JSON reads as no entries; entries without a text kind and path are
// dropped.
export function parse_ignored(stored: string | null): IgnoredSuggestion[] {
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
      (e): e is IgnoredSuggestion =>
        typeof e === "object" && e !== null && typeof e.kind === "string" && typeof e.path === "string",
    )
    .map(({ kind, path }) => ({ kind, path }));
}

// Every entry of the same kind and path goes.
export function without_suggestion(list: readonly IgnoredSuggestion[], gone: IgnoredSuggestion): IgnoredSuggestion[] {
  return list.filter((e) => e.kind !== gone.kind || e.path !== gone.path);
}

export interface IgnoredStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function read_ignored(store: IgnoredStore): IgnoredSuggestion[] {
  try {
    return parse_ignored(store.getItem(IGNORED_KEY));
  } catch {
    return [];
  }
}

// The list after the restore, or null when it could not be written (the stored list is unchanged).
export function restore_ignored(store: IgnoredStore, gone: IgnoredSuggestion): IgnoredSuggestion[] | null {
  const next = without_suggestion(read_ignored(store), gone);
  try {
    store.setItem(IGNORED_KEY, JSON.stringify(next));
  } catch {
    return null;
  }
  return next;
}
