// The rules the cleanup plan's state keeps by itself: the kinds it ranks and their weights, the
// score of a suggestion, the sample plan, and the plan after one suggestion was measured again.
import { same_entry } from "./ignored_suggestions";
import { base_name, format_size } from "./shared_rules";
import type { CleanupBatch, CleanupCandidate, ScanResult, SuggestionRefresh } from "./types";

export type KindIcon = "hard-drive" | "file-archive" | "video" | "boxes" | "gamepad-2" | "wrench";

export interface SuggestionKind {
  weight: number;
  icon: KindIcon;
  title: string;
  advice: string;
}

export const SUGGESTION_KINDS: Readonly<Record<string, SuggestionKind>> = {
  Installer: {
    weight: 1,
    icon: "hard-drive",
    title: "Review downloaded installers",
    advice:
      "Confirm the app is installed and the installer can be downloaded again. Eject mounted images before moving an old installer to Trash.",
  },
  Archive: {
    weight: 0.5,
    icon: "file-archive",
    title: "Check extracted archives",
    advice: "Compare the extracted folder with the archive. Keep the archive if it is your only backup.",
  },
  Video: {
    weight: 0.35,
    icon: "video",
    title: "Move finished video projects",
    advice:
      "Copy completed exports to another drive, play them back, then check editing projects for links to the originals.",
  },
  Document: {
    weight: 0.25,
    icon: "file-archive",
    title: "Check for extra copies",
    advice: "Preview this document and compare it in Duplicates → Documents. Keep the revision you still use.",
  },
  "Disk image": {
    weight: 0.4,
    icon: "hard-drive",
    title: "Check mounted disk images",
    advice: "Confirm the image is replaceable and no longer mounted. Keep images containing unique data.",
  },
  "Docker storage": {
    weight: 0.3,
    icon: "boxes",
    title: "Review Docker storage",
    advice: "In Docker Desktop, check unused images and build cache. Leave the virtual disk and data volumes intact.",
  },
  "Parallels machines": {
    weight: 0.3,
    icon: "boxes",
    title: "Review Parallels snapshots",
    advice:
      "Shut down the guest and review old snapshots in Parallels. Use its disk space tools. Never remove individual disk segments.",
  },
  "Steam games": {
    weight: 0.85,
    icon: "gamepad-2",
    title: "Review a Steam installation",
    advice:
      "Check play time and save sync in Steam. Uninstall through Steam’s Storage settings if you no longer play it.",
  },
  "Epic games": {
    weight: 0.8,
    icon: "gamepad-2",
    title: "Review an Epic installation",
    advice: "Check saved games and use Manage in the Epic Games Launcher to uninstall an unused game.",
  },
  "Rust debug builds": {
    weight: 1,
    icon: "wrench",
    title: "Clear old debug builds",
    advice:
      "No recent build activity detected for at least 60 days. Check that every debug output can be rebuilt before cleaning.",
  },
  "Rust release builds": {
    weight: 0.55,
    icon: "wrench",
    title: "Check release artifacts",
    advice: "Preserve signed or unpublished outputs before cleaning build artifacts with Cargo.",
  },
  "Project dependencies": {
    weight: 0.65,
    icon: "wrench",
    title: "Review package dependencies",
    advice:
      "Check the lockfile and registry access before using the project’s package manager to rebuild unused dependencies.",
  },
  "Apple simulators": {
    weight: 0.55,
    icon: "wrench",
    title: "Review simulator storage",
    advice:
      "Use Xcode’s Platforms or Components settings for unused runtimes. Check simulator data before removing devices.",
  },
  "Xcode build data": {
    weight: 0.95,
    icon: "wrench",
    title: "Clear old Xcode builds",
    advice:
      "Close the project, verify the Derived Data location in Xcode settings, and clear only generated project data.",
  },
  "App caches": {
    weight: 0.55,
    icon: "boxes",
    title: "Review app cache",
    advice: "Use the app’s built-in cache controls. Keep offline downloads and any unsynced work.",
  },
};

export const RUST_DEBUG = "Rust debug builds";
const DAY = 86_400;

export function kind_of(kind: string): SuggestionKind | null {
  return Object.hasOwn(SUGGESTION_KINDS, kind) ? SUGGESTION_KINDS[kind] : null;
}

// A time counts as set when it is neither missing nor 0.
export function time_set(time: number | null | undefined): time is number {
  return time !== null && time !== undefined && time !== 0;
}

// √(bytes that would be freed) × the kind's weight × how long the data has lain unused.
export function suggestion_score(c: CleanupCandidate, now: number): number {
  const weight = kind_of(c.kind)?.weight ?? 0;
  const measure = c.exclusive ?? c.size;
  const age = (now - Math.max(c.used ?? 0, c.modified ?? 0)) / DAY;
  if (c.kind === RUST_DEBUG && (!time_set(c.modified) || age < 60)) return 0;
  let recency: number;
  if (age < 7) recency = 0.12;
  else if (age < 30) recency = 0.45;
  else if (time_set(c.used)) recency = age > 180 ? 1.25 : age > 90 ? 1.1 : 0.9;
  else recency = time_set(c.modified) && age > 180 ? 0.85 : 0.65;
  return Math.sqrt(measure) * weight * recency;
}

export function measured_size(c: CleanupCandidate): string {
  return format_size(c.exclusive ?? c.size);
}

// The plan's status line after one suggestion was measured again.
export function recheck_notice(old: CleanupCandidate, answer: SuggestionRefresh, now: number): string {
  const { item, saved } = answer;
  let outcome: string;
  if (!item) outcome = "No files left in this suggestion.";
  else if (suggestion_score(item, now) === 0) outcome = "No longer recommended.";
  else if (item.size === old.size && item.files === old.files) outcome = "Size and file count unchanged.";
  else outcome = `Updated to ${measured_size(item)}.`;
  const recovery = saved > 0 ? ` Estimated recovery of ${format_size(saved)} added to cleanup history.` : "";
  return `${base_name(old.path)} · ${outcome}${recovery}`;
}

// Every entry of the batch that is the re-measured suggestion gives way to its new measurement.
export function replace_suggestion(
  batch: CleanupBatch,
  old: CleanupCandidate,
  item: CleanupCandidate | null,
): CleanupBatch {
  const items = batch.items.flatMap((c) => (same_entry(c, old) ? (item ? [item] : []) : [c]));
  return { ...batch, items };
}

// On the sample report the plan is built from its archives and videos, with no command.
export function sample_batch(report: ScanResult): CleanupBatch {
  const items = report.items
    .filter((i) => i.path.endsWith(".zip") || i.path.endsWith(".mov"))
    .map(
      (i): CleanupCandidate => ({
        path: i.path,
        cat: i.cat,
        kind: i.path.endsWith(".mov") ? "Video" : "Archive",
        size: i.size,
        files: 1,
        item: i,
        modified: null,
        used: null,
        exclusive: null,
        steam: null,
      }),
    );
  return { hasPhotos: false, items, warning: null };
}
