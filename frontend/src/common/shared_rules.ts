// Small rules that several views share: sizes, path names, category colours, file kinds, the grouping
// of scan items into map rows, and the names of scanned locations.
import type { MapRow, ScanItem } from "./types";

export const MAC_DATA_VOLUME = "/System/Volumes/Data";

export interface CategoryStyle {
  color: string;
  advice: string;
}

export const CATEGORY_STYLES: Record<string, CategoryStyle> = {
  "Movies & video": {
    color: "#398c73",
    advice:
      "Start with long recordings and exported movies. Compare the final export with the source before archiving either.",
  },
  Games: {
    color: "#9982de",
    advice:
      "Review installed titles in Steam or your game launcher. Check save synchronization before uninstalling a game.",
  },
  Photos: {
    color: "#f49462",
    advice:
      "Compare exports and originals. Use Photos to manage its library and check cloud sync before making changes.",
  },
  "iOS backups": {
    color: "#539ce3",
    advice: "Review each backup in the app that created it. Keep a verified current backup for each device.",
  },
  "Archives & installers": {
    color: "#e4ba49",
    advice: "Check whether each download has been extracted or installed and whether you can download it again.",
  },
  Developer: {
    color: "#e47f98",
    advice:
      "Check inactive projects for rebuildable dependencies. Make sure dependencies are still available before removing them.",
  },
  Music: {
    color: "#b2946c",
    advice: "Look for repeated downloads. Keep the best source and check playlist references.",
  },
  Documents: {
    color: "#6499a2",
    advice: "Review repeated downloads before combining versions. Identical names do not prove identical contents.",
  },
  "Disk images": {
    color: "#6574d9",
    advice: "Check for dormant virtual machines and snapshots in the application that created them.",
  },
  Caches: {
    color: "#99b955",
    advice: "Use the owning app\u2019s storage settings. Offline media can be stored here too.",
  },
  Other: {
    color: "#8a9ba0",
    advice: "Inspect the largest folders first. Keep unfamiliar system and application files intact.",
  },
};

export function category_color(category: string): string {
  return (CATEGORY_STYLES[category] ?? CATEGORY_STYLES.Other).color;
}

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];

// Decimal units; the unit is chosen first and the value rounded after, so 999,999 reads "1000 KB".
export function format_size(bytes: number): string {
  const unit = Math.min(5, Math.max(0, Math.floor(Math.log10(bytes || 1) / 3)));
  const value = bytes / 1000 ** unit;
  const rounded = unit === 0 ? Math.round(value) : Math.round(value * 10) / 10;
  return `${rounded} ${UNITS[unit]}`;
}

export function base_name(path: string): string {
  const parts = path.split(/[/\\]/);
  const last = parts[parts.length - 1];
  return last ? last : path;
}

function relative_to(path: string, prefix: string): string {
  const rel = path.slice(prefix.length);
  return rel.startsWith("/") || rel.startsWith("\\") ? rel.slice(1) : rel;
}

// Rows keyed by category (top) or by the first path component under the prefix, largest first;
// rows of equal size keep the order in which they first appeared.
export function group_items(items: ScanItem[], prefix: string, top: boolean): MapRow[] {
  const rows = new Map<string, MapRow>();
  for (const item of items) {
    const rel = relative_to(item.path, prefix);
    const cut = rel.search(/[/\\]/);
    const key = top ? item.cat : cut < 0 ? rel : rel.slice(0, cut);
    let row = rows.get(key);
    if (!row) {
      row = { label: key, bytes: 0, files: [], color: category_color(item.cat), leaf: !top && key === rel };
      rows.set(key, row);
    }
    row.bytes += item.size;
    row.files.push(item);
  }
  return [...rows.values()].sort((a, b) => b.bytes - a.bytes);
}

export type BadgeIcon =
  | "boxes"
  | "hard-drive"
  | "smartphone"
  | "film"
  | "image"
  | "gamepad-2"
  | "wrench"
  | "git-branch"
  | "disc-3"
  | "archive"
  | "audio-lines"
  | "database"
  | "file-text"
  | "file";

export interface Badge {
  kind: string;
  icon: BadgeIcon;
  tint: string;
  key: string | null;
}

const VIOLET = "#5264b0";
const BLUE = "#2372aa";
const GREEN = "#207357";
const ORANGE = "#ae581d";
const PURPLE = "#8551ae";

const VIRTUAL_DISKS = ["vmdk", "qcow2", "vdi", "vhdx", "vhd"];
const DISK_IMAGES = ["dmg", "iso", "img", "sparseimage"];
const ARCHIVES = ["zip", "tar", "rar", "gz", "7z", "zst", "xz"];
const VIDEOS = ["mov", "mp4", "avi", "mkv", "m4v", "webm"];
const IMAGES = ["heic", "png", "jpg", "jpeg", "gif", "dng", "tiff", "webp"];
const AUDIO = ["mp3", "wav", "flac", "m4a", "aiff"];
const DATABASES = ["sqlite", "sqlite3", "db"];

function badge(kind: string, icon: BadgeIcon, tint: string, key: string | null = null): Badge {
  return { kind, icon, tint, key };
}

function backup_badge(p: string): Badge {
  if (p.includes("/ostrel.versions/")) return badge("Ostrel snapshot data", "smartphone", BLUE, "ostrel");
  if (p.includes("/ostrel/backups/") || p.includes("/ostrel.backups/"))
    return badge("Ostrel backup data", "smartphone", BLUE, "ostrel");
  if (p.includes("/mobilesync/backup/")) return badge("Apple device backup data", "smartphone", BLUE, "finder");
  if (p.includes("vantrix")) return badge("Vantrix backup data", "smartphone", BLUE, "vantrix");
  return badge("iOS backup data", "smartphone", BLUE);
}

function extension_badge(ext: string, p: string, cat: string): Badge {
  const upper = ext.toUpperCase();
  if (ext === "pack" && p.includes("/objects/pack/")) return badge("Git object archive", "git-branch", ORANGE);
  if (VIRTUAL_DISKS.includes(ext)) return badge(`${upper} virtual disk`, "hard-drive", VIOLET);
  if (DISK_IMAGES.includes(ext))
    return badge(ext === "dmg" ? "Mac disk image" : `${upper} disk image`, "disc-3", VIOLET);
  if (ARCHIVES.includes(ext)) return badge(`${upper} archive`, "archive", ORANGE);
  if (VIDEOS.includes(ext)) return badge(`${upper} video`, "film", PURPLE);
  if (IMAGES.includes(ext)) return badge(`${upper} image`, "image", GREEN);
  if (AUDIO.includes(ext)) return badge(`${upper} audio`, "audio-lines", PURPLE);
  if (DATABASES.includes(ext)) return badge("Database file", "database", BLUE);
  if (ext === "pdf") return badge("PDF document", "file-text", ORANGE);
  if (p.includes("/caches/")) return badge("Cached app data", "database", GREEN);
  if (/^[a-z][a-z0-9]{0,6}$/.test(ext)) return badge(`${upper} file`, "file", GREEN);
  return badge(cat === "Other" ? "Data file" : cat, "file", GREEN);
}

// The kind text, icon, tint and application-icon key of a file; the first matching rule wins.
export function file_badge(item: ScanItem): Badge {
  const p = item.path.replace(/\\/g, "/").toLowerCase();
  const name = base_name(p);
  const dot = name.lastIndexOf(".");
  const ext = dot < 0 ? "" : name.slice(dot + 1);
  if (name === "docker.raw" || name === "docker.qcow2")
    return badge("Docker Desktop virtual disk", "boxes", BLUE, "docker");
  if (ext === "hds" || (ext === "hdd" && p.includes(".pvm/")))
    return badge("Parallels virtual disk", "hard-drive", VIOLET, "parallels");
  if (p.includes(".pvm/")) return badge("Parallels virtual machine data", "boxes", VIOLET, "parallels");
  if (item.cat === "iOS backups") return backup_badge(p);
  if (ext === "insv") return badge("Insta360 video", "film", ORANGE, "insta360");
  if (p.includes(".photoslibrary/")) return badge("Photos library item", "image", GREEN, "photos");
  if (p.includes("/steamapps/")) return badge("Steam game data", "gamepad-2", VIOLET, "steam");
  if (p.includes("/coresimulator/")) return badge("Apple simulator data", "wrench", BLUE, "xcode");
  if (p.includes("/deriveddata/")) return badge("Xcode build data", "wrench", BLUE, "xcode");
  return extension_badge(ext, p, item.cat);
}

const DRIVE_ROOT = /^(\\\\\?\\)?[A-Za-z]:\\?$/;

// A root and a mount point name the same place when they differ at most by one trailing "/".
function same_mount(root: string, mount: string): boolean {
  if (!mount.startsWith("/")) return false;
  return root === mount || (root.length > 1 && root.endsWith("/") && root.slice(0, -1) === mount);
}

// `drives` is what `fixed_drives` answered: drive letters on Windows, mount points on Linux.
function mount_of(root: string, drives: readonly string[]): string | undefined {
  return drives.find((mount) => same_mount(root, mount));
}

// Whether a root is a whole drive: the Mac data volume, a drive letter with its colon, or one of
// the fixed drives' mount points.
export function is_volume_root(root: string, drives: readonly string[]): boolean {
  return root === MAC_DATA_VOLUME || DRIVE_ROOT.test(root) || mount_of(root, drives) !== undefined;
}

// A drive letter reads "Drive C:"; a mount point is named by its path.
export function location_name(root: string, drives: readonly string[]): string {
  if (root === MAC_DATA_VOLUME) return "This Mac";
  if (DRIVE_ROOT.test(root)) {
    const drive = root.startsWith("\\\\?\\") ? root.slice(4) : root;
    return `Drive ${drive.slice(0, 2)}`;
  }
  return mount_of(root, drives) ?? base_name(root);
}
