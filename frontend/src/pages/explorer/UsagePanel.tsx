import { ChevronDown, ChevronRight, Folder } from "lucide-react";
import { useMemo, useState } from "react";
import {
  initial_open_kind,
  kind_icon,
  shown_source_path,
  source_kind_advice,
  source_kinds,
  source_row_name,
  type SourceKind,
} from "./sources_rules";
import { format_size } from "../../common/shared_rules";
import type { InsightGroup } from "../../common/types";

export interface UsagePanelProps {
  rows: InsightGroup[];
  jump: (path: string) => void;
}

interface SourceDetailsProps {
  entry: SourceKind;
  shown: number;
  more: () => void;
  jump: (path: string) => void;
}

function SourceDetails({ entry, shown, more, jump }: SourceDetailsProps) {
  return (
    <div className="sourceDetails">
      <p>{source_kind_advice(entry.kind)}</p>
      {entry.rows.slice(0, shown).map((row, i) => {
        const path = shown_source_path(row.path);
        return (
          <button
            type="button"
            className="line"
            key={`${row.path}|${i}`}
            data-reveal={row.path}
            onClick={() => jump(row.path)}
          >
            <Folder />
            <span>
              <b>{source_row_name(row, i)}</b>
              <small title={path}>
                {row.files.toLocaleString()} files · {path}
              </small>
            </span>
            <strong>{format_size(row.bytes)}</strong>
            <ChevronRight />
          </button>
        );
      })}
      {entry.rows.length > shown && (
        <button type="button" className="quiet" onClick={more}>
          Show more folders
        </button>
      )}
    </div>
  );
}

// "What’s using space": the scan's known-folder groups by kind, each kind opening to its folders.
export function UsagePanel({ rows, jump }: UsagePanelProps) {
  const kinds = useMemo(() => source_kinds(rows), [rows]);
  const [open, setOpen] = useState(() => initial_open_kind(rows));
  const [kindsShown, setKindsShown] = useState(5);
  const [foldersShown, setFoldersShown] = useState(8);
  if (kinds.length === 0) return null;
  const largest = kinds[0].bytes;
  const toggle = (kind: string) => {
    setOpen(open === kind ? null : kind);
    setFoldersShown(8);
  };
  return (
    <>
      <div className="title" id="groups">
        <h2>
          What’s using space <small>Measured usage · Review only</small>
        </h2>
      </div>
      <section className="panel sources">
        {kinds.slice(0, kindsShown).map((entry) => {
          const Icon = kind_icon(entry.kind);
          const expanded = open === entry.kind;
          const count = entry.rows.length;
          return (
            <div className="sourceKind" key={entry.kind}>
              <button type="button" className="line sourceRow" aria-expanded={expanded} onClick={() => toggle(entry.kind)}>
                <span className="tile">
                  <Icon />
                </span>
                <span>
                  <b>{entry.kind}</b>
                  <small>
                    {count.toLocaleString()} {count === 1 ? "folder" : "folders"}
                  </small>
                </span>
                <span className="meter">
                  <i style={{ width: `${largest > 0 ? (100 * entry.bytes) / largest : 0}%` }} />
                </span>
                <strong>{format_size(entry.bytes)}</strong>
                {expanded ? <ChevronDown /> : <ChevronRight />}
              </button>
              {expanded && (
                <SourceDetails
                  entry={entry}
                  shown={foldersShown}
                  more={() => setFoldersShown((n) => n + 25)}
                  jump={jump}
                />
              )}
            </div>
          );
        })}
      </section>
      {kinds.length > kindsShown && (
        <button type="button" className="quiet showAll" onClick={() => setKindsShown(kinds.length)}>
          Show all {kinds.length} groups <ChevronDown />
        </button>
      )}
    </>
  );
}
