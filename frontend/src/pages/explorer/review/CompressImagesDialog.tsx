import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { error_text, invoke } from "../../../bridge";
import {
  clamp_divider,
  divider_key,
  ESTIMATE_DELAY_MS,
  estimated_output,
  FIT,
  image_count,
  MAX_ZOOM,
  PREVIEW_DELAY_MS,
  VIEW_MODES,
  zoom_in,
  zoom_in_label,
  zoom_out,
  type ViewMode,
} from "./compress_rules";
import { format_size } from "../../../common/shared_rules";
import type { CleanupCandidate, CompressionEstimate, CompressionPreview, CompressionResult } from "../../../common/types";

export interface CompressImagesDialogProps {
  folder: CleanupCandidate;
  close: () => void;
}

interface Answers {
  preview: CompressionPreview | null;
  estimate: CompressionEstimate | null;
  saved: CompressionResult | null;
  error: string;
}

// Runs `request` `delay` ms after the last change of `key`; a newer change cancels the wait and
// drops the answer of a request already sent.
function use_delayed<T>(
  key: string,
  delay: number,
  clear: () => void,
  request: () => Promise<T>,
  take: (answer: T) => void,
  fail: (error: string) => void,
) {
  const latest = useRef({ request, take, fail, clear });
  latest.current = { request, take, fail, clear };
  useEffect(() => {
    latest.current.clear();
    let live = true;
    const timer = setTimeout(() => {
      latest.current.request().then(
        (answer) => live && latest.current.take(answer),
        (error) => live && latest.current.fail(error_text(error)),
      );
    }, delay);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [key, delay]);
}

function use_compression(folder: CleanupCandidate, quality: number, position: number) {
  const [answers, setAnswers] = useState<Answers>({ preview: null, estimate: null, saved: null, error: "" });
  const patch = (p: Partial<Answers>) => setAnswers((a) => ({ ...a, ...p }));
  const fail = (error: string) => patch({ error });
  use_delayed(
    JSON.stringify([folder.path, quality, position]),
    PREVIEW_DELAY_MS,
    () => patch({ preview: null, error: "", saved: null }),
    () => invoke("photo_copies", { folder: folder.path, preview: true, quality, position }),
    (answer) => patch({ preview: answer as CompressionPreview }),
    fail,
  );
  use_delayed(
    JSON.stringify([folder.path, quality]),
    ESTIMATE_DELAY_MS,
    () => patch({ estimate: null }),
    () => invoke("photo_copies", { folder: folder.path, preview: true, quality, position: null }),
    (answer) => patch({ estimate: answer as CompressionEstimate }),
    fail,
  );
  return { answers, patch };
}

interface StageProps {
  preview: CompressionPreview;
  position: number;
  mode: ViewMode;
  zoom: number;
  divider: number;
  setDivider: (d: number) => void;
}

function Stage({ preview, position, mode, zoom, divider, setDivider }: StageProps) {
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const drag = useRef<{ x: number; y: number } | null>(null);
  const stage = useRef<HTMLDivElement>(null);
  const dividing = useRef(false);
  useEffect(() => setPan({ x: 0, y: 0 }), [position, zoom, mode]);
  const transform = zoom === FIT ? undefined : `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`;
  const image = (data: string, label: string, clip?: string) => (
    <figure className={label === "Original" ? "original" : "output"} style={clip ? { clipPath: clip } : undefined}>
      <img src={`data:image/jpeg;base64,${data}`} alt="" draggable={false} style={{ transform }} />
      <figcaption>{label}</figcaption>
    </figure>
  );
  const to_divider = (e: PointerEvent) => {
    const box = stage.current?.getBoundingClientRect();
    if (box && box.width > 0) setDivider(clamp_divider(Math.round((100 * (e.clientX - box.left)) / box.width)));
  };
  const down = (e: PointerEvent) => {
    if (zoom !== FIT) drag.current = { x: e.clientX - pan.x, y: e.clientY - pan.y };
  };
  const move = (e: PointerEvent) => {
    if (dividing.current) return to_divider(e);
    if (drag.current) setPan({ x: e.clientX - drag.current.x, y: e.clientY - drag.current.y });
  };
  const up = () => {
    drag.current = null;
    dividing.current = false;
  };
  const on_key = (e: KeyboardEvent) => {
    const next = divider_key(divider, e.key);
    if (next === null) return;
    e.preventDefault();
    setDivider(next);
  };
  return (
    <div
      className={`stage ${mode === "Side by side" ? "sideBySide" : ""}`}
      ref={stage}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerLeave={up}
    >
      {mode === "Compare" ? (
        <>
          {image(preview.after, "Output")}
          {image(preview.before, "Original", `inset(0 ${100 - divider}% 0 0)`)}
          <div
            className="divider"
            role="slider"
            tabIndex={0}
            aria-label="Comparison divider"
            aria-valuemin={1}
            aria-valuemax={99}
            aria-valuenow={divider}
            style={{ left: `${divider}%` }}
            onKeyDown={on_key}
            onPointerDown={(e) => {
              e.stopPropagation();
              dividing.current = true;
            }}
          />
        </>
      ) : (
        <>
          {mode !== "Output" && image(preview.before, "Original")}
          {mode !== "Original" && image(preview.after, "Output")}
        </>
      )}
    </div>
  );
}

function ZoomButtons({ zoom, setZoom }: { zoom: number; setZoom: (z: number) => void }) {
  return (
    <span className="zoom">
      <button type="button" disabled={zoom === FIT} onClick={() => setZoom(zoom_out(zoom))}>
        −
      </button>
      <button type="button" aria-pressed={zoom === FIT} onClick={() => setZoom(FIT)}>
        Fit
      </button>
      <button type="button" aria-pressed={zoom === 1} onClick={() => setZoom(1)}>
        100%
      </button>
      <button type="button" disabled={zoom >= MAX_ZOOM} onClick={() => setZoom(zoom_in(zoom))}>
        {zoom_in_label(zoom)}
      </button>
    </span>
  );
}

function SizeLines({ answers, count }: { answers: Answers; count: number }) {
  const { preview, estimate } = answers;
  const output = estimate ? estimated_output(estimate) : null;
  return (
    <div className="compressSizes">
      <p>
        <b>{preview?.name ?? "Selected image"}</b>{" "}
        {preview ? `${format_size(preview.original)} → ${format_size(preview.encoded)}` : "—"}
      </p>
      {estimate ? (
        <p>
          <b>
            {count} images · estimate from {estimate.checked} samples
          </b>{" "}
          {output === null ? "Unavailable" : `${format_size(estimate.bytes)} → ~${format_size(output)}`}
        </p>
      ) : (
        <p>Estimating folder…</p>
      )}
    </div>
  );
}

// The preview of a lossy re-encoding of a photo folder, and the export of its smaller copies.
export function CompressImagesDialog({ folder, close }: CompressImagesDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [quality, setQuality] = useState(80);
  const [position, setPosition] = useState(0);
  const [mode, setMode] = useState<ViewMode>("Compare");
  const [zoom, setZoom] = useState(FIT);
  const [divider, setDivider] = useState(50);
  const [saving, setSaving] = useState(false);
  const { answers, patch } = use_compression(folder, quality, position);
  useEffect(() => {
    const d = dialog.current;
    if (d && !d.open) d.showModal?.();
    return () => d?.close?.();
  }, []);
  const count = image_count(answers.preview, answers.estimate, folder);
  const ready = answers.preview !== null && (answers.estimate?.checked ?? 0) > 0;
  const save = async () => {
    setSaving(true);
    try {
      const result = await invoke("photo_copies", { folder: folder.path, preview: false, quality, position: null });
      if (result) patch({ saved: result as CompressionResult });
    } catch (error) {
      patch({ error: error_text(error) });
    } finally {
      setSaving(false);
    }
  };
  return (
    <dialog
      className="compressDialog"
      aria-label="Compress images"
      ref={dialog}
      onCancel={(e) => {
        e.preventDefault();
        if (!saving) close();
      }}
    >
      <header className="compressHead">
        <b>Compress images</b>
        <button
          type="button"
          aria-label="Previous image"
          disabled={saving || position <= 0}
          onClick={() => setPosition(position - 1)}
        >
          <ChevronLeft />
        </button>
        <span>
          {position + 1} / {count}
        </span>
        <button
          type="button"
          aria-label="Next image"
          disabled={saving || position >= count - 1}
          onClick={() => setPosition(position + 1)}
        >
          <ChevronRight />
        </button>
        <button type="button" aria-label="Close" disabled={saving} onClick={close}>
          <X />
        </button>
      </header>
      <div className="compressTools">
        <label>
          JPEG quality{" "}
          <input
            type="range"
            min={10}
            max={100}
            value={quality}
            aria-label="JPEG quality"
            onChange={(e) => setQuality(Number(e.target.value))}
          />{" "}
          {quality}%
        </label>
        <span className="modes">
          {VIEW_MODES.map((m) => (
            <button type="button" key={m} aria-pressed={mode === m} onClick={() => setMode(m)}>
              {m}
            </button>
          ))}
        </span>
        <ZoomButtons zoom={zoom} setZoom={setZoom} />
      </div>
      {answers.preview ? (
        <Stage preview={answers.preview} position={position} mode={mode} zoom={zoom} divider={divider} setDivider={setDivider} />
      ) : (
        <div className="stage empty">{answers.error || "Encoding local preview…"}</div>
      )}
      <SizeLines answers={answers} count={count} />
      {answers.preview && answers.error && (
        <p className="warn" role="alert">
          {answers.error}
        </p>
      )}
      {answers.saved ? (
        <p className="actionLine">
          {answers.saved.smaller} smaller copies saved · {answers.saved.skipped} skipped · {answers.saved.destination}
        </p>
      ) : (
        <div className="actionLine">
          <button type="button" className="primary" disabled={!ready || saving} onClick={save}>
            {saving ? "Saving…" : "Choose export folder"}
          </button>
          <small>
            Lossy JPEG at original dimensions. Metadata may change. Only smaller copies are saved. Originals stay in
            place.
          </small>
        </div>
      )}
    </dialog>
  );
}
