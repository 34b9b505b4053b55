import { FolderOpen, HardDrive, ShieldCheck } from "lucide-react";
import type { ReactNode } from "react";
import type { PageId } from "../common/page";
import { MAC_DATA_VOLUME, location_name } from "../common/shared_rules";
import { PAGES } from "../pages/pages";
import { can_reopen_mac, location_detail } from "./shell_rules";
import type { SavedScan, ScanResult } from "../common/types";

export interface SidebarProps {
  page: PageId;
  // The current page picks its own folder, so the buttons that scan a location are hidden.
  own_folder: boolean;
  report: ScanResult;
  sample: boolean;
  saved: SavedScan[];
  drives: string[];
  mac_shell: boolean;
  remember: boolean;
  blocked: boolean;
  show_page: (page: PageId) => void;
  open_saved_scan: (root: string | null) => void;
  choose_folder: () => void;
  scan_mac: () => void;
  scan_drive: (root: string) => void;
  set_remember: (on: boolean) => void;
  open_disk_settings: () => void;
  // The Settings and Report a bug buttons with their dialogs.
  support: ReactNode;
}

function Location({ report, sample, drives }: { report: ScanResult; sample: boolean; drives: string[] }) {
  return (
    <div className="source" title={report.root}>
      <HardDrive />
      <span>
        <b>{location_name(report.root, drives)}</b>
        <small>{location_detail(sample, report)}</small>
      </span>
    </div>
  );
}

export function Sidebar(props: SidebarProps) {
  const { page, own_folder, report, sample, saved, drives, mac_shell, remember, blocked } = props;
  return (
    <aside className="aside">
      <div className="brand">
        <img src="/mark.svg" alt="" /> Sorvane <sup>AI</sup>
      </div>
      <h4>Workspace</h4>
      {PAGES.map(({ id, title, icon: Icon }) => (
        <button type="button" key={id} className={id === page ? "selected" : ""} onClick={() => props.show_page(id)}>
          <Icon /> {title}
        </button>
      ))}
      <h4>Disk explorer</h4>
      <Location report={report} sample={sample} drives={drives} />
      {can_reopen_mac(saved, report) && (
        <button type="button" onClick={() => props.open_saved_scan(MAC_DATA_VOLUME)}>
          Reopen Mac scan
        </button>
      )}
      <button type="button" onClick={props.choose_folder}>
        <FolderOpen /> Choose folder
      </button>
      {mac_shell && !own_folder && (
        <button type="button" onClick={props.scan_mac}>
          Scan this Mac
        </button>
      )}
      {!own_folder &&
        drives.map((root) => (
          <button type="button" key={root} className="driveReturn" onClick={() => props.scan_drive(root)}>
            <HardDrive /> Scan {location_name(root, drives)}
          </button>
        ))}
      <div className="asideTools">{props.support}</div>
      <div className="footer">
        <p>
          <ShieldCheck /> <b>Private by design</b>
        </p>
        <p>Files stay on this device. Scans never change them. Previews load on selection.</p>
        <label
          className="remember"
          title="Keep a separate local index per location. Turning this off stops saving and automatic reopening."
        >
          <input type="checkbox" checked={remember} onChange={(e) => props.set_remember(e.target.checked)} /> Remember
          scans
        </label>
        {blocked && (
          <button type="button" className="diskSettings" onClick={props.open_disk_settings}>
            Full Disk Access ↗
          </button>
        )}
      </div>
    </aside>
  );
}
