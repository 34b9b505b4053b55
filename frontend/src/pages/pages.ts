// The pages of the sidebar, in its order. Adding a page is a folder under pages/ and a row here.
import { ChartPie, Copy, FolderInput, RotateCcwClock, Sparkles } from "lucide-react";
import type { PageId, PageRow } from "../common/page";
import { DuplicatesPageView } from "./duplicates/DuplicatesPage";
import { use_duplicates_page } from "./duplicates/use_duplicates_page";
import { ExplorerPage } from "./explorer/DiskExplorerPage";
import { use_explorer_page } from "./explorer/use_explorer_page";
import { use_history_page } from "./history/use_history_page";
import { use_organize_page } from "./organize/use_organize_page";

// Each row keeps its own state type; the table holds them side by side.
function page<S>(row: PageRow<S>): PageRow<unknown> {
  return row as unknown as PageRow<unknown>;
}

export const PAGES: readonly PageRow<unknown>[] = [
  page({
    id: "explorer",
    title: "Disk explorer",
    icon: ChartPie,
    use_page: use_explorer_page,
    frame: (s) => ({ coverage: { disk_used: s.explorer.disk_used, total: s.explorer.total } }),
    component: ExplorerPage,
  }),
  page({ id: "cleanup", title: "Cleanup plan", icon: Sparkles }),
  page({ id: "duplicates", title: "Duplicates", icon: Copy, use_page: use_duplicates_page, component: DuplicatesPageView, kept: true }),
  page({
    id: "organize",
    title: "Organize",
    icon: FolderInput,
    use_page: use_organize_page,
    frame: (s) => ({ folder: { chosen: s.preview !== null, choose: s.choose_folder } }),
  }),
  page({ id: "history", title: "Scan history", icon: RotateCcwClock, use_page: use_history_page }),
];

export function page_row(id: PageId): PageRow<unknown> {
  return PAGES.find((row) => row.id === id) ?? PAGES[0];
}
