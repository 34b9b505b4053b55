// What every page receives from the shell, and the row a page adds to the PAGES table.
import type { LucideIcon } from "lucide-react";
import type { ComponentType } from "react";
import type { FilePreview, MapRow, SavedScan, ScanResult } from "./types";
import type { CleanupPlan } from "./cleanup_plan";

export type PageId = "explorer" | "cleanup" | "duplicates" | "organize" | "history";

// The duplicate scopes, in the order of their row; the view starts on the first.
export const DUPLICATE_SCOPES = ["Contacts", "Apple Music", "Photos", "All files", "Videos", "Documents", "Folders"];
export const CONTACTS = "Contacts";
export const MUSIC = "Apple Music";
export const FOLDERS = "Folders";

// What the shell shows: the page and the places inside the pages that Back and Forward return to.
export interface View {
  page: PageId;
  scope: string;
  stack: MapRow[];
  folder: boolean;
  focus: string;
  query: string;
  beyondMap: boolean;
  limit: number;
  trail: number[];
}

export type ViewPatch = Partial<View> | ((view: View) => Partial<View>);

// The cleanup plan and the categories kept out of it: the Cleanup plan page, the Disk explorer's
// folder lists and the settings all read them.
export interface CleanupShared {
  plan: CleanupPlan;
  kept_out: readonly string[];
  set_kept_out: (categories: string[]) => void;
  include_photos: () => void;
}

// The state the pages share, owned by the shell.
export interface PageShared {
  report: ScanResult;
  sample: boolean;
  // True inside the desktop app; outside it every command is refused.
  shell: boolean;
  // The roots of the fixed drives, as `fixed_drives` answered them (empty until it has).
  drives: readonly string[];
  view: View;
  icons: Record<string, string>;
  // Counts new reports; lists that belong to one report are keyed to it.
  generation: number;
  // Counts page changes, history steps and new reports: state that lasts only until the user moves
  // on (the hovered row) is keyed to it.
  moved: number;
  // The saved scans, as the back end lists them, and the action that reopens one.
  saved: SavedScan[];
  open_saved_scan: (root: string | null) => Promise<void>;
  push_history: () => void;
  patch: (patch: ViewPatch) => void;
  // Runs work under the busy overlay; a rejection becomes the warning line.
  run_busy: (label: string, work: () => Promise<void>) => Promise<void>;
  set_warning: (text: string) => void;
  set_preview: (preview: FilePreview | null) => void;
  cleanup: CleanupShared;
}

// What a page adds to the frame around it while it is the current page.
export interface PageFrame {
  // The explorer's figures for the note on disk usage against file totals.
  coverage?: { disk_used: number | null; total: number };
  // A page that picks a folder of its own instead of scanning one: the header's and the sidebar's
  // folder buttons call `choose`, and the scan buttons are hidden.
  folder?: { chosen: boolean; choose: () => void };
}

export interface PageRow<S = undefined> {
  id: PageId;
  title: string;
  icon: LucideIcon;
  // The page's own state; called on every render of the shell, whichever page is current, so the
  // state outlives a visit to another page.
  use_page?: (shared: PageShared) => S;
  frame?: (state: S) => PageFrame;
  component?: ComponentType<{ shared: PageShared; state: S }>;
  // Stays mounted, hidden, while another page shows, so work it started keeps its place.
  kept?: boolean;
}

// Each row keeps its own state type; the PAGES table holds them side by side.
export function define_page<S>(row: PageRow<S>): PageRow<unknown> {
  return row as unknown as PageRow<unknown>;
}
