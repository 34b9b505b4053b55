import { useCallback, useEffect, useRef, useState } from "react";
import { error_text, invoke } from "../bridge";
import { recheck_notice, replace_suggestion, sample_batch } from "./cleanup_plan_rules";
import {
  SAVE_FAILED_TEXT,
  read_ignored,
  same_entry,
  with_ignored,
  without_ignored,
  write_ignored,
} from "./ignored_suggestions";
import { use_keyed_state } from "./keyed_state";
import type { CleanupBatch, CleanupCandidate, IgnoredEntry, ScanResult } from "./types";

const FIRST_LIMIT = 4;

// The one plan state, owned by the shell: the Cleanup plan page, the Disk explorer's folder lists
// and the settings' ignored suggestions all read it, so a change made in one shows in the others.
export interface CleanupPlan {
  // The last answer for the current report; undefined while it is being asked for.
  batch: CleanupBatch | undefined;
  error: string;
  sample: boolean;
  ignored: IgnoredEntry[];
  // Each answers whether the changed list could be stored (and so was adopted).
  ignore: (entry: IgnoredEntry) => boolean;
  silent: (entry: IgnoredEntry) => boolean;
  restore: (entry: IgnoredEntry) => boolean;
  // The path being measured again, empty when none.
  pending: string;
  recheck: (candidate: CleanupCandidate) => Promise<void>;
  notice: string;
  refresh: () => void;
  limit: number;
  more: (limit: number) => void;
  excluded: readonly string[];
}

interface Asked {
  report: ScanResult;
  excluded: string;
  counter: number;
}

// Asks for the plan of a report once it is wanted, and again whenever the kept-out categories
// change or the user refreshes; an answer that a newer request or a new report overtook is dropped.
export function use_cleanup_plan(
  report: ScanResult,
  sample: boolean,
  excluded: readonly string[],
  active: boolean,
): CleanupPlan {
  const [batch, setBatch] = use_keyed_state<CleanupBatch | undefined>(undefined, [report]);
  const [error, setError] = use_keyed_state("", [report]);
  const [limit, setLimit] = useState(FIRST_LIMIT);
  const [counter, setCounter] = useState(0);
  const [notice, setNotice] = useState("");
  const [pending, setPending] = useState("");
  const [ignored, setIgnored] = useState(() => read_ignored(localStorage));
  const asked = useRef<Asked | null>(null);
  const sequence = useRef(0);
  const current = useRef(report);
  current.current = report;
  const pendingRef = useRef("");

  const excludedKey = JSON.stringify(excluded);
  useEffect(() => {
    const last = asked.current;
    const fresh = last?.report !== report;
    if (fresh && !active && !sample) return;
    if (!fresh && last.excluded === excludedKey && last.counter === counter) return;
    asked.current = { report, excluded: excludedKey, counter };
    const id = ++sequence.current;
    setLimit(FIRST_LIMIT);
    setError("");
    if (sample) return setBatch(sample_batch(report));
    setBatch(undefined);
    const overtaken = () => id !== sequence.current || current.current !== report;
    invoke("cleanup_candidates", { excluded: JSON.parse(excludedKey) as string[], refresh: counter > 0 }).then(
      (answer) => {
        if (!overtaken()) setBatch(answer);
      },
      (e) => {
        if (!overtaken()) setError(error_text(e));
      },
    );
  }, [report, sample, excludedKey, counter, active]);

  const recheck = useCallback(
    async (candidate: CleanupCandidate) => {
      if (pendingRef.current) return;
      const { path } = candidate;
      const asked_for = current.current;
      pendingRef.current = path;
      setPending(path);
      setNotice("");
      try {
        const answer = await invoke("refresh_suggestion", { path });
        if (current.current === asked_for) setBatch((b) => b && replace_suggestion(b, candidate, answer.item));
        setNotice(recheck_notice(candidate, answer, Date.now() / 1000));
      } catch (e) {
        setNotice(error_text(e));
      } finally {
        pendingRef.current = "";
        setPending("");
      }
    },
    [setBatch],
  );

  // The list is adopted only once local storage holds it.
  const save = (next: IgnoredEntry[]) => {
    const stored = write_ignored(localStorage, next);
    if (stored) setIgnored(next);
    else setNotice(SAVE_FAILED_TEXT);
    return stored;
  };

  return {
    batch,
    error,
    sample,
    ignored,
    ignore: (entry) => save(with_ignored(ignored, entry)),
    silent: (entry) => ignored.some((e) => same_entry(e, entry)),
    restore: (entry) => save(without_ignored(ignored, entry)),
    pending,
    recheck,
    notice,
    refresh: () => setCounter((n) => n + 1),
    limit,
    more: setLimit,
    excluded,
  };
}
