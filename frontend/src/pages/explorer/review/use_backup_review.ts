import { useEffect, useRef, useState } from "react";
import { NO_REVIEW, request_backup_review, type BackupReviewState } from "./backup_review_rules";
import type { ScanResult } from "../../../common/types";

interface Shown extends BackupReviewState {
  report: ScanResult | null;
}

// The device-backup review of the current report: asked for the first time `wanted` holds for a
// report, then again whenever `refresh` grows. Only the newest request of the current report
// changes what is shown.
export function use_backup_review(report: ScanResult, wanted: boolean, refresh: number): BackupReviewState {
  const [shown, setShown] = useState<Shown>({ report: null, ...NO_REVIEW });
  const asked = useRef<{ report: ScanResult | null; refresh: number }>({ report: null, refresh });
  const latest = useRef(0);
  useEffect(() => {
    const before = asked.current;
    const again = before.report === report && refresh > before.refresh;
    if (!again && (before.report === report || !wanted)) return;
    asked.current = { report, refresh };
    const request = ++latest.current;
    void request_backup_review((state) => {
      if (latest.current === request) setShown({ report, ...state });
    });
  }, [report, wanted, refresh]);
  return shown.report === report ? shown : NO_REVIEW;
}
