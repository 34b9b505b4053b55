import { useMemo } from "react";
import { is_mac } from "../../bridge";
import { use_keyed_state } from "../../common/keyed_state";
import type { PageShared } from "../../common/page";
import { group_items } from "../../common/shared_rules";
import type { MapRow, ScanItem } from "../../common/types";
import * as steps from "./explorer_actions";
import { derive_explorer, type ExplorerView } from "./explorer_rules";
import type { BackupReviewState } from "./review/backup_review_rules";
import { use_backup_review } from "./review/use_backup_review";

// What the Disk explorer's views may ask for.
export interface ExplorerActions {
  open_row: (row: MapRow) => void;
  truncate_stack: (n: number) => void;
  switch_mode: (folders: boolean) => void;
  set_query: (text: string) => void;
  set_trail: (trail: number[]) => void;
  set_hover: (key: string) => void;
  show_more: () => void;
  build_plan: () => void;
  preview: (item: ScanItem, peers: ScanItem[]) => void;
  jump: (path: string) => void;
}

export interface ExplorerPageState {
  explorer: ExplorerView;
  category_rows: MapRow[];
  review: BackupReviewState;
  hover: string;
  actions: ExplorerActions;
}

// The Disk explorer's state: what it shows of the report and the drill-down, and the hovered row.
export function use_explorer_page(shared: PageShared): ExplorerPageState {
  const { report, sample, drives, view, push_history, patch } = shared;
  const [hover, setHover] = use_keyed_state("", [shared.moved]);
  const category_rows = useMemo(() => group_items(report.items, report.root, true), [report]);
  // On a Mac the open backup list asks for the backup review, whose measured rows it then shows.
  const backup_list =
    view.stack.length === 1 && view.stack[0].children !== undefined && view.stack[0].label === "iOS backups";
  const review = use_backup_review(report, is_mac() && !sample && backup_list, 0);
  const measured = review.backups.length > 0 ? review.backups : null;
  const explorer = useMemo(
    () =>
      derive_explorer(
        report,
        { stack: view.stack, folder: view.folder, focus: view.focus },
        category_rows,
        drives,
        measured,
      ),
    [report, view.stack, view.folder, view.focus, category_rows, drives, measured],
  );
  const ctx: steps.ExplorerContext = {
    report,
    sample,
    view,
    explorer,
    push_history,
    patch,
    set_hover: setHover,
    set_warning: shared.set_warning,
    set_preview: shared.set_preview,
    run_busy: shared.run_busy,
  };
  const actions: ExplorerActions = {
    open_row: (row) => steps.open_row(ctx, row),
    truncate_stack: (n) => steps.truncate_stack(ctx, n),
    switch_mode: (folders) => steps.switch_mode(ctx, folders),
    set_query: (text) => steps.set_query(ctx, text),
    set_trail: (trail) => patch({ trail }),
    set_hover: setHover,
    show_more: () => patch((v) => ({ limit: v.limit + 100 })),
    build_plan: () => {
      push_history();
      patch({ page: "cleanup" });
      window.scrollTo(0, 0);
    },
    preview: (item, peers) => shared.set_preview({ item, peers }),
    jump: (path) => void steps.jump_to_folder(ctx, path),
  };
  return { explorer, category_rows, review, hover, actions };
}
