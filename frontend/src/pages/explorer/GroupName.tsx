import { LockKeyhole, Smartphone, Tablet } from "lucide-react";
import { backup_allocation_view, backup_date_text } from "./groups_rules";
import type { MapRow, SourceGroup } from "../../common/types";

function system_text(group: SourceGroup): string {
  const { model, version } = group.backup ?? {};
  if (!version) return "";
  return `${model?.startsWith("iPad") ? "iPadOS" : "iOS"} ${version}`;
}

function sharing_text(sharing: string | null | undefined): string {
  if (sharing === "shared") return "Shared APFS blocks · full size shown";
  if (sharing === "linked") return "Hard-linked files detected";
  if (sharing === "private") return "No shared file blocks detected";
  return "Sharing unverified · full size";
}

export function BackupFacts({ group }: { group: SourceGroup }) {
  const backup = group.backup ?? {};
  const first = [backup_date_text(group), system_text(group), backup.model ?? ""].filter(Boolean).join(" · ");
  const encryption =
    backup.encrypted === null || backup.encrypted === undefined
      ? "Encryption unknown"
      : backup.encrypted
        ? "Encrypted"
        : "Unencrypted";
  const finished =
    backup.finished === null || backup.finished === undefined
      ? ""
      : backup.finished
        ? " · Marked finished"
        : " · Not marked finished";
  const allocation = backup_allocation_view(group);
  return (
    <>
      <small>{first}</small>
      <small>
        {group.kind} · {encryption}
        {finished}
      </small>
      {backup.allocation ? (
        <small className="backupBadges">
          {allocation.badges.map((badge) => (
            <span key={badge}>{badge}</span>
          ))}
        </small>
      ) : (
        <small>
          {backup.inferred ? "Folder ID match · " : ""} {sharing_text(backup.sharing)}
        </small>
      )}
    </>
  );
}

// The legend's name block of a group row; device backups show their facts.
export function GroupName({ row }: { row: MapRow }) {
  const group = row.group!;
  const backup = group.kind.includes("backup") && !group.direct;
  if (!backup)
    return (
      <span className="groupName" title={group.path}>
        <b>{row.label}</b>
        <small>
          {group.kind} · {group.count.toLocaleString()} files
        </small>
      </span>
    );
  const Icon = group.backup?.encrypted ? LockKeyhole : group.backup?.model?.startsWith("iPad") ? Tablet : Smartphone;
  return (
    <span className="groupName" title={group.path}>
      <b>
        <Icon /> {row.label}
      </b>
      <BackupFacts group={group} />
    </span>
  );
}
