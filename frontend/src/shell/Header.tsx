import { ArrowLeft, ArrowRight, FolderOpen, ScanLine } from "lucide-react";
import { PAGE_TITLES } from "./shell_rules";

export interface HeaderProps {
  page: number;
  subtitle: string;
  can_back: boolean;
  can_forward: boolean;
  has_organize_preview: boolean;
  go: (forward: boolean) => void;
  choose_folder: () => void;
  quick_scan: () => void;
}

export function Header({ page, subtitle, can_back, can_forward, has_organize_preview, go, choose_folder, quick_scan }: HeaderProps) {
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
          <h1>{PAGE_TITLES[page]}</h1>
          <p>{subtitle}</p>
        </div>
      </div>
      {page === 3 ? (
        <button type="button" className="primary" onClick={choose_folder}>
          {has_organize_preview ? "Change folder" : "Choose folder"}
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
