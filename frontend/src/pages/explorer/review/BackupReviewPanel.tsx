import { LoaderCircle, Smartphone } from "lucide-react";
import {
  backup_line_detail,
  backup_line_note,
  device_name,
  group_backups_by_device,
  has_newer,
  OLDER_BACKUP,
  type DeviceGroup,
} from "./backup_review_rules";
import { backup_allocation_view, backup_date_text } from "../groups_rules";
import { format_size } from "../../../common/shared_rules";
import type { IgnoredEntry, SourceGroup } from "../../../common/types";

// What the panel needs of the cleanup plan's state.
export interface BackupPlan {
  measuring: boolean;
  pending: string;
  trash: (row: SourceGroup) => void;
  ignore: (entry: IgnoredEntry) => void;
}

export interface BackupReviewPanelProps {
  groups: SourceGroup[];
  plan: BackupPlan;
  jump: (path: string) => void;
}

function BackupActions({ row, plan }: { row: SourceGroup; plan: BackupPlan }) {
  return (
    <span className="backupActions">
      {row.backup?.ticket ? (
        <button type="button" className="quiet" disabled={plan.pending !== ""} onClick={() => plan.trash(row)}>
          {plan.pending === row.path ? "Rechecking…" : "Move to Trash…"}
        </button>
      ) : (
        <small>Manage in the backup app</small>
      )}
      <button type="button" className="quiet" onClick={() => plan.ignore({ kind: OLDER_BACKUP, path: row.path })}>
        Ignore
      </button>
    </span>
  );
}

function BackupLine({ row, plan, jump }: { row: SourceGroup } & Omit<BackupReviewPanelProps, "groups">) {
  const view = backup_allocation_view(row);
  const newer = has_newer(row);
  return (
    <div className={newer ? "backupLine suggested" : "backupLine"} data-reveal={row.path}>
      <button type="button" title={row.path} onClick={() => jump(row.path)}>
        <b>
          {backup_date_text(row)} · {format_size(view.bytes)}
          {view.label && ` ${view.label}`}
        </b>
        <small>{backup_line_detail(row)}</small>
      </button>
      {view.badges.length > 0 ? (
        <span className="backupBadges">
          {view.badges.map((badge) => (
            <span key={badge}>{badge}</span>
          ))}
        </span>
      ) : (
        <small className="backupState">{backup_line_note(row)}</small>
      )}
      {newer && <BackupActions row={row} plan={plan} />}
    </div>
  );
}

function DeviceSection({ group, plan, jump }: { group: DeviceGroup } & Omit<BackupReviewPanelProps, "groups">) {
  const review = group.rows.some(has_newer);
  return (
    <details open={review}>
      <summary>
        <b>{device_name(group)}</b> · {group.rows.length}
        {review && <em>Review oldest</em>}
      </summary>
      {group.rows.map((row) => (
        <BackupLine key={row.path} row={row} plan={plan} jump={jump} />
      ))}
    </details>
  );
}

// The device backups by device, the oldest finished backup of a device offered for review.
export function BackupReviewPanel({ groups, plan, jump }: BackupReviewPanelProps) {
  const devices = group_backups_by_device(groups);
  const to_review = groups.filter(has_newer).length;
  return (
    <section className="panel pad devices">
      <div className="devicesHead">
        <Smartphone />
        <b>iOS backups</b>
        <small>
          {to_review} to review · {groups.length} total
        </small>
      </div>
      <p>
        Only the oldest finished backup with no detected sharing qualifies for review. Check that the newer backup
        restores before moving anything to Trash.
      </p>
      {plan.measuring ? (
        <p>
          <LoaderCircle className="spin" /> Measuring shared APFS storage…
        </p>
      ) : (
        groups.some((row) => row.backup?.allocation) && (
          <p>The newest backup includes shared data. Older backups show unshared space when APFS can measure it.</p>
        )
      )}
      {devices.map((group) => (
        <DeviceSection key={group.key} group={group} plan={plan} jump={jump} />
      ))}
    </section>
  );
}
