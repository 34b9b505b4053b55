import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { invoke } from "../../bridge";
import { FileLabel } from "../../common/FileLabel";
import { page_bar_text, request_delay, sample_file_page } from "../../common/files_rules";
import { format_size } from "../../common/shared_rules";
import type { FilePage, ScanItem } from "../../common/types";

export interface LargestFilesListProps {
  root: string;
  category: string | null;
  direct: boolean;
  query: string;
  beyondMap: boolean;
  trail: number[];
  setTrail: (trail: number[]) => void;
  reset: () => void;
  icons: Record<string, string>;
  demo: ScanItem[] | null;
  preview: (item: ScanItem, peers: ScanItem[]) => void;
}

function fetch_page(props: LargestFilesListProps, cursor: number | null): Promise<FilePage> {
  if (props.demo) return Promise.resolve(sample_file_page(props.demo, props.query, cursor));
  const { root, category, direct, query, beyondMap } = props;
  return invoke("find_files", { root, category, direct, query, cursor, beyondMap });
}

// Any change of inputs abandons the scheduled or running request, so only the current answer lands.
function use_file_page(props: LargestFilesListProps, cursor: number | null, retry: number) {
  const [page, setPage] = useState<FilePage | null>(null);
  const [failed, setFailed] = useState(false);
  const latest = useRef(props);
  latest.current = props;
  const { root, category, direct, query, beyondMap, demo } = props;
  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      fetch_page(latest.current, cursor).then(
        (answer) => live && setPage(answer),
        () => live && setFailed(true),
      );
    }, request_delay(query, cursor));
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [root, category, direct, query, beyondMap, demo, cursor, retry]);
  return { page, failed, setPage, setFailed };
}

function PageBar({ trail, page, go }: { trail: number[]; page: FilePage; go: (t: number[]) => void }) {
  if (trail.length === 0 && page.next === null) return null;
  return (
    <div className="filePageBar">
      <button type="button" disabled={trail.length === 0} onClick={() => go(trail.slice(0, -1))}>
        <ChevronLeft /> Previous
      </button>
      <span>{page_bar_text(trail.length, page.items.length)}</span>
      <button type="button" disabled={page.next === null} onClick={() => go([...trail, page.next!])}>
        Next <ChevronRight />
      </button>
    </div>
  );
}

function to_top(panel: HTMLElement | null) {
  panel?.focus({ preventScroll: true });
  panel?.scrollIntoView?.({ block: "start" });
}

// Paging shows "Finding files…" in place of the list until the answer lands, and the shorter view
// pulls the window's scroll back; so the list goes to the top once at the step and again when the
// page it went to is shown.
function use_to_top_after_paging(panel: RefObject<HTMLElement | null>, trail: number[], shown: boolean) {
  const pending = useRef<string | null>(null);
  const key = JSON.stringify(trail);
  useLayoutEffect(() => {
    if (pending.current === null || !shown) return;
    if (pending.current === key) to_top(panel.current);
    pending.current = null;
  }, [panel, key, shown]);
  return (next: number[]) => {
    pending.current = JSON.stringify(next);
    to_top(panel.current);
  };
}

export function LargestFilesList(props: LargestFilesListProps) {
  const { trail, setTrail, beyondMap, reset, icons, preview } = props;
  const cursor = trail.length > 0 ? trail[trail.length - 1] : null;
  const [retry, setRetry] = useState(0);
  const { page, failed, setPage, setFailed } = use_file_page(props, cursor, retry);
  const panel = useRef<HTMLElement>(null);
  const paged = use_to_top_after_paging(panel, trail, page !== null || failed);
  const go = (next: number[]) => {
    setPage(null);
    setFailed(false);
    setTrail(next);
    paged(next);
  };
  return (
    <section className="panel filePages" aria-label="Largest files" aria-busy={!page && !failed} tabIndex={-1} ref={panel}>
      {beyondMap && (
        <div className="filePageBar">
          <span>Showing files beyond the map preview</span>
          <button type="button" onClick={reset}>
            Start at the largest
          </button>
        </div>
      )}
      {failed ? (
        <div className="filePageBar">
          <span role="alert">Could not load these files.</span>
          <button
            type="button"
            onClick={() => {
              setFailed(false);
              setRetry((n) => n + 1);
            }}
          >
            Try again
          </button>
        </div>
      ) : page ? (
        <>
          {trail.length > 0 && <PageBar trail={trail} page={page} go={go} />}
          {page.items.map((item) => (
            <button
              type="button"
              key={item.path}
              className="line previewFile"
              title="Preview and file info"
              data-reveal={item.path}
              onClick={() => preview(item, page.items)}
            >
              <FileLabel item={item} icons={icons} />
              <strong>{format_size(item.size)}</strong>
              <ChevronRight />
            </button>
          ))}
          {page.items.length === 0 && <p className="empty">No matching files.</p>}
          <PageBar trail={trail} page={page} go={go} />
        </>
      ) : (
        <p className="empty">Finding files…</p>
      )}
    </section>
  );
}
