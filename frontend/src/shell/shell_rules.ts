// Texts and choices of the page shell: the subtitle, the overlay's card, scan labels.
import type { PageId } from "../common/page";
import { MAC_DATA_VOLUME } from "../common/shared_rules";
import type { ScanResult } from "../common/types";

export const BROWSER_WARNING = "Open the desktop app to scan your Mac or PC. This preview uses sample data.";

// The busy labels of a duplicate search or folder comparison, and of one group's recheck.
export const COMPARING = "Comparing files";
export const RECHECKING = "Rechecking group";

export type BusyCardKind = "scan" | "comparison" | "busy";

export function busy_card_kind(label: string): BusyCardKind {
  if (label.startsWith("Scan") || label === "Opening saved scan") return "scan";
  if (label === COMPARING || label === RECHECKING) return "comparison";
  return "busy";
}

export function scan_label(quick: boolean, disk: boolean): string {
  return disk ? "Scanning internal data volume" : quick ? "Scanning home folder" : "Scanning folder";
}

export function subtitle(page: PageId, report: ScanResult, sample: boolean): string {
  if (page === "organize") return "Preview only · Separate from Disk explorer";
  if (sample) return "Sample data · Scan a folder to see your files.";
  const files = (report.count ?? report.items.length).toLocaleString();
  const sizes = report.allocated ? "Allocated sizes" : "Logical sizes";
  return `${files} files · ${String(report.skipped ?? 0)} skipped · ${sizes}`;
}

export function location_detail(sample: boolean, report: ScanResult): string {
  return sample ? "Interactive demo" : report.cached ? "Saved scan" : "Local scan";
}

export function can_reopen_mac(saved: { root: string }[], report: ScanResult): boolean {
  return report.root !== MAC_DATA_VOLUME && saved.some((s) => s.root === MAC_DATA_VOLUME);
}

// Key presses that walk the history: Meta+[ / Meta+] and Alt+ArrowLeft / Alt+ArrowRight.
export function history_key(key: string, meta: boolean, alt: boolean): "back" | "forward" | null {
  if (meta && key === "[") return "back";
  if (meta && key === "]") return "forward";
  if (alt && key === "ArrowLeft") return "back";
  if (alt && key === "ArrowRight") return "forward";
  return null;
}

// The reveal menu stays inside the window: 202 px of width and 54 px of height are kept free.
export function menu_position(x: number, y: number, width: number, height: number): [number, number] {
  return [Math.max(4, Math.min(x, width - 202)), Math.max(4, Math.min(y, height - 54))];
}
