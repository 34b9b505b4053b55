// Texts of the scan status bar, the scan warnings and the scan progress card.
import type { PageId } from "../common/page";
import { MAC_DATA_VOLUME, format_size } from "../common/shared_rules";
import type { ScanResult } from "../common/types";

export function elapsed_text(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export interface CapacityView {
  used: string;
  total: string;
  free: string;
  percent: number;
}

export function capacity_view(capacity: [number, number]): CapacityView {
  const [total, free] = capacity;
  return {
    used: format_size(total - free),
    total: format_size(total),
    free: format_size(free),
    percent: total > 0 ? (1 - free / total) * 100 : 0,
  };
}

export function stamp_text(stamp: number | undefined): string {
  if (stamp === undefined) return "—";
  return new Date(stamp * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

export interface Warning {
  className: string;
  bold?: string;
  text: string;
}

export interface WarningInputs {
  report: ScanResult;
  sample: boolean;
  page: PageId;
  remember: boolean;
  blocked: boolean;
  disk_used: number | null;
  total: number;
}

function read_errors_text(inputs: WarningInputs): string {
  const { report, blocked } = inputs;
  let text = `${(report.errors ?? 0).toLocaleString()} entries could not be read. Totals cover accessible files only.`;
  const finder = (report.sources ?? []).some((s) => s.kind === "Finder / iTunes backups");
  if (blocked && report.root === MAC_DATA_VOLUME && !finder)
    text +=
      " No Finder backups were indexed. If you expect backups, check Full Disk Access for Sorvane AI in System Settings → Privacy & Security, then refresh this scan.";
  return text;
}

export function scan_warnings(inputs: WarningInputs): Warning[] {
  const { report, sample, page, remember, disk_used, total } = inputs;
  const out: Warning[] = [];
  if (page === "explorer" && disk_used !== null && total > disk_used)
    out.push({
      className: "coverage accounting",
      bold: `${format_size(disk_used)} used on disk.`,
      text: ` The map groups ${format_size(total)} in file sizes. Copies can share storage, so the same blocks can appear in several files. Percentages use the file total. Deleting one copy may free very little.`,
    });
  if (page === "organize") return out;
  if (report.errors) out.push({ className: "coverage", text: read_errors_text(inputs) });
  if (!sample && remember && !report.saved)
    out.push({ className: "warn", text: "Could not save this scan. You can still explore the results in this session." });
  if (report.history_failed)
    out.push({
      className: "warn",
      text: "This scan could not be added to history. Its totals will be missing from comparisons.",
    });
  return out;
}

export function privacy_text(restore: boolean, remember: boolean): string {
  if (restore) return "Opening local paths and sizes. Refresh to check for changes.";
  return remember
    ? "The scan reads metadata and saves paths and sizes locally."
    : "The scan reads metadata. Only the location and totals go into history.";
}
