import { ChevronLeft, ChevronRight, File, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { invoke, is_mac, is_windows } from "../bridge";
import { DETAIL_DELAY_MS, PREVIEW_LIMIT, file_type_text, peer_index, time_text } from "../common/files_rules";
import { use_return_focus } from "../common/return_focus";
import { base_name, format_size } from "../common/shared_rules";
import type { FileDetail, FilePreview, ScanItem } from "../common/types";

export interface FilePreviewDialogProps {
  selection: FilePreview;
  sample: boolean;
  change: (selection: FilePreview | null) => void;
}

// The detail of the item shown; an answer for an item that is no longer shown is dropped.
function use_file_detail(item: ScanItem, sample: boolean) {
  const [detail, setDetail] = useState<FileDetail | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    setDetail(null);
    setError("");
    if (sample) return;
    let live = true;
    const timer = setTimeout(() => {
      invoke("file_detail", { path: item.path }).then(
        (answer) => live && setDetail(answer),
        (e: string) => live && setError(e),
      );
    }, DETAIL_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [item, sample]);
  return { detail, error, setError };
}

function PreviewArea({ item, sample, detail, error }: { item: ScanItem; sample: boolean; detail: FileDetail | null; error: string }) {
  if (sample) return <p>Sample file · Scan a folder to preview your files</p>;
  if (error) return <p role="alert">{error}</p>;
  if (!detail) return <p>Loading preview…</p>;
  if (detail.image) return <img alt={base_name(item.path)} src={`data:image/png;base64,${detail.image}`} />;
  if (detail.text !== null)
    return <pre>{detail.logical > PREVIEW_LIMIT ? `${detail.text}\n… Preview limited to 32 KB` : detail.text}</pre>;
  return <p>No preview available for this file type.</p>;
}

function facts(item: ScanItem, detail: FileDetail | null): [string, string][] {
  const rows: [string, string][] = [
    ["Category", item.cat],
    ["File type", file_type_text(item.path)],
    ["File size", detail ? `${detail.logical.toLocaleString()} bytes` : format_size(item.size)],
    ["Allocated", detail?.allocated != null ? format_size(detail.allocated) : "—"],
  ];
  if (detail?.exclusive != null) rows.push(["Unique to this file", format_size(detail.exclusive)]);
  rows.push(["Created", time_text(detail?.created)], ["Modified", time_text(detail?.modified)]);
  rows.push(["Read only", detail ? (detail.readonly ? "Yes" : "No") : "—"]);
  return rows;
}

export function FilePreviewDialog({ selection, sample, change }: FilePreviewDialogProps) {
  const { item, peers } = selection;
  const dialog = useRef<HTMLDialogElement>(null);
  const { detail, error, setError } = use_file_detail(item, sample);
  use_return_focus(true);
  useEffect(() => {
    const d = dialog.current;
    if (d && !d.open) d.showModal();
  }, []);
  const at = peer_index(peers, item);
  const move = (step: number) => {
    const target = at < 0 ? undefined : peers[at + step];
    if (target) change({ item: target, peers });
  };
  const on_key = (e: KeyboardEvent) => {
    if (e.key === "ArrowLeft") move(-1);
    if (e.key === "ArrowRight") move(1);
  };
  const on_click = (e: MouseEvent) => e.target === dialog.current && change(null);
  const reveal = () => invoke("reveal_file", { path: item.path }).catch((e: string) => setError(e));
  return (
    <dialog
      className="inspector"
      aria-label="File preview"
      ref={dialog}
      onKeyDown={on_key}
      onClick={on_click}
      onCancel={(e) => {
        e.preventDefault();
        change(null);
      }}
    >
      <div className="inspectorContent">
        <header>
          <File />
          <b>{base_name(item.path)}</b>
          <button type="button" aria-label="Previous file" disabled={at <= 0} onClick={() => move(-1)}>
            <ChevronLeft />
          </button>
          <button type="button" aria-label="Next file" disabled={at < 0 || at >= peers.length - 1} onClick={() => move(1)}>
            <ChevronRight />
          </button>
          <button type="button" aria-label="Close preview" onClick={() => change(null)}>
            <X />
          </button>
        </header>
        <div className="inspectorBody">
          <div className="media">
            <PreviewArea item={item} sample={sample} detail={detail} error={error} />
          </div>
          <aside className="facts">
            <h4>File info</h4>
            <dl>
              {facts(item, detail).map(([term, value]) => (
                <div key={term}>
                  <dt>{term}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
            <h4>Location</h4>
            <p className="path" data-reveal={item.path}>
              {item.path}
            </p>
            {!sample && detail && (is_mac() || is_windows()) && (
              <button type="button" className="quiet" onClick={reveal}>
                Show in {is_windows() ? "File Explorer" : "Finder"}
              </button>
            )}
          </aside>
        </div>
      </div>
    </dialog>
  );
}
