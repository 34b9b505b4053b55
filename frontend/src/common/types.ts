// Records that cross the bridge, as the page reads them.

export interface ScanItem {
  path: string;
  size: number;
  summary?: boolean;
  cat: string;
}

export interface InsightGroup {
  kind: string;
  path: string;
  bytes: number;
  files: number;
}

export interface BackupAllocation {
  private: number;
  with_newer: number;
  newest: boolean;
}

export interface BackupInfo {
  family?: number | null;
  inferred?: boolean;
  ticket?: string | null;
  allocation?: BackupAllocation | null;
  sharing?: string | null;
  device?: string | null;
  model?: string | null;
  version?: string | null;
  date?: string | null;
  encrypted?: boolean | null;
  finished?: boolean | null;
  newer?: string | null;
  reason?: string | null;
}

export interface SourceGroup {
  path: string;
  kind: string;
  bytes: number;
  count: number;
  direct: boolean;
  backup: BackupInfo | null;
}

// An entry of the ignored suggestions: device backups are ignored as kind "Older backup".
export interface IgnoredEntry {
  path: string;
  kind: string;
}

// Answers of photo_copies.
export interface CompressionPreview {
  name: string;
  before: string;
  after: string;
  original: number;
  encoded: number;
  total: number;
}

export interface CompressionEstimate {
  bytes: number;
  compressed: number;
  original: number;
  checked: number;
  total: number;
}

export interface CompressionResult {
  smaller: number;
  skipped: number;
  destination: string;
}

export interface ScanResult {
  root: string;
  items: ScanItem[];
  count?: number;
  skipped?: number;
  errors?: number;
  allocated?: boolean;
  cached?: boolean;
  stamp?: number;
  saved?: boolean;
  history_failed?: boolean;
  sources?: InsightGroup[];
  capacity?: [number, number] | null;
}

export interface SavedScan {
  root: string;
  stamp: number;
  count: number;
}

export interface FilePage {
  items: ScanItem[];
  next: number | null;
}

export interface FileDetail {
  logical: number;
  allocated: number | null;
  exclusive: number | null;
  created: number | null;
  modified: number | null;
  readonly: boolean;
  text: string | null;
  image: string | null;
}

export interface ComparisonProgress {
  phase: string;
  files: number;
  total: number;
  bytes: number;
  groups: number;
  skipped: number;
  percent: number;
}

// One row of the storage map and its legend.
export interface MapRow {
  label: string;
  bytes: number;
  files: ScanItem[];
  color: string;
  leaf: boolean;
  group?: SourceGroup;
  children?: MapRow[];
}

export interface FilePreview {
  item: ScanItem;
  peers: ScanItem[];
}

// One group's files on one page of a duplicate comparison.
export interface PageGroup {
  number: number;
  offset: number;
  count: number;
  files: ScanItem[];
}

export interface DuplicatePage {
  session: number;
  page: number;
  pages: number;
  total: number;
  skipped: number;
  aliases: number;
  groups: PageGroup[];
}

export interface FolderMatch {
  paths: string[];
  files: number;
  bytes: number;
}

// One suggestion of the cleanup plan: a folder, or a single file with its scan item.
export interface CleanupCandidate {
  path: string;
  cat: string;
  kind: string;
  size: number;
  files: number;
  item: ScanItem | null;
  modified: number | null;
  used: number | null;
  exclusive: number | null;
  steam: number | null;
}

export interface CleanupBatch {
  hasPhotos: boolean;
  items: CleanupCandidate[];
  warning: string | null;
}

export interface SuggestionRefresh {
  item: CleanupCandidate | null;
  saved: number;
}

// One recorded reduction of a watched suggestion.
export interface CleanupEvent {
  stamp: number;
  name: string;
  kind: string;
  before: number;
  after: number;
  saved: number;
  action: string;
}

// The dates of one organize preview item, in Unix seconds; null when unknown or before 1970.
export interface ItemDates {
  modified: number | null;
  accessed: number | null;
  logical: number;
}

// The loose files of one chosen folder, largest first, with their dates in the same order.
export interface OrganizePreview {
  session: number;
  dates: ItemDates[];
  root: string;
  items: ScanItem[];
  skipped: number;
}

export type FolderState = "existing" | "new" | "blocked";

// One row of a sorting plan as the back end checks it.
export interface Proposal {
  index: number;
  folder: string;
  name: string;
}

export interface ProposalIssue {
  index: number;
  reason: string;
}

// A music library as read from an export, or as a Mac back end answers it.
export interface MusicTrack {
  id: number;
  name: string;
  artist: string;
  album: string;
  duration: number;
  kind: string;
  purchased: boolean;
  drm: boolean;
  bitrate: number;
  plays: number | null;
  local?: boolean;
  token?: string;
  art?: string;
}

export interface Playlist {
  name: string;
  items: number[];
}

export interface MusicLibrary {
  tracks: MusicTrack[];
  playlists: Playlist[];
}

// The argument that carries a channel to the back end.
export interface Channel {
  channel: number;
}

// Answers of history: one scan's totals, and an entry with the previous scan of its location.
export interface HistoryTotals {
  stamp: number;
  bytes: number;
  files: number;
  errors: number | null;
  categories: Record<string, number> | null;
}

export interface HistoryEntry {
  id: number;
  root: string;
  current: HistoryTotals;
  previous: HistoryTotals | null;
}

// Answer of check_app_update.
export interface UpdateInfo {
  version: string;
  notes: string | null;
  date: string | null;
}

// Arguments of send_bug_report: a type rather than an interface, so it passes as named arguments.
export type BugReportArgs = {
  message: string;
  diagnostics: { email: string };
  screenshot: string | null;
};
