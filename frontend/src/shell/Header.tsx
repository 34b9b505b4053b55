import { ArrowLeft, ArrowRight, FolderOpen, ScanLine } from "lucide-react";
import type { PageFrame } from "../common/page";

export interface HeaderProps {
  title: string;
  subtitle: string;
  // Set when the current page picks its own folder instead of scanning one; choose_folder then
  // picks that folder.
  folder: PageFrame["folder"];
  can_back: boolean;
  can_forward: boolean;
  go: (forward: boolean) => void;
  choose_folder: () => void;
  quick_scan: () => void;
}

export function Header({ title, subtitle, folder, can_back, can_forward, go, choose_folder, quick_scan }: HeaderProps) {
  return (
    <header className="header" data-window-drag>
      <div className="heading">
        <nav aria-label="Navigation history">
          <button type="button" title="Back (⌘[)" aria-label="Back" disabled={!can_back} onClick={() => go(false)}>
            <ArrowLeft />
          </button>
          <button type="button" title="Forward (⌘])" aria-label="Forward" disabled={!can_forward} onClick={() => go(true)}>
            <ArrowRight />
          </button>
        </nav>
        <div>
          <h1>{title}</h1>
          <p>{subtitle}</p>
        </div>
      </div>
      {folder ? (
        <button type="button" className="primary" onClick={choose_folder}>
          {folder.chosen ? "Change folder" : "Choose folder"}
        </button>
      ) : (
        <>
          <button type="button" className="quiet" onClick={choose_folder}>
            <FolderOpen /> Choose folder
          </button>
          <button type="button" className="primary" title="Scan your home folder, metadata only" onClick={quick_scan}>
            <ScanLine /> Quick scan
          </button>
        </>
      )}
    </header>
  );
}
