import { FileUp } from "lucide-react";
import { useRef, useState } from "react";
import { error_text, in_desktop_shell, invoke, is_mac } from "../../bridge";
import { ContactMergeDialog } from "./ContactMergeDialog";
import { parse_export, type ContactReviewResult } from "./contacts_rules";
import { Cover, MusicReview } from "./MusicReview";
import { initial_music_view, music_sets, type MusicReviewResult, type MusicView } from "./music_rules";

export const LIMIT_STEP = 30;

type Result = { contacts: true; review: ContactReviewResult } | { contacts: false; review: MusicReviewResult };

function ContactSets({ review, limit }: { review: ContactReviewResult; limit: number }) {
  return (
    <>
      <p>{review.sets.length.toLocaleString()} possible duplicate groups</p>
      {review.sets.slice(0, limit).map((set, i) => (
        <section className="reviewSet" key={i}>
          <h3>{set.reason}</h3>
          {set.entries.map((entry) => (
            <div className="reviewEntry" key={entry.reference}>
              <b>{entry.name}</b>
              <span>{entry.detail}</span>
              <small>{entry.reference}</small>
            </div>
          ))}
          <ContactMergeDialog rows={set.entries} />
        </section>
      ))}
    </>
  );
}

function PlaylistRepeats({ review, limit }: { review: MusicReviewResult; limit: number }) {
  return (
    <>
      <p>These tracks appear more than once in the same playlist. Positions follow the library order.</p>
      {review.repeats.slice(0, limit).map((repeat, i) => (
        <section className="reviewSet" key={i}>
          <h3>{repeat.playlist}</h3>
          <div className="trackRow">
            <Cover track={repeat.song.track} />
            <div className="trackFacts">
              <b>{repeat.song.name}</b>
              <span>{repeat.song.detail}</span>
              <small>Positions {repeat.positions.join(", ")}</small>
            </div>
            <strong>{repeat.positions.length.toLocaleString()} times</strong>
          </div>
        </section>
      ))}
    </>
  );
}

function MusicResult({
  review,
  view,
  limit,
  show,
  reload,
}: {
  review: MusicReviewResult;
  view: MusicView;
  limit: number;
  show: (view: MusicView) => void;
  reload: () => void;
}) {
  return (
    <>
      <div className="reviewViews" role="group" aria-label="Music review">
        <button type="button" aria-pressed={view === "matches"} onClick={() => show("matches")}>
          Possible matches · {review.sets.length.toLocaleString()}
        </button>
        <button type="button" aria-pressed={view === "repeats"} onClick={() => show("repeats")}>
          Playlist repeats · {review.repeats.length.toLocaleString()}
        </button>
      </div>
      {view === "repeats" ? (
        <PlaylistRepeats review={review} limit={limit} />
      ) : review.sets.length === 0 ? (
        <p>No matching title and artist pairs found.</p>
      ) : (
        <MusicReview results={review} limit={limit} reload={reload} />
      )}
    </>
  );
}

function intro(contacts: boolean, mac: boolean): [string, string] {
  if (contacts)
    return [
      "Export contacts as a vCard (.vcf). Cards with a shared email or phone number may belong to different people.",
      "Only the selected export is read. Review stays local. Imported files stay unchanged.",
    ];
  const second = "Matches use title and artist. Live recordings, remasters and different albums can share both. Review stays local. ";
  if (mac)
    return [
      "Read song details and check playlists on this Mac. No disk scan or export is needed.",
      second + "Only confirmed removals change Music.",
    ];
  return [
    "Choose File \u2192 Library \u2192 Export Library in Music on Mac or iTunes, then select the XML here. You can also compare downloaded audio below.",
    second + "Imported files stay unchanged.",
  ];
}

// Reads a chosen export in the page: a vCard export (contacts) or a music library export. The
// result stays while the Duplicates page does; a newer read replaces an older one still running.
export function FileReviewPanel({ contacts }: { contacts: boolean }) {
  const mac = !contacts && in_desktop_shell() && is_mac();
  const [result, setResult] = useState<Result | null>(null);
  const [limit, setLimit] = useState(LIMIT_STEP);
  const [view, setView] = useState<MusicView>("matches");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const reads = useRef(0);

  const read = async (load: () => Promise<Result>) => {
    const id = ++reads.current;
    setBusy(true);
    setError("");
    setResult(null);
    setLimit(LIMIT_STEP);
    try {
      const next = await load();
      if (id !== reads.current) return;
      setResult(next);
      setView(next.contacts ? "matches" : initial_music_view(next.review));
    } catch (e) {
      if (id === reads.current) setError(error_text(e));
    } finally {
      if (id === reads.current) setBusy(false);
    }
  };
  const read_file = (file: File) =>
    read(async () => {
      const text = await file.text();
      return contacts ? { contacts: true, review: parse_export(text, true) } : { contacts: false, review: parse_export(text, false) };
    });
  const read_library = () => read(async () => ({ contacts: false, review: music_sets(await invoke("music_library")) }));
  const chosen = () => {
    const file = input.current?.files?.[0];
    if (input.current) input.current.value = "";
    if (file) void read_file(file);
  };
  const show = (next: MusicView) => {
    setView(next);
    setLimit(LIMIT_STEP);
  };
  const shown = !result ? 0 : result.contacts ? result.review.sets.length : view === "repeats" ? result.review.repeats.length : result.review.sets.length;
  const [text, second] = intro(contacts, mac);
  return (
    <section className="panel pad libraryReview" aria-busy={busy}>
      <h2>{contacts ? "Compare contacts" : "Review your music library"}</h2>
      <p>{text}</p>
      <p>{second}</p>
      <div className="reviewActions">
        {mac && (
          <button type="button" className="primary" disabled={busy} onClick={() => void read_library()}>
            {busy ? "Reading…" : "Review Mac music library"}
          </button>
        )}
        <button type="button" className={mac ? undefined : "primary"} onClick={() => input.current?.click()}>
          <FileUp /> {contacts ? "Choose vCard" : "Choose library XML"}
        </button>
        <input
          ref={input}
          className="fileInput"
          type="file"
          tabIndex={-1}
          aria-hidden="true"
          accept={contacts ? ".vcf" : ".xml"}
          onChange={chosen}
        />
      </div>
      {mac && (
        <details>
          <summary>Use an exported library instead</summary>
          In Music, choose File → Library → Export Library. Choose the resulting XML file here.
        </details>
      )}
      {error && (
        <p className="reviewError" role="alert">
          {error}
        </p>
      )}
      {result && (
        <div className="reviewResult">
          <p>
            <b>
              {result.review.count.toLocaleString()} {result.contacts ? "cards" : "tracks"} reviewed
            </b>
          </p>
          {result.contacts ? (
            <ContactSets review={result.review} limit={limit} />
          ) : (
            <MusicResult review={result.review} view={view} limit={limit} show={show} reload={read_library} />
          )}
          <div className="reviewActions">
            {shown > limit && (
              <button type="button" onClick={() => setLimit((l) => l + LIMIT_STEP)}>
                Show more
              </button>
            )}
            <button type="button" className="quiet" onClick={() => setResult(null)}>
              Clear review
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
