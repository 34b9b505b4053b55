import { ShieldCheck } from "lucide-react";
import type { ComparisonProgress } from "../common/types";
import { progress_card } from "./status_rules";

export interface ComparisonProgressCardProps {
  label: string;
  scope: string;
  progress: ComparisonProgress | null;
  cancel: () => void;
}

// The overlay card of a duplicate search, a group recheck or a folder comparison.
export function ComparisonProgressCard({ label, scope, progress, cancel }: ComparisonProgressCardProps) {
  const view = progress_card(label, scope, progress);
  return (
    <section className="panel pad compareBusy" role="dialog" aria-modal="true" aria-label={label}>
      <div className="compareHead">
        <h2>{view.heading}</h2>
        <strong>{view.percent}</strong>
      </div>
      <div
        className={view.value === null ? "meter waiting" : "meter"}
        role="progressbar"
        aria-label="Comparison progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={view.value ?? undefined}
      >
        <i style={view.value === null ? undefined : { width: `${view.value}%` }} />
      </div>
      <div className="compareFacts">
        <b>{view.phase}</b>
        {view.counts && <small>{view.counts}</small>}
        {view.verified && <small>{view.verified}</small>}
      </div>
      <div className="compareFoot">
        <span>
          <ShieldCheck /> Local comparison · Files stay unchanged
        </span>
        <button type="button" className="quiet" onClick={cancel}>
          Cancel
        </button>
      </div>
    </section>
  );
}
