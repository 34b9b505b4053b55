import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useRef, useState } from "react";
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

export function LargestFilesList(props: LargestFilesListProps) {
  const { trail, setTrail, beyondMap, reset, icons, preview } = props;
  const cursor = trail.length > 0 ? trail[trail.length - 1] : null;
  const [retry, setRetry] = useState(0);
  const { page, failed, setPage, setFailed } = use_file_page(props, cursor, retry);
  const panel = useRef<HTMLElement>(null);
  const go = (next: number[]) => {
    setPage(null);
    setFailed(false);
    setTrail(next);
    panel.current?.focus({ preventScroll: true });
    panel.current?.scrollIntoView?.({ block: "start" });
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
