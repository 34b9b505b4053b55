import { ArrowRight, ChevronRight, FolderOpen, HardDrive, RotateCcwClock } from "lucide-react";
import { useState } from "react";
import type { PageShared } from "../../common/page";
import { CleanupHistoryDialog } from "../cleanup/CleanupHistoryDialog";
import { MAC_DATA_VOLUME, location_name } from "../../common/shared_rules";
import type { HistoryEntry, HistoryTotals, SavedScan } from "../../common/types";
import {
  growth_row,
  open_sections,
  saved_scan_detail,
  scan_comparison,
} from "./history_page_rules";

export interface SavedScansListProps {
  saved: SavedScan[];
  // The root of the current result when it is a saved one, else empty.
  active: string;
  // The roots of the fixed drives, which name a drive's scan.
  drives: readonly string[];
  open: (root: string) => void;
}

export function SavedScansList({ saved, active, drives, open }: SavedScansListProps) {
  return (
    <section className="panel savedScans">
      <div className="pad">
        <h2>Saved scans</h2>
        <p>Reopen a location without scanning it again. Each location keeps its own latest index.</p>
      </div>
      {saved.map((scan) => {
        const current = scan.root === active;
        return (
          <button type="button" key={scan.root} className="line" disabled={current} onClick={() => open(scan.root)}>
            {scan.root === MAC_DATA_VOLUME ? <HardDrive /> : <FolderOpen />}
            <span>
              <b>{location_name(scan.root, drives)}</b>
              <small>{scan.root}</small>
              <small>{saved_scan_detail(scan)}</small>
            </span>
            {current ? (
              <strong>Open</strong>
            ) : (
              <span className="reopen">
                Reopen <ArrowRight />
              </span>
            )}
          </button>
        );
      })}
    </section>
  );
}

export function ScanComparison({ current, previous }: { current: HistoryTotals; previous: HistoryTotals }) {
  const view = scan_comparison(current, previous);
  return (
    <div className="comparison">
      <p>{view.compared}</p>
      {view.coverage && <p className="coverage">{view.coverage}</p>}
      {view.note ? (
        <p className="note">{view.note}</p>
      ) : (
        <table className="growthTable">
          <thead>
            <tr>
              <th>Category</th>
              <th>Change</th>
              <th>File total</th>
            </tr>
          </thead>
          <tbody>
            {view.rows.map((row) => (
              <tr key={row.name}>
                <td>
                  <i className="key" style={row.color ? { background: row.color } : undefined} />
                  {row.name}
                </td>
                <td className={row.grows ? "grew" : "shrank"}>
                  <span className="track">
                    <i style={{ width: `${row.share}%` }} />
                  </span>
                  {row.change}
                </td>
                <td>{row.total}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function GrowthLine({ entry, drives }: { entry: HistoryEntry; drives: readonly string[] }) {
  const row = growth_row(entry, drives);
  return (
    <>
      <RotateCcwClock />
      <span>
        <b>{row.name}</b>
        <small>{row.root}</small>
        <small>{row.when}</small>
      </span>
      <span className="change">{row.change}</span>
      <strong>{row.total}</strong>
    </>
  );
}

// The open sections follow the list: a new first entry opens and the one that was first closes.
function use_open_sections(rows: HistoryEntry[]) {
  const follow = (open: ReadonlySet<number>, first: number | null) => ({
    first: rows[0]?.id ?? null,
    open: open_sections(open, first, rows),
    rows,
  });
  const [state, setState] = useState(() => follow(new Set(), null));
  let current = state;
  if (state.rows !== rows) {
    current = follow(state.open, state.first);
    setState(current);
  }
  const toggle = (id: number, open: boolean) =>
    setState((s) => {
      if (s.open.has(id) === open) return s;
      const next = new Set(s.open);
      if (open) next.add(id);
      else next.delete(id);
      return { ...s, open: next };
    });
  return { open: current.open, toggle };
}

export function ScanGrowthTable({ rows, drives }: { rows: HistoryEntry[]; drives: readonly string[] }) {
  const { open, toggle } = use_open_sections(rows);
  return (
    <section className="panel growth">
      <div className="pad">
        <h2>What grew?</h2>
        <p>
          Each scan compares file totals with the previous scan of the same location. Shared blocks may count more than
          once. Changes include newly accessible files.
        </p>
        {rows.length === 0 && <p className="note">Run a scan to begin tracking changes.</p>}
      </div>
      {rows.map((entry) =>
        entry.previous ? (
          <details
            key={entry.id}
            className="growthEntry"
            open={open.has(entry.id)}
            onToggle={(e) => toggle(entry.id, (e.currentTarget as HTMLDetailsElement).open)}
          >
            <summary className="line">
              <ChevronRight className="chevron" />
              <GrowthLine entry={entry} drives={drives} />
            </summary>
            <ScanComparison current={entry.current} previous={entry.previous} />
          </details>
        ) : (
          <div key={entry.id} className="line growthEntry first">
            <GrowthLine entry={entry} drives={drives} />
          </div>
        ),
      )}
    </section>
  );
}

export function ScanHistoryPage({ shared, state }: { shared: PageShared; state: HistoryEntry[] }) {
  const { saved, report, sample, drives, open_saved_scan } = shared;
  return (
    <div className="historyPage">
      {saved.length > 0 && (
        <SavedScansList
          saved={saved}
          active={report.saved ? report.root : ""}
          drives={drives}
          open={(root) => open_saved_scan(root)}
        />
      )}
      {!sample && (
        <div className="actionLine historyActions">
          <CleanupHistoryDialog />
        </div>
      )}
      <ScanGrowthTable rows={state} drives={drives} />
    </div>
  );
}
