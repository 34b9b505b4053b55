import {
  Archive,
  AudioLines,
  Boxes,
  Database,
  Disc3,
  File,
  FileText,
  Film,
  Gamepad2,
  GitBranch,
  HardDrive,
  Image,
  Smartphone,
  Wrench,
  type LucideIcon,
} from "lucide-react";
import { base_name, file_badge, type BadgeIcon } from "./shared_rules";
import type { ScanItem } from "./types";

export const BADGE_ICONS: Record<BadgeIcon, LucideIcon> = {
  boxes: Boxes,
  "hard-drive": HardDrive,
  smartphone: Smartphone,
  film: Film,
  image: Image,
  "gamepad-2": Gamepad2,
  wrench: Wrench,
  "git-branch": GitBranch,
  "disc-3": Disc3,
  archive: Archive,
  "audio-lines": AudioLines,
  database: Database,
  "file-text": FileText,
  file: File,
};

// A file's badge (the application's icon when the shell supplied one) beside its name and kind.
export function FileLabel({ item, icons }: { item: ScanItem; icons: Record<string, string> }) {
  const { kind, icon, tint, key } = file_badge(item);
  const Icon = BADGE_ICONS[icon];
  const app_icon = key ? icons[key] : undefined;
  return (
    <>
      {app_icon ? (
        <img className="fileBadge" alt="" src={`data:image/png;base64,${app_icon}`} />
      ) : (
        <span className="fileBadge" style={{ background: `${tint}13` }}>
          <Icon color={tint} size={22} />
        </span>
      )}
      <span className="fileName" title={item.path}>
        <b>{base_name(item.path)}</b>
        <small>
          <span>{kind}</span> <span>{item.path}</span>
        </small>
      </span>
    </>
  );
}
