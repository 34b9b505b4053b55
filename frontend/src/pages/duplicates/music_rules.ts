// Music library review: the reader of a library export, the sets of matching tracks and playlist
// repeats, the suggested keeper of a set and the keeper order the user arranges. Every text these
// rules answer is plain text for the views to show as text.
import type { MusicLibrary, MusicTrack, Playlist } from "../../common/types";
import { parse_xml, text_content, type XmlElement } from "./xml_tree";

export type { MusicLibrary, MusicTrack, Playlist };

export interface TrackEntry {
  name: string;
  detail: string;
  reference: string;
  track: MusicTrack;
  lists?: string[];
}

export interface MusicSet {
  reason: "Same title and artist";
  entries: TrackEntry[];
}

export interface PlaylistRepeat {
  playlist: string;
  song: TrackEntry;
  positions: number[];
}

export interface MusicReviewResult {
  count: number;
  sets: MusicSet[];
  repeats: PlaylistRepeat[];
}

export const ENTITY_REFUSED = "Choose an unmodified Music or iTunes XML export.";
export const NO_TRACK_LIST =
  "No track list found. Choose File \u2192 Library \u2192 Export Library in Music on Mac or iTunes.";

// Trimmed, NFC, white-space runs made one space, lower-cased: the form in which titles, artists
// and contact values are compared.
export function normalise_text(text: string): string {
  return text.trim().normalize("NFC").replace(/\s+/g, " ").toLowerCase();
}

type Dict = Map<string, XmlElement>;

// The first value given for each key of a "dict" element, its children read as (key, value) pairs.
function dict_of(element: XmlElement | undefined): Dict | null {
  if (!element || element.name !== "dict") return null;
  const map: Dict = new Map();
  const c = element.children;
  for (let i = 0; i + 1 < c.length; i += 2) {
    if (c[i].name !== "key") continue;
    const key = text_content(c[i]);
    if (!map.has(key)) map.set(key, c[i + 1]);
  }
  return map;
}

function text_at(dict: Dict, key: string): string {
  const value = dict.get(key);
  return value ? text_content(value).trim() : "";
}

// Number() reads an empty text as 0; an absent or blank value is not a number here.
function number_at(dict: Dict, key: string): number {
  const text = text_at(dict, key);
  return text === "" ? Number.NaN : Number(text);
}

function is_true(dict: Dict, key: string): boolean {
  return dict.get(key)?.name === "true";
}

function read_track(id_text: string, dict: Dict): MusicTrack | null {
  const id = id_text.trim() === "" ? Number.NaN : Number(id_text);
  if (!Number.isSafeInteger(id)) return null;
  const duration = number_at(dict, "Total Time");
  const bitrate = number_at(dict, "Bit Rate");
  const plays = number_at(dict, "Play Count");
  return {
    id,
    name: text_at(dict, "Name"),
    artist: text_at(dict, "Artist"),
    album: text_at(dict, "Album"),
    kind: text_at(dict, "Kind"),
    duration: Number.isFinite(duration) ? duration : 0,
    bitrate: Number.isFinite(bitrate) ? bitrate : 0,
    purchased: is_true(dict, "Purchased"),
    drm: is_true(dict, "Protected"),
    plays: Number.isFinite(plays) ? plays : null,
  };
}

function read_tracks(tracks: XmlElement): MusicTrack[] {
  const out: MusicTrack[] = [];
  const c = tracks.children;
  for (let i = 0; i + 1 < c.length; i += 2) {
    const dict = dict_of(c[i + 1]);
    const track = dict && read_track(text_content(c[i]), dict);
    if (track) out.push(track);
  }
  return out;
}

function read_playlist(element: XmlElement): Playlist | null {
  const dict = dict_of(element);
  if (!dict || is_true(dict, "Master") || dict.has("Smart Info") || dict.has("Distinguished Kind")) return null;
  const items = dict.get("Playlist Items");
  if (items?.name !== "array") return null;
  return {
    name: text_at(dict, "Name") || "Untitled playlist",
    items: items.children.map((item) => {
      const entry = dict_of(item);
      return entry ? number_at(entry, "Track ID") : Number.NaN;
    }),
  };
}

// The text without its first document type declaration ("<!DOCTYPE" up to the next ">", any
// case). Two forward searches: a pattern that looks for the ">" again from every "<!DOCTYPE" costs
// the square of the length on a text of many of them without one.
function without_doctype(text: string): string {
  const start = text.search(/<!DOCTYPE/i);
  if (start < 0) return text;
  const end = text.indexOf(">", start + "<!DOCTYPE".length);
  return end < 0 ? text : text.slice(0, start) + text.slice(end + 1);
}

// The tracks and regular playlists of a library export; throws an Error with the text to show.
export function read_library_export(text: string): MusicLibrary {
  if (/<!ENTITY/i.test(text)) throw new Error(ENTITY_REFUSED);
  const root = parse_xml(without_doctype(text));
  const top = root?.name === "plist" ? dict_of(root.children[0]) : null;
  const tracks = top?.get("Tracks");
  if (!top || tracks?.name !== "dict") throw new Error(NO_TRACK_LIST);
  const lists = top.get("Playlists");
  const playlists = lists?.name === "array" ? lists.children.map(read_playlist) : [];
  return { tracks: read_tracks(tracks), playlists: playlists.filter((p): p is Playlist => p !== null) };
}

export function parse_music_export(text: string): MusicReviewResult {
  return music_sets(read_library_export(text));
}

// Minutes are not wrapped at 60: a 75-minute track reads 75:00.
export function format_duration(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export function track_entry(track: MusicTrack, lists?: string[]): TrackEntry {
  const detail = [
    track.artist,
    track.album,
    track.duration > 0 ? format_duration(track.duration) : "",
    track.kind,
    track.bitrate > 0 ? `${track.bitrate} kbps` : "",
    track.plays !== null && track.plays >= 0 ? `${track.plays} plays` : "",
  ];
  const entry: TrackEntry = {
    name: track.name || "Untitled",
    detail: detail.filter((part) => part !== "").join(" \u00b7 "),
    reference: `Track ${track.id}`,
    track,
  };
  if (lists) entry.lists = lists;
  return entry;
}

function group_tracks(tracks: Iterable<MusicTrack>): MusicTrack[][] {
  const groups = new Map<string, MusicTrack[]>();
  for (const track of tracks) {
    const name = normalise_text(track.name);
    const artist = normalise_text(track.artist);
    if (name === "" || artist === "") continue;
    const key = `${name.length}:${name}${artist}`;
    const group = groups.get(key);
    if (group) group.push(track);
    else groups.set(key, [track]);
  }
  return [...groups.values()];
}

function playlist_membership(playlists: Playlist[], known: Map<number, MusicTrack>): Map<number, string[]> {
  const lists = new Map<number, string[]>();
  for (const playlist of playlists)
    for (const id of new Set(playlist.items)) {
      if (!known.has(id)) continue;
      const names = lists.get(id);
      if (names) names.push(playlist.name);
      else lists.set(id, [playlist.name]);
    }
  return lists;
}

function playlist_repeats(playlist: Playlist, known: Map<number, MusicTrack>): PlaylistRepeat[] {
  const positions = new Map<number, number[]>();
  playlist.items.forEach((id, index) => {
    if (!known.has(id)) return;
    const seen = positions.get(id);
    if (seen) seen.push(index + 1);
    else positions.set(id, [index + 1]);
  });
  return [...positions]
    .filter(([, at]) => at.length > 1)
    .map(([id, at]) => ({ playlist: playlist.name, song: track_entry(known.get(id)!), positions: at }));
}

// Tracks with the same title and artist, and tracks repeated within one playlist.
export function music_sets(library: MusicLibrary): MusicReviewResult {
  const known = new Map<number, MusicTrack>();
  for (const track of library.tracks) known.set(track.id, track);
  const lists = playlist_membership(library.playlists, known);
  const sets: MusicSet[] = group_tracks(known.values())
    .filter((group) => group.length > 1)
    .map((group) => ({
      reason: "Same title and artist",
      entries: group.map((track) => track_entry(track, lists.get(track.id) ?? [])),
    }));
  const repeats = library.playlists.flatMap((playlist) => playlist_repeats(playlist, known));
  return { count: known.size, sets, repeats };
}

export type RightsClass =
  | "Subscription"
  | "Protected purchase"
  | "Protected"
  | "DRM-free purchase"
  | "DRM-free file"
  | "License unknown";

export function rights_class(track: MusicTrack): RightsClass {
  const kind = track.kind.toLowerCase();
  const has = (...words: string[]) => words.some((word) => kind.includes(word));
  if (has("apple music", "subscription")) return "Subscription";
  if (track.drm || has("protected"))
    return track.purchased || has("protected aac", "purchased") ? "Protected purchase" : "Protected";
  if (track.purchased || has("purchased")) return "DRM-free purchase";
  if ((track.drm === false && track.local === true) || has("mpeg audio", "mp3", "lossless", "aiff", "wav file"))
    return "DRM-free file";
  return "License unknown";
}

export const KEEPER_CRITERIA = ["License", "Quality", "Play count"] as const;
export type KeeperCriterion = (typeof KEEPER_CRITERIA)[number];
export const KEEPER_ORDER_KEY = "music.keeperOrder";

const LICENSE_VALUE: Record<RightsClass, number> = {
  "DRM-free purchase": 4,
  "DRM-free file": 4,
  "Protected purchase": 3,
  Subscription: 1,
  Protected: 2,
  "License unknown": 2,
};

// Higher is better.
export function criterion_value(track: MusicTrack, criterion: KeeperCriterion): number {
  if (criterion === "License") return LICENSE_VALUE[rights_class(track)];
  if (criterion === "Quality")
    return (/lossless|flac|aiff|wave? audio|wav file/i.test(track.kind) ? 100_000 : 0) + (track.bitrate || 0);
  return track.plays ?? 0;
}

export function music_keeper(tracks: readonly MusicTrack[], order: readonly KeeperCriterion[]): MusicTrack {
  const sorted = [...tracks].sort((a, b) => {
    for (const criterion of order) {
      const difference = criterion_value(b, criterion) - criterion_value(a, criterion);
      if (difference !== 0) return difference;
    }
    if ((a.local === true) !== (b.local === true)) return a.local === true ? -1 : 1;
    return a.id - b.id;
  });
  return sorted[0];
}

export function same_recording(a: MusicTrack, b: MusicTrack): boolean {
  return a.duration > 0 && b.duration > 0 && Math.abs(a.duration - b.duration) <= 2000;
}

// The keeper itself is compared too, so a keeper without a duration asks for a check.
export function music_set_heading(tracks: readonly MusicTrack[], keeper: MusicTrack): string {
  const differs = tracks.some((track) => track.album !== keeper.album || !same_recording(track, keeper));
  if (differs) return "Check versions \u00b7 Album or duration differs";
  return "Same title and artist \u00b7 Confirm the recording";
}

export type OtherTrackChoice = "Remove from Music\u2026" | "Review for removal" | "Check duration \u00b7 keep both";

// What a track that is not the keeper offers besides "Keep instead".
export function other_track_choice(track: MusicTrack, keeper: MusicTrack): OtherTrackChoice {
  if (!same_recording(track, keeper)) return "Check duration \u00b7 keep both";
  return track.token ? "Remove from Music\u2026" : "Review for removal";
}

// The line under a track's detail: its rights class, reference and playlist count.
export function track_rights_line(entry: TrackEntry): string {
  const n = entry.lists?.length ?? 0;
  const line = `${rights_class(entry.track)} \u00b7 ${entry.reference}`;
  return n > 0 ? `${line} \u00b7 ${n} playlists` : line;
}

export type MusicView = "matches" | "repeats";

export function initial_music_view(result: MusicReviewResult): MusicView {
  return result.sets.length === 0 && result.repeats.length > 0 ? "repeats" : "matches";
}

export function keeper_order(stored: string | null): KeeperCriterion[] {
  try {
    const value: unknown = stored === null ? null : JSON.parse(stored);
    const names = KEEPER_CRITERIA as readonly unknown[];
    if (Array.isArray(value) && value.length === 3 && names.every((name) => value.includes(name)))
      return value as KeeperCriterion[];
  } catch {
    // An unreadable stored order falls back to the default.
  }
  return [...KEEPER_CRITERIA];
}

export function load_keeper_order(storage: Pick<Storage, "getItem">): KeeperCriterion[] {
  try {
    return keeper_order(storage.getItem(KEEPER_ORDER_KEY));
  } catch {
    return [...KEEPER_CRITERIA];
  }
}

// False when the web view refuses to store it; the order then applies to this review only.
export function store_keeper_order(storage: Pick<Storage, "setItem">, order: readonly KeeperCriterion[]): boolean {
  try {
    storage.setItem(KEEPER_ORDER_KEY, JSON.stringify(order));
    return true;
  } catch {
    return false;
  }
}

// The criterion at `from` moves to position `to` (a drop onto another row, or one step up or down).
export function move_criterion(order: readonly KeeperCriterion[], from: number, to: number): KeeperCriterion[] {
  const next = [...order];
  if (from < 0 || from >= next.length || to < 0 || to >= next.length) return next;
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
