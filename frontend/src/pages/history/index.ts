import { RotateCcwClock } from "lucide-react";
import { define_page } from "../../common/page";
import "./history.css";
import { ScanHistoryPage } from "./ScanHistoryPage";
import { use_history_page } from "./use_history_page";

export const HISTORY_PAGE = define_page({
  id: "history",
  title: "Scan history",
  icon: RotateCcwClock,
  use_page: use_history_page,
  component: ScanHistoryPage,
});
