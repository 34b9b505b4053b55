// The sources panel's rules: the scan's known-folder groups gathered by kind, with advice per kind
// and a name for each folder.
import { Boxes, CodeXml, Film, Folder, Gamepad2, Smartphone, type LucideIcon } from "lucide-react";
import { base_name, MAC_DATA_VOLUME } from "../../common/shared_rules";
import type { InsightGroup } from "../../common/types";

export const SOURCE_KIND_ADVICE: Record<string, string> = {
  "Vantrix backups": "Review each backup in Vantrix. Keep a verified restore point for every device.",
  "Vantrix setup backups": "Check these separately from your main backups. Similar sizes do not establish duplicates.",
  "Finder / iTunes backups": "Review the device and date in Finder under Manage Backups.",
  "Ostrel backups": "Manage backups and snapshots in Ostrel.",
  "Ostrel snapshot storage": "History may share files with current backups. Manage snapshots in Ostrel.",
  "Apple device backups": "Review device names and dates in Finder or Apple Devices before making changes.",
  "Rust debug builds":
    "Start with inactive projects. These build outputs are usually reproducible, but the next build will take longer.",
  "Rust release builds": "Check for unique distribution artifacts before rebuilding.",
  "Video folders": "Compare exports with camera originals before archiving.",
  "Parallels machines": "Manage snapshots and disk space inside Parallels.",
  "Steam games": "Check cloud saves, then manage installed games through Steam.",
  "Docker storage": "Use Docker to review images and volumes. Volumes can contain databases.",
  "Project dependencies": "Check that packages can be reinstalled before clearing an inactive project.",
  "App caches": "Use the app’s own storage controls. Caches may contain offline downloads.",
};

const OTHER_ADVICE = "Review the largest folders in the application that created them.";

export function source_kind_advice(kind: string): string {
  return Object.hasOwn(SOURCE_KIND_ADVICE, kind) ? SOURCE_KIND_ADVICE[kind] : OTHER_ADVICE;
}

export function kind_icon(kind: string): LucideIcon {
  if (kind.includes("backup")) return Smartphone;
  if (kind.includes("Rust") || kind.includes("dependencies")) return CodeXml;
  if (kind.includes("games")) return Gamepad2;
  if (kind.includes("Video")) return Film;
  if (kind.includes("machines") || kind.includes("Docker")) return Boxes;
  return Folder;
}

export interface SourceKind {
  kind: string;
  bytes: number;
  rows: InsightGroup[];
}

// Kinds in order of first appearance, then by their summed size, largest first.
export function source_kinds(rows: InsightGroup[]): SourceKind[] {
  const kinds = new Map<string, SourceKind>();
  for (const row of rows) {
    const entry = kinds.get(row.kind) ?? { kind: row.kind, bytes: 0, rows: [] };
    entry.bytes += row.bytes;
    entry.rows.push(row);
    kinds.set(row.kind, entry);
  }
  return [...kinds.values()].sort((a, b) => b.bytes - a.bytes);
}

// A panel whose rows are all of one kind opens that kind at once.
export function initial_open_kind(rows: InsightGroup[]): string | null {
  if (rows.length === 0) return null;
  return rows.every((row) => row.kind === rows[0].kind) ? rows[0].kind : null;
}

// The path as shown: a whole-disk scan's data-volume prefix is left off.
export function shown_source_path(path: string): string {
  return path.startsWith(MAC_DATA_VOLUME) ? path.slice(MAC_DATA_VOLUME.length) : path;
}

// A build output is named for its project (the folder above target/debug); backups by position.
export function source_row_name(row: InsightGroup, index: number): string {
  const shown = shown_source_path(row.path);
  if (row.kind.includes("Rust")) return base_name(shown.split(/[/\\]/).slice(0, -2).join("/"));
  if (row.kind.includes("backup")) return `Backup folder ${index + 1}`;
  return base_name(shown);
}
