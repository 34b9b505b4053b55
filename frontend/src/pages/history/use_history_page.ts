import { useEffect, useState } from "react";
import { error_text, invoke } from "../../bridge";
import type { PageShared } from "../../common/page";
import type { HistoryEntry } from "../../common/types";

// The scan history is read afresh each time the page opens and whenever a new report arrives.
export function use_history_page(shared: PageShared): HistoryEntry[] {
  const { shell, report, view, set_warning } = shared;
  const [rows, setRows] = useState<HistoryEntry[]>([]);
  useEffect(() => {
    if (shell && view.page === "history") invoke("history").then(setRows, (e) => set_warning(error_text(e)));
  }, [shell, report, view.page]);
  return rows;
}
