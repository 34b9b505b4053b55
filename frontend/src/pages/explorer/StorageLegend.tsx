import { ChevronRight, File } from "lucide-react";
import { GroupName } from "./GroupName";
import { backup_allocation_view } from "./groups_rules";
import { hover_key_of, legend_heading, legend_reveal, row_key, share_text, type ExplorerView } from "./explorer_rules";
import { format_size } from "../../common/shared_rules";
import type { MapRow } from "../../common/types";

export interface StorageLegendProps {
  view: ExplorerView;
  limit: number;
  setHover: (key: string) => void;
  open: (row: MapRow) => void;
  showMore: () => void;
}

function LegendRow({ row, view, setHover, open }: { row: MapRow } & Omit<StorageLegendProps, "limit" | "showMore">) {
  const allocation = row.group?.backup?.allocation ? backup_allocation_view(row.group).label : "";
  const plain_leaf = row.leaf && row.files[0] && !row.files[0].summary;
  return (
    <button
      type="button"
      className="legendRow"
      data-reveal={legend_reveal(row, view)}
      onPointerEnter={() => setHover(hover_key_of(row))}
      onPointerLeave={() => setHover("")}
      onClick={() => open(row)}
    >
      <i style={{ background: row.color }} />
      {plain_leaf && <File />}
      {row.group ? (
        <GroupName row={row} />
      ) : (
        <span className="label" title={row.label}>
          {row.label}
        </span>
      )}
      <span className="percent">{share_text(row.bytes, view.total)}</span>
      <strong>
        {format_size(row.bytes)}
        {allocation && <small className="allocationLabel"> {allocation}</small>}
      </strong>
      <ChevronRight />
    </button>
  );
}

export function StorageLegend({ view, limit, setHover, open, showMore }: StorageLegendProps) {
  const rows = view.map_rows;
  return (
    <div className="legend">
      <h2>
        {legend_heading(view)} <small>{view.disk_used === null ? format_size(view.total) : "By file size"}</small>
      </h2>
      <div className={view.group_list_open ? "scroll shortcutRows" : "scroll"}>
        {rows.slice(0, limit).map((row) => (
          <LegendRow key={row_key(row)} row={row} view={view} setHover={setHover} open={open} />
        ))}
      </div>
      {rows.length > limit && (
        <button type="button" className="quiet showMore" onClick={showMore}>
          Show more
        </button>
      )}
    </div>
  );
}
