import { LoaderCircle } from "lucide-react";
import { ComparisonProgressCard } from "./ComparisonProgressCard";
import { busy_card_kind } from "./shell_rules";
import { ScanProgressCard } from "./ScanViews";
import type { ComparisonProgress } from "../common/types";

export function BusyCard({ label }: { label: string }) {
  return (
    <section className="panel pad busyCard" role="dialog" aria-modal="true" aria-label={label}>
      <LoaderCircle className="spin" />
      <h2>{label}</h2>
    </section>
  );
}

export interface OverlayProps {
  label: string;
  phase: string;
  progress: [number, number];
  comparison: ComparisonProgress | null;
  scope: string;
  remember: boolean;
  cancel: () => void;
}

// The one full-window card of a running long command, chosen by its busy label.
export function Overlay({ label, phase, progress, comparison, scope, remember, cancel }: OverlayProps) {
  const kind = busy_card_kind(label);
  return (
    <div className="overlay">
      {kind === "scan" ? (
        <ScanProgressCard phase={phase || label} progress={progress} remember={remember} stop={cancel} />
      ) : kind === "comparison" ? (
        <ComparisonProgressCard label={label} scope={scope} progress={comparison} cancel={cancel} />
      ) : (
        <BusyCard label={label} />
      )}
    </div>
  );
}
