import { Pencil } from "lucide-react";
import { format_size } from "../../common/shared_rules";
import type { FolderState } from "../../common/types";
import type { OrganizeRow } from "./organize_rules";
import { OrganizeThumbnail, RelativeTime } from "./OrganizeRowBlock";
import type { OrganizeDraftState } from "./use_organize_draft";

const STATE_TEXT: Record<FolderState, string> = {
  new: "Would create folder",
  existing: "Existing folder",
  blocked: "Unavailable",
};

export interface DraftRowProps {
  draft: OrganizeDraftState;
  row: OrganizeRow;
  previous: OrganizeRow | null;
  thumbnail: string | null;
  state: FolderState | null;
}

function GroupHeader({ draft, row }: { draft: OrganizeDraftState; row: OrganizeRow }) {
  const group = draft.group_of(row);
  const total = draft.totals.get(group) ?? { count: 0, bytes: 0 };
  const by_folder = draft.group === "folder";
  return (
    <div className="draftGroup" title={by_folder ? draft.folder_path(row) : undefined}>
      <b>{by_folder ? draft.label(draft.as_grouped(row)) : row.type}</b>
      <span>
        {total.count.toLocaleString()} {total.count === 1 ? "file" : "files"} · {format_size(total.bytes)}
      </span>
    </div>
  );
}

function RowEditor({ draft, row }: { draft: OrganizeDraftState; row: OrganizeRow }) {
  return (
    <div className="draftEditor">
      <p className="draftPath">Proposed path · {draft.proposed_path(row)}</p>
      {draft.options.layout !== "Direct" && (
        <label>
          Folder
          <input
            aria-label={`Folder for ${row.source}`}
            value={row.edit.folder}
            disabled={draft.busy}
            onChange={(e) => draft.change_row(row.index, { folder: e.target.value })}
          />
        </label>
      )}
      <label>
        Filename
        <span className="draftStem">
          <input
            aria-label={`Name for ${row.source}`}
            value={row.edit.stem}
            disabled={draft.busy}
            onChange={(e) => draft.change_row(row.index, { stem: e.target.value })}
          />
          {row.ext}
        </span>
      </label>
      <button type="button" className="quiet" onClick={() => draft.set_editing(null)}>
        Done
      </button>
    </div>
  );
}

// One plan row, after the header of its group when a new group starts with it.
export function OrganizeDraftRow({ draft, row, previous, thumbnail, state }: DraftRowProps) {
  const open = draft.panel?.index === row.index;
  const editing = draft.editing?.index === row.index;
  const new_group = draft.group !== "none" && (!previous || draft.group_of(previous) !== draft.group_of(row));
  const message = draft.messages.get(row.index);
  const included = row.edit.included;
  return (
    <>
      {new_group && <GroupHeader draft={draft} row={row} />}
      <div className={open ? "draftRow active" : "draftRow"} data-index={row.index}>
        <div className="draftGrid">
          <input
            type="checkbox"
            aria-label={`Include ${row.source}`}
            checked={included}
            disabled={draft.busy || !row.editable}
            onChange={(e) => draft.change_row(row.index, { included: e.target.checked })}
          />
          <button
            type="button"
            className="draftFile"
            aria-pressed={open}
            onClick={() => draft.set_panel(open ? null : { index: row.index, thumbnail })}
          >
            <OrganizeThumbnail preview={draft.preview} row={row} src={thumbnail} />
            <span>
              <b>{row.source}</b>
              <small>
                {row.type} · {format_size(row.size)}
              </small>
            </span>
          </button>
          <RelativeTime stamp={row.modified} />
          <RelativeTime stamp={row.accessed} />
          <button
            type="button"
            className="draftTarget"
            title={draft.proposed_path(row)}
            aria-label={`Edit destination for ${row.source}`}
            disabled={draft.busy || !included}
            onClick={() => draft.set_editing(editing ? null : row)}
          >
            {included ? (
              <>
                <span className="draftLabel">{draft.label(row)}</span>
                <small className={state === "new" ? "folderState fresh" : "folderState"}>
                  {state ? STATE_TEXT[state] : "Folder unverified"}
                </small>
                <Pencil />
              </>
            ) : (
              <span>Left in place</span>
            )}
            {row.name !== row.source && <small className="draftNewName">{row.name}</small>}
          </button>
        </div>
        {editing && included && <RowEditor draft={draft} row={row} />}
        {message && <p className="draftMessage">{message}</p>}
      </div>
    </>
  );
}
