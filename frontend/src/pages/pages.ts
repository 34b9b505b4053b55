// The pages of the sidebar, in its order. Adding a page is a folder under pages/ whose index.ts
// exports its row (and imports its stylesheet), and a row here.
import type { PageId, PageRow } from "../common/page";
import { CLEANUP_PAGE } from "./cleanup";
import { EXPLORER_PAGE } from "./explorer";
import { DUPLICATES_PAGE } from "./duplicates";
import { ORGANIZE_PAGE } from "./organize";
import { HISTORY_PAGE } from "./history";

export const PAGES: readonly PageRow<unknown>[] = [
  EXPLORER_PAGE,
  CLEANUP_PAGE,
  DUPLICATES_PAGE,
  ORGANIZE_PAGE,
  HISTORY_PAGE,
];

export function page_row(id: PageId): PageRow<unknown> {
  return PAGES.find((row) => row.id === id) ?? PAGES[0];
}
