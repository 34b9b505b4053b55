import { Settings, X } from "lucide-react";
import { useRef } from "react";
import { in_desktop_shell } from "../../bridge";
import type { IgnoredEntry } from "../../common/types";
import { UpdatesSection } from "./UpdatesSection";

export interface IgnoredPlan {
  ignored: IgnoredEntry[];
  restore: (entry: IgnoredEntry) => void;
  // The plan's one status line; empty when nothing is to be said.
  notice?: string;
}

// Always rendered by the shell (closed), so the update section and its timers live with it.
export function SettingsDialog({ plan, open_changed }: { plan: IgnoredPlan; open_changed?: (open: boolean) => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const open = () => {
    open_changed?.(true);
    dialog.current?.showModal();
  };
  return (
    <>
      <button type="button" onClick={open}>
        <Settings /> Settings
      </button>
      <dialog className="planSettings settings" ref={dialog} aria-label="Settings" onClose={() => open_changed?.(false)}>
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
        {plan.notice && <p className="warn">{plan.notice}</p>}
        {plan.ignored.length === 0 && <p className="note">No ignored suggestions.</p>}
        {plan.ignored.map((entry) => (
          <div className="actionLine ignored" key={`${entry.kind}\u0000${entry.path}`}>
            <span>
              {entry.kind}
              <small>{entry.path}</small>
            </span>
            <button type="button" className="quiet" onClick={() => plan.restore(entry)}>
              Restore
            </button>
          </div>
        ))}
      </dialog>
    </>
  );
}
