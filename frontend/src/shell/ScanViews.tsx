import { Clock, HardDrive, RefreshCw, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { format_size } from "../common/shared_rules";
import { capacity_view, elapsed_text, privacy_text, stamp_text, type Warning } from "./status_rules";
import type { ScanResult } from "../common/types";

export interface ScanProgressCardProps {
  phase: string;
  progress: [number, number];
  stop: () => void;
  remember: boolean;
}

function use_elapsed_seconds(): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    const start = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - start) / 1000)), 1000);
    return () => clearInterval(timer);
  }, []);
  return seconds;
}

export function ScanProgressCard({ phase, progress, stop, remember }: ScanProgressCardProps) {
  const seconds = use_elapsed_seconds();
  const restore = phase === "Opening saved scan";
  return (
    <section className="panel scanCard" role="dialog" aria-modal="true" aria-label={phase}>
      <div className="orbit">
        <ShieldCheck />
      </div>
      <h2>{phase}</h2>
      <div className="pulse">
        <i />
      </div>
      <div className="scanStats">
        {!restore && (
          <>
            <div>
              <strong>{progress[0].toLocaleString()}</strong>
              <small>Files indexed</small>
            </div>
            <div>
              <strong>{format_size(progress[1])}</strong>
              <small>File total · may include shared blocks</small>
            </div>
          </>
        )}
        <div>
          <strong>{elapsed_text(seconds)}</strong>
          <small>Elapsed</small>
        </div>
      </div>
      <div className="privacy">
        <ShieldCheck />
        <div>
          <p>
            <b>Your files stay on this device</b> {privacy_text(restore, remember)} Nothing is uploaded or moved.
          </p>
          <small>AI is optional. On supported Macs it uses your goal and category totals on device.</small>
        </div>
      </div>
      <button type="button" className="quiet" onClick={stop}>
        {restore ? "Cancel" : "Cancel scan"}
      </button>
    </section>
  );
}

export function ScanStatusBar({ report, refresh }: { report: ScanResult; refresh: () => void }) {
  const capacity = report.capacity ? capacity_view(report.capacity) : null;
  return (
    <div className="statusBar">
      {capacity && (
        <div className="capacity">
          <HardDrive />
          <span>
            <b>{capacity.used} used</b> of {capacity.total} · {capacity.free} free
            <span className="meter">
              <i style={{ width: `${capacity.percent}%` }} />
            </span>
          </span>
        </div>
      )}
      <div>
        <Clock />
        <span>
          <b>{report.cached ? "Saved scan" : "Last scan"}</b> {stamp_text(report.stamp)}
        </span>
      </div>
      <div className="onDevice">
        <ShieldCheck />
        <span>
          <b>On this device</b> {report.saved ? "Local index" : "Session only"}
        </span>
      </div>
      <button type="button" onClick={refresh}>
        <RefreshCw /> Refresh scan
      </button>
    </div>
  );
}

export function ScanWarnings({ warnings }: { warnings: Warning[] }) {
  return (
    <>
      {warnings.map((w, i) => (
        <div key={i} className={w.className}>
          {w.bold && <b>{w.bold}</b>}
          {w.text}
        </div>
      ))}
    </>
  );
}
