import { ChevronDown, ChevronUp, GripVertical, Music } from "lucide-react";
import { useRef, useState } from "react";
import { error_text, invoke } from "../../bridge";
import type { MusicTrack } from "../../common/types";
import {
  load_keeper_order,
  move_criterion,
  music_keeper,
  music_set_heading,
  other_track_choice,
  store_keeper_order,
  track_rights_line,
  type KeeperCriterion,
  type MusicReviewResult,
  type MusicSet,
  type TrackEntry,
} from "./music_rules";

type Action = "reveal" | "finder" | "remove";

// Local storage may be unavailable altogether (a locked-down web view); the default order then applies.
function page_storage(): Storage | null {
  try {
    return localStorage;
  } catch {
    return null;
  }
}

export function Cover({ track }: { track: MusicTrack }) {
  return track.art ? (
    <img className="cover" alt="" src={`data:image/jpeg;base64,${track.art}`} />
  ) : (
    <span className="cover">
      <Music />
    </span>
  );
}

function PriorityEditor({
  order,
  change,
  note,
}: {
  order: KeeperCriterion[];
  change: (from: number, to: number) => void;
  note: boolean;
}) {
  const dragged = useRef<number | null>(null);
  return (
    <section className="priorityEditor">
      <h3>Keeper priorities</h3>
      <p>Drag or use the arrows. The first difference decides. You can override any suggestion.</p>
      <ol>
        {order.map((criterion, i) => (
          <li
            key={criterion}
            draggable
            onDragStart={(e) => {
              dragged.current = i;
              e.dataTransfer?.setData("text/plain", criterion);
            }}
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              if (dragged.current !== null) change(dragged.current, i);
              dragged.current = null;
            }}
          >
            <GripVertical />
            <span>
              {i + 1}. {criterion}
            </span>
            <button type="button" aria-label={`Raise ${criterion}`} disabled={i === 0} onClick={() => change(i, i - 1)}>
              <ChevronUp />
            </button>
            <button
              type="button"
              aria-label={`Lower ${criterion}`}
              disabled={i === order.length - 1}
              onClick={() => change(i, i + 1)}
            >
              <ChevronDown />
            </button>
          </li>
        ))}
      </ol>
      {note && <p className="priorityNote">Priority changes apply to this review only.</p>}
      <p>
        DRM-free copies first, including purchases. Protected purchases come before unknown licenses and
        subscriptions. Quality favors lossless, then higher bitrate. Play counts stay separate.
      </p>
    </section>
  );
}

interface SetProps {
  set: MusicSet;
  keeper: MusicTrack;
  suggested: MusicTrack;
  overridden: boolean;
  choose: (track: MusicTrack) => void;
  act: (action: Action, track: MusicTrack, keeper: MusicTrack | null) => void;
  busy: boolean;
  message: string;
}

function TrackRow({ entry, keeper, suggested, overridden, choose, act }: Omit<SetProps, "set" | "busy" | "message"> & { entry: TrackEntry }) {
  const { track } = entry;
  const chosen = track === keeper;
  const lists = entry.lists ?? [];
  const choice = chosen ? null : other_track_choice(track, keeper);
  return (
    <div className={chosen ? "trackRow chosen" : "trackRow"}>
      <Cover track={track} />
      <div className="trackFacts">
        <b>{entry.name}</b>
        <span>{entry.detail}</span>
        <small>{track_rights_line(entry)}</small>
        {lists.length > 0 && (
          <details>
            <summary>Playlist membership</summary>
            {lists.join(" \u00b7 ")}
          </details>
        )}
        {track.token && (
          <span className="trackLinks">
            <button type="button" className="quiet" onClick={() => act("reveal", track, null)}>
              Show in Music ↗
            </button>
            {track.local && (
              <button type="button" className="quiet" onClick={() => act("finder", track, null)}>
                Reveal in Finder ↗
              </button>
            )}
          </span>
        )}
      </div>
      <div className="trackChoice">
        {chosen && !overridden && <em>Suggested keeper</em>}
        {chosen && overridden && (
          <>
            <em>Your keeper</em>
            <button type="button" className="quiet" onClick={() => choose(suggested)}>
              Reset
            </button>
          </>
        )}
        {!chosen && (
          <>
            <button type="button" className="quiet" onClick={() => choose(track)}>
              Keep instead
            </button>
            {choice === "Remove from Music\u2026" ? (
              <button type="button" className="quiet" onClick={() => act("remove", track, keeper)}>
                Remove from Music…
              </button>
            ) : (
              <small>{choice}</small>
            )}
          </>
        )}
      </div>
    </div>
  );
}

function MusicSetView(props: SetProps) {
  const { set, keeper, busy, message } = props;
  const tracks = set.entries.map((e) => e.track);
  return (
    <section className="reviewSet musicSet" aria-busy={busy}>
      <h3>{music_set_heading(tracks, keeper)}</h3>
      {busy && <p role="status">Checking Music…</p>}
      {message && <p role="alert">{message}</p>}
      {set.entries.map((entry, i) => (
        <TrackRow key={i} entry={entry} {...props} />
      ))}
    </section>
  );
}

// Matching tracks with a suggested keeper per set. The keeper order is the user's and is stored;
// the overrides and action messages last as long as this review.
export function MusicReview({ results, limit, reload }: { results: MusicReviewResult; limit: number; reload: () => void }) {
  const [order, setOrder] = useState<KeeperCriterion[]>(() => {
    const storage = page_storage();
    return storage ? load_keeper_order(storage) : load_keeper_order({ getItem: () => null });
  });
  const [unsaved, setUnsaved] = useState(false);
  const [overrides, setOverrides] = useState<Map<number, MusicTrack>>(new Map());
  const [replace, setReplace] = useState(true);
  const [messages, setMessages] = useState<Map<number, string>>(new Map());
  const [running, setRunning] = useState<number | null>(null);
  const busy = useRef(false);

  const change_order = (from: number, to: number) => {
    const next = move_criterion(order, from, to);
    setOrder(next);
    const storage = page_storage();
    setUnsaved(!(storage && store_keeper_order(storage, next)));
  };
  const choose = (index: number, track: MusicTrack) => setOverrides((o) => new Map(o).set(index, track));
  const note = (index: number, text: string) =>
    setMessages((m) => {
      const next = new Map(m);
      if (text) next.set(index, text);
      else next.delete(index);
      return next;
    });
  const act = async (index: number, action: Action, track: MusicTrack, keeper: MusicTrack | null) => {
    if (busy.current || !track.token) return;
    busy.current = true;
    setRunning(index);
    note(index, "");
    try {
      const changed = await invoke("music_action", { action, token: track.token, keeper: keeper?.token ?? null, replace });
      if (changed) reload();
    } catch (e) {
      note(index, error_text(e));
    } finally {
      busy.current = false;
      setRunning(null);
    }
  };
  const tokens = results.sets[0]?.entries[0]?.track.token !== undefined;
  return (
    <div className="musicReview">
      <PriorityEditor order={order} change={change_order} note={unsaved} />
      {tokens && (
        <div className="replaceOption">
          <label>
            <input type="checkbox" checked={replace} onChange={(e) => setReplace(e.currentTarget.checked)} /> Replace
            removed songs in regular playlists
          </label>
          <p>
            {replace
              ? "Adds the keeper once where missing, at the end. Positions and repeated entries may change."
              : "The removed song will also leave its playlists."}{" "}
            Changes can sync to other devices. Each removal needs confirmation.
          </p>
        </div>
      )}
      {results.sets.slice(0, limit).map((set, index) => {
        const override = overrides.get(index);
        const suggested = music_keeper(set.entries.map((e) => e.track), order);
        const keeper = override ?? suggested;
        return (
          <MusicSetView
            key={index}
            set={set}
            keeper={keeper}
            suggested={suggested}
            overridden={override !== undefined}
            choose={(track) => choose(index, track)}
            act={(action, track, k) => void act(index, action, track, k)}
            busy={running === index}
            message={messages.get(index) ?? ""}
          />
        );
      })}
    </div>
  );
}
