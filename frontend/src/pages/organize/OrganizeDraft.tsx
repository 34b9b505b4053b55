import { ArrowDown, ArrowUp, FolderOpen, Search, ShieldCheck, SlidersHorizontal, Undo2 } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { base_name, format_size } from "../../common/shared_rules";
import type { OrganizePreview } from "../../common/types";
import { OrganizeDraftRow } from "./OrganizeDraftRow";
import { OrganizeFilePanel } from "./OrganizeFilePanel";
import { LAYOUTS, ORGANIZE_BATCH, ORGANIZE_SORT_COLUMNS, cut_blocks, type GroupKey, type Layout, type SortKey } from "./organize_rules";
import { OrganizeRowBlock } from "./OrganizeRowBlock";
import { use_organize_draft, type OrganizeDraftState } from "./use_organize_draft";

const PANEL_GAP = 10;

function SummaryBar({ draft }: { draft: OrganizeDraftState }) {
  const { selected, errors } = draft.plan;
  const bytes = selected.reduce((sum, row) => sum + row.size, 0);
  const folders = new Set(selected.map((row) => row.edit.folder)).size;
  const where = draft.destination !== null ? "Chosen folder" : `Inside ${base_name(draft.preview.root)}`;
  const layout =
    draft.options.layout === "Direct"
      ? "No subfolders"
      : `${folders.toLocaleString()} ${folders === 1 ? "destination folder" : "destination folders"}`;
  return (
    <div className="draftBar">
      <FolderOpen />
      <div>
        <b>
          {selected.length.toLocaleString()} included · {format_size(bytes)}
        </b>
        <p title={draft.root}>
          {where} · {draft.root} · {layout}
        </p>
      </div>
      <button type="button" className="quiet" disabled={draft.busy} onClick={draft.reset}>
        <Undo2 />
        Reset edits
      </button>
      <button
        type="button"
        className="primary"
        disabled={draft.busy || errors.size > 0 || selected.length === 0}
        onClick={() => void draft.run_check()}
      >
        {draft.busy ? "Checking…" : "Check destinations"}
      </button>
    </div>
  );
}

function Options({ draft }: { draft: OrganizeDraftState }) {
  const { options, busy, destination } = draft;
  const chosen = destination !== null;
  return (
    <details className="draftOptions">
      <summary>
        <SlidersHorizontal />
        Organization options · {options.layout}
      </summary>
      <fieldset disabled={busy}>
        <div className="optionLine" role="group" aria-label="Destination">
          <span>Destination</span>
          <button type="button" aria-pressed={!chosen} onClick={draft.inside_source}>
            Inside {base_name(draft.preview.root)}
          </button>
          <button type="button" aria-pressed={chosen} onClick={() => void draft.choose_destination()}>
            {chosen ? "Change destination…" : "Choose another folder…"}
          </button>
        </div>
        <p className="draftPath">Destination root · {draft.root}</p>
        <label>
          Folder layout
          <select value={options.layout} onChange={(e) => draft.set_layout(e.target.value as Layout)}>
            {LAYOUTS.filter((l) => l.value !== "Direct" || chosen).map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
        </label>
        {options.layout === "One folder" && (
          <label>
            Folder name
            <input value={options.single} onChange={(e) => draft.set_option({ single: e.target.value })} />
          </label>
        )}
        <label>
          Filename prefix
          <input
            placeholder="Optional"
            value={options.prefix}
            onChange={(e) => draft.set_option({ prefix: e.target.value })}
          />
        </label>
        <p>
          Changing layout resets custom folder names. A prefix applies to files without a custom name. Access dates
          can include background reads.
        </p>
      </fieldset>
    </details>
  );
}

function Tools({ draft }: { draft: OrganizeDraftState }) {
  return (
    <div className="draftTools">
      <label className="draftSearch">
        <Search />
        <input
          aria-label="Filter files"
          placeholder="Filter files"
          value={draft.filter}
          onChange={(e) => draft.set_filter(e.target.value)}
        />
      </label>
      <label>
        Group
        <select aria-label="Group files by" value={draft.group} onChange={(e) => draft.set_group(e.target.value as GroupKey)}>
          <option value="none">None</option>
          <option value="type">File type</option>
          <option value="folder">Suggested folder</option>
        </select>
      </label>
      <label>
        Sort
        <select aria-label="Sort files by" value={draft.sort} onChange={(e) => draft.choose_sort(e.target.value as SortKey)}>
          {ORGANIZE_SORT_COLUMNS.map((c) => (
            <option key={c.key} value={c.key}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        aria-label={draft.descending ? "Sort ascending" : "Sort descending"}
        onClick={draft.flip_direction}
      >
        {draft.descending ? <ArrowDown /> : <ArrowUp />}
      </button>
    </div>
  );
}

function StatusLine({ draft }: { draft: OrganizeDraftState }) {
  const count = draft.messages.size;
  if (count > 0 || draft.conflicts) {
    return (
      <div className="draftIssues">
        <b>{count > 0 ? `${count.toLocaleString()} files need attention` : "Changes made · Check destinations again"}</b>
        <button type="button" onClick={draft.toggle_conflicts}>
          {draft.conflicts ? "Show all" : "Show conflicts"}
        </button>
      </div>
    );
  }
  if (draft.check) return <p className="draftClear">No conflicts found at last check. No files or folders changed.</p>;
  return null;
}

function TableHeading({ draft }: { draft: OrganizeDraftState }) {
  const box = useRef<HTMLInputElement>(null);
  const editable = draft.shown.filter((row) => row.editable);
  const included = editable.filter((row) => row.edit.included).length;
  const all = editable.length > 0 && included === editable.length;
  const some = included > 0 && !all;
  useLayoutEffect(() => {
    if (box.current) box.current.indeterminate = some;
  }, [some]);
  return (
    <div className="draftGrid draftHead">
      <input
        ref={box}
        type="checkbox"
        aria-label="Include all filtered files"
        checked={all}
        disabled={draft.busy || editable.length === 0}
        onChange={(e) => draft.include_shown(e.target.checked)}
      />
      <span>File · {draft.shown.length.toLocaleString()}</span>
      <span>Modified</span>
      <span>Last accessed</span>
      <span>Suggested destination</span>
    </div>
  );
}

// Closes the panel on Escape, and brings its row into view above the panel when it opens on another row.
function use_panel_placement(draft: OrganizeDraftState) {
  const index = draft.panel?.index ?? null;
  const close = draft.set_panel;
  useEffect(() => {
    if (index === null) return;
    const on_key = (e: KeyboardEvent) => {
      if (e.key === "Escape") close(null);
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, [index, close]);
  useLayoutEffect(() => {
    if (index === null) return;
    const row = document.querySelector(`.draftRow.active[data-index="${index}"]`);
    const panel = document.querySelector(".filePanel");
    if (!row || !panel) return;
    const overlap = row.getBoundingClientRect().bottom - (panel.getBoundingClientRect().top - PANEL_GAP);
    if (overlap > 0) window.scrollBy(0, overlap);
  }, [index]);
}

export function OrganizeDraft({ preview }: { preview: OrganizePreview }) {
  const draft = use_organize_draft(preview);
  use_panel_placement(draft);
  const blocks = cut_blocks(draft.shown);
  const panel_row = draft.panel && draft.shown.find((row) => row.index === draft.panel!.index);
  return (
    <div className="draft">
      <SummaryBar draft={draft} />
      <Options draft={draft} />
      <Tools draft={draft} />
      {draft.alert && (
        <p className="draftAlert" role="alert">
          {draft.alert}
        </p>
      )}
      <StatusLine draft={draft} />
      <TableHeading draft={draft} />
      {draft.shown.length === 0 && <p>No files match this filter.</p>}
      {blocks.map((rows, number) => {
        const start = number * ORGANIZE_BATCH;
        const held = (index: number | undefined) => index !== undefined && rows.some((row) => row.index === index);
        return (
          <OrganizeRowBlock
            key={number}
            rows={rows}
            session={preview.session}
            external={draft.destination}
            pinned={held(draft.panel?.index) || held(draft.editing?.index)}
            revision={draft.revision}
            render={(row, position, thumbnail, state) => (
              <OrganizeDraftRow
                draft={draft}
                row={row}
                previous={draft.shown[start + position - 1] ?? null}
                thumbnail={thumbnail}
                state={state}
              />
            )}
          />
        );
      })}
      <p className="organizeNote">
        <ShieldCheck />
        Preview only · Your disk scan stays open. No files or folders are changed.
      </p>
      {panel_row && (
        <OrganizeFilePanel
          row={panel_row}
          preview={preview}
          close={() => draft.set_panel(null)}
          thumbnail={draft.panel!.thumbnail}
          destination={draft.proposed_path(panel_row)}
        />
      )}
    </div>
  );
}
