import { ChartPie } from "lucide-react";
import { define_page } from "../../common/page";
import { ExplorerPage } from "./DiskExplorerPage";
import "./explorer.css";
import { use_explorer_page } from "./use_explorer_page";

export const EXPLORER_PAGE = define_page({
  id: "explorer",
  title: "Disk explorer",
  icon: ChartPie,
  use_page: use_explorer_page,
  frame: (s) => ({ coverage: { disk_used: s.explorer.disk_used, total: s.explorer.total } }),
  component: ExplorerPage,
});
