// Every command the page may call: its arguments, its answer, and whether the back end serves it in
// this build. `invoke` and the tests' fake shell both take their types from here, so a call to an
// unknown command, a missing argument or a misread answer fails type checking. Answers typed
// `unknown` belong to pages that do not read them yet.
import type {
  BugReportArgs,
  Channel,
  CleanupBatch,
  CleanupEvent,
  CompressionEstimate,
  CompressionPreview,
  CompressionResult,
  DuplicatePage,
  FileDetail,
  FilePage,
  FolderMatch,
  FolderState,
  HistoryEntry,
  MusicLibrary,
  OrganizePreview,
  Proposal,
  ProposalIssue,
  SavedScan,
  ScanItem,
  ScanResult,
  SourceGroup,
  SuggestionRefresh,
  UpdateInfo,
} from "./common/types";

type None = Record<string, never>;

export interface Commands {
  // Scanning and the saved scans.
  scan: {
    args: { quick: boolean; disk: boolean; volume?: string | null; remember: boolean; refresh: boolean };
    answer: ScanResult | null;
  };
  cancel: { args: None; answer: null };
  restore: { args: { root: string | null }; answer: ScanResult | null };
  saved_scans: { args: None; answer: SavedScan[] };
  history: { args: None; answer: HistoryEntry[] };
  // Browsing the current scan.
  find_files: {
    args: { root: string; category: string | null; query: string; cursor: number | null; direct: boolean; beyondMap: boolean };
    answer: FilePage;
  };
  expand: { args: { root: string; category: string | null; direct?: boolean | null }; answer: ScanItem[] };
  file_detail: { args: { path: string }; answer: FileDetail };
  reveal_file: { args: { path: string }; answer: null };
  app_icons: { args: None; answer: Record<string, string> };
  // The machine.
  fixed_drives: { args: None; answer: string[] };
  start_disk_scan: { args: None; answer: boolean };
  open_disk_settings: { args: None; answer: null };
  protected_folders_blocked: { args: None; answer: boolean };
  // Other systems' libraries.
  advise: { args: { summary: string }; answer: unknown };
  review_photos: { args: { ids: string[]; reveal: boolean }; answer: unknown };
  apple_review: { args: { photos: boolean; launch: boolean }; answer: unknown };
  // The music library of a Mac; this build's back end answers both with a fixed sentence.
  music_library: { args: None; answer: MusicLibrary };
  // True when the library changed.
  music_action: {
    args: { action: "reveal" | "finder" | "remove"; token: string; keeper: string | null; replace: boolean };
    answer: boolean;
  };
  // Selects the two cards in the Contacts app of a Mac; fails with a fixed sentence here.
  select_contacts: { args: { tokens: string[] }; answer: null };
  // True once the card is written to a new file, false when the user cancelled the save dialog.
  save_contact: { args: { data: string }; answer: boolean };
  // Duplicates.
  duplicates: { args: { scope: string }; answer: DuplicatePage };
  duplicate_page: { args: { session: number; page: number }; answer: DuplicatePage };
  recheck_duplicate_group: { args: { session: number; number: number }; answer: null };
  compare_folders: { args: None; answer: FolderMatch[] | null };
  // Cleanup plan and device backups.
  cleanup_candidates: { args: { excluded: string[]; refresh?: boolean | null }; answer: CleanupBatch };
  refresh_suggestion: { args: { path: string }; answer: SuggestionRefresh };
  track_suggestion: { args: { path: string }; answer: null };
  cleanup_history: { args: None; answer: CleanupEvent[] };
  manage_storage: { args: { path: string; steam: number | null }; answer: null };
  category_groups: { args: { category: string }; answer: SourceGroup[] };
  backup_review: { args: { initial: Channel }; answer: SourceGroup[] };
  trash_backup: { args: { path: string; ticket: string | null }; answer: boolean };
  // A preview of one image (position set), an estimate for the folder (position null), or the
  // saved copies (preview false; null when the folder picker was cancelled).
  photo_copies: {
    args: { folder: string; preview: boolean; quality: number; position: number | null };
    answer: CompressionPreview | CompressionEstimate | CompressionResult | null;
  };
  // Organize.
  organize_folder: { args: None; answer: OrganizePreview | null };
  organize_destination: { args: { session: number }; answer: string | null };
  organize_folders: {
    args: { session: number; external: string | null; folders: string[] };
    answer: Record<string, FolderState>;
  };
  // Keyed by the item index as decimal text; base64 PNG.
  organize_thumbnails: { args: { session: number; indices: number[] }; answer: Record<string, string> };
  organize_detail: { args: { session: number; index: number }; answer: FileDetail };
  check_organization: {
    args: { session: number; rows: Proposal[]; external: string | null };
    answer: ProposalIssue[];
  };
  // Updates and diagnostics.
  check_app_update: { args: None; answer: UpdateInfo | null };
  download_app_update: { args: { version: string }; answer: null };
  install_app_update: { args: { version: string }; answer: null };
  crash_reporting_enabled: { args: None; answer: boolean };
  set_crash_reporting: { args: { enabled: boolean }; answer: null };
  // Answers the event id of the report.
  send_bug_report: { args: BugReportArgs; answer: string };
  // Served by the desktop shell itself: the page's own title band moves and maximises the window.
  "plugin:window|start_dragging": { args: None; answer: null };
  "plugin:window|internal_toggle_maximize": { args: None; answer: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandAnswer<K extends CommandName> = Commands[K]["answer"];

// The argument object may be left out only when every argument is optional.
export type ArgsParameter<K extends CommandName> =
  Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

// Who answers each command in this build: "back end" (a row of its command table), "shell" (the
// desktop window), or "not built" (named for a page to come; the back end refuses it with its
// text for an unknown command until it is built).
export type Server = "back end" | "shell" | "not built";

export const COMMANDS: { readonly [K in CommandName]: Server } = {
  scan: "back end",
  cancel: "back end",
  restore: "back end",
  saved_scans: "back end",
  history: "back end",
  find_files: "back end",
  expand: "back end",
  file_detail: "back end",
  reveal_file: "back end",
  app_icons: "back end",
  fixed_drives: "back end",
  start_disk_scan: "back end",
  open_disk_settings: "back end",
  protected_folders_blocked: "back end",
  advise: "back end",
  review_photos: "back end",
  apple_review: "back end",
  music_library: "back end",
  music_action: "back end",
  select_contacts: "back end",
  save_contact: "back end",
  duplicates: "back end",
  duplicate_page: "back end",
  recheck_duplicate_group: "back end",
  compare_folders: "back end",
  cleanup_candidates: "back end",
  refresh_suggestion: "back end",
  track_suggestion: "back end",
  cleanup_history: "back end",
  manage_storage: "back end",
  category_groups: "back end",
  backup_review: "back end",
  trash_backup: "back end",
  photo_copies: "back end",
  organize_folder: "back end",
  organize_destination: "back end",
  organize_folders: "back end",
  organize_thumbnails: "back end",
  organize_detail: "back end",
  check_organization: "back end",
  check_app_update: "back end",
  download_app_update: "back end",
  install_app_update: "back end",
  crash_reporting_enabled: "back end",
  set_crash_reporting: "back end",
  send_bug_report: "back end",
  "plugin:window|start_dragging": "shell",
  "plugin:window|internal_toggle_maximize": "shell",
};
