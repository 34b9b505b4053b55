// The Disk explorer's drill-down steps. Each takes the shell's current state and its setters, so
// the order of history pushes, view changes and commands reads as one sequence per step.
import { invoke } from "../../bridge";
import { GROUPED_CATEGORIES, type ExplorerView } from "./explorer_rules";
import { sample_backup_rows, source_group_rows } from "./groups_rules";
import type { PageId, View, ViewPatch } from "../../common/page";
import { base_name } from "../../common/shared_rules";
import type { FilePreview, MapRow, ScanItem, ScanResult, SourceGroup } from "../../common/types";

export interface ExplorerContext {
  report: ScanResult;
  sample: boolean;
  view: View;
  explorer: ExplorerView;
  push_history: () => void;
  patch: (patch: ViewPatch) => void;
  set_hover: (key: string) => void;
  set_warning: (text: string) => void;
  set_preview: (preview: FilePreview | null) => void;
  run_busy: (label: string, work: () => Promise<void>) => Promise<void>;
}

// What a jump to a folder or a category needs, so the Cleanup plan page can start one too.
export type JumpContext = Pick<
  ExplorerContext,
  "report" | "sample" | "push_history" | "patch" | "set_hover" | "set_warning" | "run_busy"
>;

const CLEARED_QUERY: Partial<View> = { query: "", trail: [], beyondMap: false };

export function reset_view(ctx: JumpContext, page: PageId): void {
  ctx.patch({ ...CLEARED_QUERY, focus: "", page, stack: [], limit: 50 });
  ctx.set_warning("");
  ctx.set_hover("");
}

export function set_query(ctx: ExplorerContext, query: string): void {
  ctx.patch({ trail: [], beyondMap: false, query });
}

export function truncate_stack(ctx: ExplorerContext, n: number): void {
  if (n === ctx.view.stack.length) return;
  ctx.push_history();
  ctx.patch((v) => ({ ...CLEARED_QUERY, stack: v.stack.slice(0, n), limit: 50, ...(n === 0 ? { focus: "" } : {}) }));
  ctx.set_hover("");
}

export function switch_mode(ctx: ExplorerContext, folders: boolean): void {
  if (folders !== ctx.view.folder || ctx.view.stack.length > 0) ctx.push_history();
  ctx.patch({ folder: folders });
  reset_view(ctx, "explorer");
}

function sum_sizes(items: ScanItem[]): number {
  return items.reduce((sum, item) => sum + item.size, 0);
}

export function jump_to_folder(ctx: JumpContext, path: string): Promise<void> {
  return ctx.run_busy("Opening folder", async () => {
    const files = await invoke("expand", { root: path, category: null });
    ctx.push_history();
    reset_view(ctx, "explorer");
    const entry: MapRow = { label: base_name(path), leaf: false, bytes: sum_sizes(files), files, color: "#398c73" };
    ctx.patch({ folder: true, focus: path, stack: [entry] });
    window.scrollTo(0, 0);
  });
}

export async function open_category(ctx: JumpContext, row: MapRow): Promise<void> {
  ctx.push_history();
  reset_view(ctx, "explorer");
  ctx.patch({ folder: false });
  window.scrollTo(0, 0);
  const { label } = row;
  if (ctx.sample && label === "iOS backups") return ctx.patch({ stack: [{ ...row, children: sample_backup_rows(row) }] });
  if (!ctx.sample && GROUPED_CATEGORIES.includes(label)) {
    const busy = label === "iOS backups" ? "Reading local backup labels" : "Grouping folders";
    return ctx.run_busy(busy, async () => {
      const groups = await invoke("category_groups", { category: label });
      ctx.patch({ stack: [{ ...row, children: source_group_rows(groups, row) }] });
    });
  }
  if (!ctx.sample && row.files.some((f) => f.summary)) {
    return ctx.run_busy("Opening category", async () => {
      const files = await invoke("expand", { root: ctx.report.root, category: label });
      ctx.patch({ stack: [{ ...row, files }] });
    });
  }
  ctx.patch({ stack: [row] });
}

function append(ctx: ExplorerContext, row: MapRow): void {
  ctx.patch((v) => ({ stack: [...v.stack, row] }));
}

function open_group_row(ctx: ExplorerContext, row: MapRow, group: SourceGroup): Promise<void> {
  return ctx.run_busy(`Opening ${row.label}`, async () => {
    const files = await invoke("expand", {
      root: group.path,
      category: ctx.explorer.category,
      direct: group.direct,
    });
    append(ctx, { ...row, files });
    ctx.set_hover("");
    ctx.patch({ ...CLEARED_QUERY, limit: 50 });
  });
}

function open_folder_row(ctx: ExplorerContext, row: MapRow): void {
  const { explorer } = ctx;
  if (!ctx.sample && row.files.some((f) => f.summary)) {
    const root = explorer.category_view ? ctx.report.root : explorer.prefix + explorer.separator + row.label;
    const category = explorer.category_view ? row.label : explorer.category;
    void ctx.run_busy("Opening folder", async () => {
      const files = await invoke("expand", { root, category });
      append(ctx, { ...row, files });
    });
  } else {
    append(ctx, row);
  }
  ctx.set_hover("");
  ctx.patch({ ...CLEARED_QUERY, limit: 50 });
}

// A click on a map segment or a legend row.
export function open_row(ctx: ExplorerContext, row: MapRow): void {
  const { sample, explorer } = ctx;
  const grouped = sample ? row.label === "iOS backups" : GROUPED_CATEGORIES.includes(row.label);
  if (explorer.category_view && grouped) return void open_category(ctx, row);
  const first = row.files[0];
  if (!row.leaf || first?.summary) ctx.push_history();
  if (sample && row.group) {
    append(ctx, row);
    set_query(ctx, "");
    return ctx.set_hover("");
  }
  if (row.group) return void open_group_row(ctx, row, row.group);
  if (row.leaf && first?.summary) {
    ctx.patch({ query: "", trail: [], beyondMap: true });
    requestAnimationFrame(() => document.querySelector(".title")?.scrollIntoView({ block: "start" }));
    return;
  }
  if (row.leaf && first) {
    return ctx.set_preview({ item: first, peers: explorer.current_files.filter((f) => !f.summary) });
  }
  open_folder_row(ctx, row);
}
