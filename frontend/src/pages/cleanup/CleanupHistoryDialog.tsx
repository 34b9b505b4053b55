import { RotateCcwClock, X } from "lucide-react";
import { useRef, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { format_size } from "../../common/shared_rules";
import type { CleanupEvent } from "../../common/types";
import { event_change, history_total } from "./cleanup_rules";

const STEP = 30;

function stamp_text(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

// The recorded reductions of watched suggestions, read afresh at each opening.
export function CleanupHistoryDialog() {
  const dialog = useRef<HTMLDialogElement>(null);
  const opening = useRef(0);
  const [events, setEvents] = useState<CleanupEvent[] | null>(null);
  const [error, setError] = useState("");
  const [limit, setLimit] = useState(STEP);

  const open = () => {
    const id = ++opening.current;
    setEvents(null);
    setError("");
    setLimit(STEP);
    dialog.current?.showModal();
    invoke("cleanup_history").then(
      (answer) => id === opening.current && setEvents(answer),
      (e) => id === opening.current && setError(error_text(e)),
    );
  };

  return (
    <>
      <button type="button" className="quiet" onClick={open}>
        <RotateCcwClock /> Cleanup history
      </button>
      <dialog className="planSettings cleanupHistory" ref={dialog} aria-label="Cleanup history">
        <div className="dialogHead">
          <h2>Cleanup history</h2>
          <button type="button" aria-label="Close cleanup history" onClick={() => dialog.current?.close()}>
            <X />
          </button>
        </div>
        {error ? (
          <p role="alert">{error}</p>
        ) : events === null ? (
          <p>Loading local history…</p>
        ) : (
          <>
            <p className="historyTotal">{history_total(events)}</p>
            <p>
              Refresh an item after cleanup to record changes. Moving files, shared blocks and Trash can make the actual
              space freed smaller. Backups moved to Trash here count as zero.
            </p>
            {events.length === 0 && <p className="empty">No changes recorded yet.</p>}
            {events.slice(0, limit).map((e, i) => (
              <div className="line" key={i}>
                <div>
                  <b>{e.name}</b>
                  <small>
                    {e.kind} · {stamp_text(e.stamp)}
                  </small>
                  <small>{event_change(e)}</small>
                </div>
                <strong>{format_size(e.saved)}</strong>
              </div>
            ))}
            {events.length > limit && (
              <button type="button" className="quiet" onClick={() => setLimit(limit + STEP)}>
                Show more
              </button>
            )}
          </>
        )}
      </dialog>
    </>
  );
}
