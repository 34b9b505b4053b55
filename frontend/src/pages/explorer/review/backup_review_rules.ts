// The device-backup review: its request with provisional rows on a message channel, the rows a
// panel shows, their grouping by device, and the move of an old backup to the Trash.
import { error_text, invoke, open_channel } from "../../../bridge";
import { backup_allocation_view, date_text } from "../groups_rules";
import { base_name, format_size } from "../../../common/shared_rules";
import type { IgnoredEntry, SourceGroup } from "../../../common/types";

export const OLDER_BACKUP = "Older backup";

export interface BackupReviewState {
  backups: SourceGroup[];
  measuring: boolean;
  backupError: string;
}

export const NO_REVIEW: BackupReviewState = { backups: [], measuring: false, backupError: "" };

// One request. `show` receives each change of the shown state: the cleared list, every message of
// the channel until the answer as provisional rows, then the answer or the failure's text.
export async function request_backup_review(show: (state: BackupReviewState) => void): Promise<void> {
  let answered = false;
  show({ backups: [], measuring: true, backupError: "" });
  const channel = open_channel<SourceGroup[]>((rows) => {
    if (!answered && Array.isArray(rows)) show({ backups: rows, measuring: true, backupError: "" });
  });
  try {
    const rows = await invoke("backup_review", { initial: channel.arg });
    answered = true;
    show({ backups: rows, measuring: false, backupError: "" });
  } catch (error) {
    answered = true;
    show({ backups: [], measuring: false, backupError: error_text(error) });
  } finally {
    channel.close();
  }
}

function lies_in(path: string, folder: string): boolean {
  const separator = folder.startsWith("/") ? "/" : "\\";
  return path === folder || path.startsWith(folder + separator);
}

// The rows a review panel receives: none while "iOS backups" is kept out, ignored backups left out,
// and in a folder view only the backups offered for review that lie in that folder.
export function review_panel_rows(
  backups: SourceGroup[],
  excluded: string[],
  silent: (entry: IgnoredEntry) => boolean,
  dir?: string,
): SourceGroup[] {
  if (excluded.includes("iOS backups")) return [];
  return backups.filter(
    (row) =>
      !silent({ kind: OLDER_BACKUP, path: row.path }) &&
      (dir === undefined || (Boolean(row.backup?.newer) && lies_in(row.path, dir))),
  );
}

export interface DeviceGroup {
  key: string;
  family: number | null;
  rows: SourceGroup[];
}

function date_of(row: SourceGroup): number {
  const time = row.backup?.date ? Date.parse(row.backup.date) : NaN;
  return Number.isNaN(time) ? 0 : time;
}

export function has_newer(row: SourceGroup): boolean {
  return Boolean(row.backup?.newer);
}

function shown_total(group: DeviceGroup): number {
  return group.rows.reduce((sum, row) => sum + backup_allocation_view(row).bytes, 0);
}

// Backups of one device family together, each newest first; devices with a backup to review come
// first, then by their shown sizes, largest first.
export function group_backups_by_device(rows: SourceGroup[]): DeviceGroup[] {
  const groups = new Map<string, DeviceGroup>();
  for (const row of rows) {
    const family = row.backup?.family ? row.backup.family : null;
    const key = family !== null ? `device${family}` : "unknown";
    const group = groups.get(key) ?? { key, family, rows: [] };
    group.rows.push(row);
    groups.set(key, group);
  }
  const list = [...groups.values()];
  for (const group of list) group.rows.sort((a, b) => date_of(b) - date_of(a));
  return list.sort((a, b) => {
    const review = Number(b.rows.some(has_newer)) - Number(a.rows.some(has_newer));
    return review !== 0 ? review : shown_total(b) - shown_total(a);
  });
}

export function device_name(group: DeviceGroup): string {
  if (group.family === null) return "Unidentified backups";
  const device = group.rows.find((row) => row.backup?.device)?.backup?.device;
  return device || group.rows[0]?.backup?.model || `Device ${group.family}`;
}

// The small line under a backup's date and size.
export function backup_line_detail(row: SourceGroup): string {
  const backup = row.backup ?? {};
  const model = backup.model || base_name(row.path).slice(-12);
  const inferred = backup.inferred ? " · Folder ID match" : "";
  const full = backup.allocation && !backup.allocation.newest ? ` · ${format_size(row.bytes)} full size` : "";
  return `${row.kind} · ${model}${inferred}${full}`;
}

// What stands beside a backup line when it has no allocation badges.
export function backup_line_note(row: SourceGroup): string {
  const backup = row.backup ?? {};
  if (backup.sharing === "shared") return "APFS sharing detected · full size shown";
  if (backup.sharing === "linked") return "Hard-linked files";
  if (backup.newer) return `Oldest · newer backup ${date_text(backup.newer)}`;
  return backup.reason || "Sharing unverified";
}

export interface TrashSteps {
  pending: string;
  set_pending: (path: string) => void;
  set_notice: (text: string) => void;
  // Grows the plan's refresh counter, so the plan and the review are asked for again.
  refresh: () => void;
}

export async function move_backup_to_trash(row: SourceGroup, steps: TrashSteps): Promise<void> {
  const ticket = row.backup?.ticket;
  if (steps.pending || !ticket) return;
  steps.set_pending(row.path);
  steps.set_notice("");
  try {
    if (await invoke("trash_backup", { path: row.path, ticket })) {
      steps.set_notice("Moved to Trash. Refresh your disk scan for updated totals.");
      steps.refresh();
    }
  } catch (error) {
    steps.set_notice(error_text(error));
  } finally {
    steps.set_pending("");
  }
}
