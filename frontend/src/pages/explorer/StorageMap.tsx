import { ArrowUp, HardDrive } from "lucide-react";
import { useMemo, useState } from "react";
import { hover_key_of } from "./explorer_rules";
import { layout_map, type Segment } from "./map_rules";
import { format_size } from "../../common/shared_rules";
import type { MapRow } from "../../common/types";

export interface StorageMapProps {
  rows: MapRow[];
  category: boolean;
  prefix: string;
  hover: string;
  open: (row: MapRow) => void;
  diskUsed: number | null;
  back: (() => void) | null;
}

function shown_row(hovered: MapRow | null, rows: MapRow[], hover: string): MapRow | null {
  if (hovered?.group) return rows.find((r) => r.group?.path === hovered.group!.path) ?? hovered;
  if (hovered) return hovered;
  return hover ? (rows.find((r) => hover_key_of(r) === hover) ?? null) : null;
}

function caption(shown: MapRow | null, back: boolean, diskUsed: number | null): string {
  if (shown) return shown.label;
  if (back) return "Go up";
  return diskUsed !== null ? "Disk used" : "File total";
}

export function StorageMap({ rows, category, prefix, hover, open, diskUsed, back }: StorageMapProps) {
  const segments = useMemo(() => layout_map(rows, category, prefix), [rows, category, prefix]);
  const total = useMemo(() => rows.reduce((sum, r) => sum + r.bytes, 0), [rows]);
  const [hovered, setHovered] = useState<Segment | null>(null);
  const shown = shown_row(hovered?.row ?? null, rows, hover);
  const press = (segment: Segment) => {
    setHovered(null);
    const { row, top } = segment;
    if (row.leaf && row.files.length > 0 && !row.files[0].summary) open(row);
    else if (top.files.length > 0 || top.group) open(top);
  };
  const dimmed = (segment: Segment) => hover !== "" && hover !== hover_key_of(segment.top) && hovered === null;
  return (
    <div className="disk" onPointerLeave={() => setHovered(null)}>
      <svg viewBox="-232 -232 464 464" role="img" aria-label="Interactive storage map">
        {segments.map((segment, i) => (
          <path
            key={i}
            d={segment.d}
            data-reveal={segment.reveal ?? undefined}
            stroke="white"
            strokeWidth={1.6}
            strokeLinejoin="round"
            fill={segment.top.color}
            fillOpacity={1 - segment.lightness}
            opacity={dimmed(segment) ? 0.45 : 1}
            cursor={segment.top.files.length > 0 || segment.top.group ? "pointer" : "default"}
            onPointerEnter={() => setHovered(segment)}
            onClick={() => press(segment)}
          >
            <title>{`${segment.row.label} · ${format_size(segment.row.bytes)}`}</title>
          </path>
        ))}
      </svg>
      <button
        type="button"
        className="core"
        disabled={!back}
        onClick={back ?? undefined}
        onPointerEnter={() => setHovered(null)}
      >
        {back ? <ArrowUp /> : <HardDrive />}
        <strong>{format_size(shown ? shown.bytes : (diskUsed ?? total))}</strong>
        <small>{caption(shown, back !== null, diskUsed)}</small>
      </button>
    </div>
  );
}
