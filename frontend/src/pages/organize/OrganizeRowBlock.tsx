import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { invoke, is_mac, is_windows } from "../../bridge";
import { BADGE_ICONS } from "../../common/FileLabel";
import { file_badge } from "../../common/shared_rules";
import type { FolderState, OrganizePreview } from "../../common/types";
import {
  FOLDER_STATE_DELAY_MS,
  THUMBNAIL_DELAY_MS,
  block_folders,
  relative_time,
  type OrganizeRow,
} from "./organize_rules";

// Blocks this far above or below the viewport draw their rows, so scrolling finds them drawn.
const DRAW_MARGIN = "750px 0px";
const UNDRAWN_ROW_HEIGHT = 72;

export function RelativeTime({ stamp }: { stamp: number | null }) {
  const title = stamp === null ? "Unavailable" : new Date(stamp * 1000).toLocaleString();
  return (
    <time title={title} dateTime={stamp === null ? undefined : new Date(stamp * 1000).toISOString()}>
      {relative_time(stamp)}
    </time>
  );
}

export function OrganizeThumbnail({ preview, row, src }: { preview: OrganizePreview; row: OrganizeRow; src: string | null }) {
  if (src) return <img className="draftThumb" alt="" src={`data:image/png;base64,${src}`} />;
  const { kind, icon, tint } = file_badge(preview.items[row.index]);
  const Icon = BADGE_ICONS[icon];
  return (
    <span className="draftThumb" title={kind} style={{ background: `${tint}12` }}>
      <Icon color={tint} />
    </span>
  );
}

export interface RowBlockProps {
  rows: OrganizeRow[];
  session: number;
  external: string | null;
  pinned: boolean;
  revision: number;
  render: (row: OrganizeRow, position: number, thumbnail: string | null, state: FolderState | null) => ReactNode;
}

interface StoredStates {
  key: string;
  states: Record<string, FolderState>;
}

// Inside the drawing area; without an observer (outside a web view) every block counts as inside.
function use_visible(box: React.RefObject<HTMLDivElement | null>, drawn: boolean, remember: (height: number) => void) {
  const [visible, setVisible] = useState(() => typeof IntersectionObserver === "undefined");
  const drawnRef = useRef(drawn);
  drawnRef.current = drawn;
  useEffect(() => {
    const element = box.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        const inside = entries[entries.length - 1].isIntersecting;
        if (!inside && drawnRef.current) remember(element.getBoundingClientRect().height);
        setVisible(inside);
      },
      { rootMargin: DRAW_MARGIN },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [box, remember]);
  return visible;
}

function use_thumbnails(active: boolean, session: number, indices: number[]) {
  const [thumbnails, setThumbnails] = useState<Record<string, string>>({});
  const key = indices.join(",");
  useEffect(() => {
    if (!active) {
      setThumbnails({});
      return;
    }
    if (!is_windows() && !is_mac()) return;
    let live = true;
    const timer = setTimeout(() => {
      invoke("organize_thumbnails", { session, indices }).then(
        (answer) => live && setThumbnails(answer ?? {}),
        () => {},
      );
    }, THUMBNAIL_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [active, session, key]); // indices are compared by their text
  return thumbnails;
}

function use_folder_states(active: boolean, session: number, external: string | null, folders: string[], revision: number) {
  const [stored, setStored] = useState<StoredStates | null>(null);
  const key = JSON.stringify([session, external, folders, revision]);
  useEffect(() => {
    if (!active) return;
    let live = true;
    const timer = setTimeout(() => {
      invoke("organize_folders", { session, external, folders }).then(
        (states) => live && setStored({ key, states: states ?? {} }),
        () => live && setStored({ key, states: {} }),
      );
    }, FOLDER_STATE_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [active, key]); // the key holds every input of the request
  return (folder: string): FolderState | null =>
    stored && stored.key === key && Object.hasOwn(stored.states, folder) ? stored.states[folder] : null;
}

// Up to 25 rows, drawn only while near the viewport, focused or pinned; while drawn it asks for
// their thumbnails and the states of their folders.
export function OrganizeRowBlock({ rows, session, external, pinned, revision, render }: RowBlockProps) {
  const box = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  const [focused, setFocused] = useState(false);
  const [drawn, setDrawn] = useState(false);
  const visible = use_visible(box, drawn, setHeight);
  const active = visible || focused || pinned;
  useLayoutEffect(() => setDrawn(active), [active]);

  const thumbnails = use_thumbnails(
    active,
    session,
    rows.map((row) => row.index),
  );
  const state_of = use_folder_states(active, session, external, block_folders(rows), revision);

  return (
    <div
      ref={box}
      className="draftBlock"
      style={active ? undefined : { height: height ?? rows.length * UNDRAWN_ROW_HEIGHT }}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) setFocused(false);
      }}
    >
      {active &&
        rows.map((row, position) => (
          <Fragment key={row.index}>
            {render(row, position, thumbnails[String(row.index)] ?? null, row.edit.included ? state_of(row.edit.folder) : null)}
          </Fragment>
        ))}
    </div>
  );
}
