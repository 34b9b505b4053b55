import { useMemo, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { base_name } from "../../common/shared_rules";
import type { OrganizePreview, ProposalIssue } from "../../common/types";
import {
  DEFAULT_ORGANIZE_OPTIONS,
  build_organize_rows,
  join_destination,
  row_messages,
  sort_organize_rows,
  type GroupKey,
  type Layout,
  type OrganizeOptions,
  type OrganizeRow,
  type RowEdit,
  type SortKey,
} from "./organize_rules";

const DESCENDING_FIRST: readonly SortKey[] = ["size", "modified", "accessed"];

export interface GroupTotal {
  count: number;
  bytes: number;
}

// The plan of one preview: the user's edits and options, the view of its rows, and the last check.
export function use_organize_draft(preview: OrganizePreview) {
  const [edits, setEdits] = useState<ReadonlyMap<number, RowEdit>>(new Map());
  const [options, setOptions] = useState<OrganizeOptions>(DEFAULT_ORGANIZE_OPTIONS);
  const [destination, setDestination] = useState<string | null>(null);
  const [sort, setSort] = useState<SortKey>("size");
  const [descending, setDescending] = useState(true);
  const [group, setGroup] = useState<GroupKey>("none");
  const [filter, setFilter] = useState("");
  const [revision, setRevision] = useState(0);
  const [panel, setPanel] = useState<{ index: number; thumbnail: string | null } | null>(null);
  const [editing, setEditing] = useState<OrganizeRow | null>(null);
  const [conflicts, setConflicts] = useState<ReadonlySet<number> | null>(null);
  const [check, setCheck] = useState<ProposalIssue[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState("");

  const plan = useMemo(() => build_organize_rows(preview, edits, options), [preview, edits, options]);
  const messages = useMemo(() => row_messages(plan.errors, check), [plan.errors, check]);
  const needle = filter.trim().toLowerCase();
  const shown = useMemo(
    () =>
      sort_organize_rows(
        plan.rows.filter((row) => (!conflicts || conflicts.has(row.index)) && row.source.toLowerCase().includes(needle)),
        sort,
        descending,
        group,
        editing,
      ),
    [plan.rows, conflicts, needle, sort, descending, group, editing],
  );
  const root = destination ?? preview.root;
  // The row under edit keeps its group from when its editor opened.
  const as_grouped = (row: OrganizeRow) => (editing && editing.index === row.index ? editing : row);
  const group_of = (row: OrganizeRow) => (group === "type" ? row.type : as_grouped(row).edit.folder || "Destination root");
  const totals = new Map<string, GroupTotal>();
  if (group !== "none")
    for (const row of shown) {
      const total = totals.get(group_of(row)) ?? { count: 0, bytes: 0 };
      totals.set(group_of(row), { count: total.count + 1, bytes: total.bytes + row.size });
    }

  const change_row = (index: number, change: RowEdit) => {
    setCheck(null);
    setEdits((all) => new Map(all).set(index, { ...all.get(index), ...change }));
  };
  const include_shown = (included: boolean) => {
    setCheck(null);
    setEdits((all) => {
      const next = new Map(all);
      for (const row of shown) if (row.editable) next.set(row.index, { ...next.get(row.index), included });
      return next;
    });
  };
  const set_layout = (layout: Layout) => {
    setCheck(null);
    setOptions((o) => ({ ...o, layout }));
    setConflicts(null);
    setEditing(null);
    setEdits((all) => new Map([...all].map(([index, { folder: _, ...rest }]) => [index, rest])));
  };
  const set_option = (change: Partial<OrganizeOptions>) => {
    setCheck(null);
    setOptions((o) => ({ ...o, ...change }));
  };
  const inside_source = () => {
    if (options.layout === "Direct") set_layout("Category");
    setDestination(null);
    setCheck(null);
  };
  const choose_destination = async () => {
    setBusy(true);
    try {
      const chosen = await invoke("organize_destination", { session: preview.session });
      if (chosen !== null) {
        setDestination(chosen);
        setCheck(null);
      }
    } catch (e) {
      setAlert(error_text(e));
    } finally {
      setBusy(false);
    }
  };
  const run_check = async () => {
    setCheck(null);
    setAlert("");
    setBusy(true);
    try {
      const rows = plan.selected.map((row) => ({ index: row.index, folder: row.edit.folder, name: row.name }));
      const issues = await invoke("check_organization", { session: preview.session, external: destination, rows });
      setCheck(issues);
      setRevision((r) => r + 1);
      setConflicts(issues.length > 0 ? new Set(issues.map((issue) => issue.index)) : null);
      setFilter("");
    } catch (e) {
      setAlert(error_text(e));
    } finally {
      setBusy(false);
    }
  };
  const reset = () => {
    setEdits(new Map());
    setOptions(DEFAULT_ORGANIZE_OPTIONS);
    setConflicts(null);
    setCheck(null);
    setAlert("");
    setEditing(null);
  };
  const toggle_conflicts = () => {
    setConflicts(conflicts ? null : new Set(messages.keys()));
    setFilter("");
  };
  const choose_sort = (key: SortKey) => {
    setSort(key);
    setDescending(DESCENDING_FIRST.includes(key));
  };

  return {
    preview,
    plan,
    messages,
    shown,
    options,
    destination,
    root,
    sort,
    descending,
    group,
    filter,
    revision,
    panel,
    editing,
    conflicts,
    check,
    busy,
    alert,
    totals,
    group_of,
    as_grouped,
    label: (row: OrganizeRow) => (row.edit.folder ? `${base_name(root)} / ${row.edit.folder}` : base_name(root)),
    folder_path: (row: OrganizeRow) => join_destination(root, row.edit.folder),
    proposed_path: (row: OrganizeRow) => join_destination(root, row.edit.folder, row.name),
    change_row,
    include_shown,
    set_layout,
    set_option,
    inside_source,
    choose_destination,
    run_check,
    reset,
    toggle_conflicts,
    choose_sort,
    flip_direction: () => setDescending((d) => !d),
    set_group: setGroup,
    set_filter: setFilter,
    set_panel: setPanel,
    set_editing: setEditing,
  };
}

export type OrganizeDraftState = ReturnType<typeof use_organize_draft>;
