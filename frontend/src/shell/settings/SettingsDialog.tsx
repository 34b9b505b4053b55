import { Settings, X } from "lucide-react";
import { useRef, useState } from "react";
import { in_desktop_shell } from "../../bridge";
import type { CleanupPlan } from "../../common/cleanup_plan";
import { SAVE_FAILED_TEXT } from "../../common/ignored_suggestions";
import { UpdatesSection } from "./UpdatesSection";

// Always rendered by the shell (closed), so the update section and its timers live with it. The
// ignored suggestions are the plan's own list: a restore shows at once wherever the plan shows.
export function SettingsDialog({ plan }: { plan: Pick<CleanupPlan, "ignored" | "restore"> }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [refused, setRefused] = useState(false);
  const open = () => {
    setRefused(false);
    dialog.current?.showModal();
  };
  return (
    <>
      <button type="button" onClick={open}>
        <Settings /> Settings
      </button>
      <dialog className="planSettings settings" ref={dialog} aria-label="Settings">
        <div className="actionLine">
          <h2>Settings</h2>
          <button type="button" aria-label="Close settings" onClick={() => dialog.current?.close()}>
            <X />
          </button>
        </div>
        {in_desktop_shell() && <UpdatesSection />}
        <h3>Ignored suggestions</h3>
        <p className="note">
          Ignored items stay hidden across scans on this device. Restoring a suggestion makes it eligible for future plans.
        </p>
        {refused && <p className="warn">{SAVE_FAILED_TEXT}</p>}
        {plan.ignored.length === 0 && <p className="note">No ignored suggestions.</p>}
        {plan.ignored.map((entry) => (
          <div className="actionLine ignored" key={`${entry.kind}\u0000${entry.path}`}>
            <span>
              {entry.kind}
              <small>{entry.path}</small>
            </span>
            <button type="button" className="quiet" onClick={() => setRefused(!plan.restore(entry))}>
              Restore
            </button>
          </div>
        ))}
      </dialog>
    </>
  );
}
