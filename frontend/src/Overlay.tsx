import { LoaderCircle } from "lucide-react";
import { busy_card_kind } from "./shell_rules";
import { ScanProgressCard } from "./ScanViews";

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
  remember: boolean;
  cancel: () => void;
}

// The one full-window card of a running long command, chosen by its busy label. Comparisons have
// no card of their own yet and show the plain busy card.
export function Overlay({ label, phase, progress, remember, cancel }: OverlayProps) {
  const kind = busy_card_kind(label);
  return (
    <div className="overlay">
      {kind === "scan" ? (
        <ScanProgressCard phase={phase || label} progress={progress} remember={remember} stop={cancel} />
      ) : (
        <BusyCard label={label} />
      )}
    </div>
  );
}
