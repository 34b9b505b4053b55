// Texts of the scan status bar, the scan warnings and the progress cards of a scan and a comparison.
import { FOLDERS, type PageId } from "../common/page";
import { MAC_DATA_VOLUME, format_size } from "../common/shared_rules";
import type { ComparisonProgress, ScanResult } from "../common/types";
import { RECHECKING } from "./shell_rules";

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

export interface ProgressCardView {
  heading: string;
  percent: string;
  value: number | null;
  phase: string;
  counts: string | null;
  verified: string | null;
}

// The overlay card of a comparison or recheck; before the first event it shows what comes first.
export function progress_card(label: string, scope: string, p: ComparisonProgress | null): ProgressCardView {
  const folders = scope === FOLDERS;
  const unit = folders ? "folders" : label === RECHECKING ? "files checked" : "candidates hashed";
  return {
    heading: folders ? "Comparing folders" : label,
    percent: p ? `${Math.floor(p.percent)}%` : "…",
    value: p ? Math.min(100, Math.max(0, p.percent)) : null,
    phase: p ? p.phase : folders ? "Choose folders to compare" : "Finding files with matching sizes…",
    counts: p ? `${p.files.toLocaleString()} of ${p.total.toLocaleString()} ${unit} · ${format_size(p.bytes)} read` : null,
    verified: p && !folders ? `${p.groups.toLocaleString()} verified groups · ${p.skipped.toLocaleString()} skipped` : null,
  };
}
