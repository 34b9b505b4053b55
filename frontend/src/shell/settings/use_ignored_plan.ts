import { useCallback, useState } from "react";
import {
  SAVE_FAILED_TEXT,
  read_ignored,
  restore_ignored,
} from "../../common/ignored_suggestions";
import type { IgnoredEntry } from "../../common/types";
import type { IgnoredPlan } from "./SettingsDialog";

// The cleanup page adds entries to the stored list, so the list is read again whenever the
// settings open.
export function use_ignored_plan(): IgnoredPlan & { reload: () => void } {
  const [ignored, setIgnored] = useState<IgnoredEntry[]>(() => read_ignored(localStorage));
  const [notice, setNotice] = useState("");
  const reload = useCallback(() => {
    setNotice("");
    setIgnored(read_ignored(localStorage));
  }, []);
  const restore = useCallback((entry: IgnoredEntry) => {
    const next = restore_ignored(localStorage, entry);
    if (next === null) setNotice(SAVE_FAILED_TEXT);
    else setIgnored(next);
  }, []);
  return { ignored, restore, notice, reload };
}
