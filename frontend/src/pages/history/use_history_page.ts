import { useEffect, useState } from "react";
import { error_text, invoke } from "../../bridge";
import type { PageShared } from "../../common/page";

// The scan history is read afresh each time the page opens and whenever a new report arrives.
export function use_history_page(shared: PageShared): unknown[] {
  const { shell, report, view, set_warning } = shared;
  const [rows, setRows] = useState<unknown[]>([]);
  useEffect(() => {
    if (shell && view.page === "history") invoke("history").then(setRows, (e) => set_warning(error_text(e)));
  }, [shell, report, view.page]);
  return rows;
}
