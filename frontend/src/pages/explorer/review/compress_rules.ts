// The compression preview's rules: the folder estimate, the image count, zoom steps and the
// comparison divider.
import type { CleanupCandidate, CompressionEstimate, CompressionPreview } from "../../../common/types";

export const VIEW_MODES = ["Original", "Side by side", "Compare", "Output"] as const;
export type ViewMode = (typeof VIEW_MODES)[number];

export const PREVIEW_DELAY_MS = 260;
export const ESTIMATE_DELAY_MS = 480;

// Zoom 0 means fit to the stage; other values are the scale of the images.
export const FIT = 0;
export const MAX_ZOOM = 4;

export function estimated_output(estimate: CompressionEstimate): number | null {
  if (estimate.original === 0) return null;
  return Math.round((estimate.bytes * estimate.compressed) / estimate.original);
}

export function image_count(
  preview: CompressionPreview | null,
  estimate: CompressionEstimate | null,
  folder: CleanupCandidate,
): number {
  return preview?.total ?? estimate?.total ?? folder.files;
}

export function zoom_out(zoom: number): number {
  return zoom <= 0.5 ? FIT : zoom / 2;
}

export function zoom_in(zoom: number): number {
  return zoom === FIT ? 1 : Math.min(MAX_ZOOM, zoom * 2);
}

// The "+" button names the zoom when it is above 100 % or exactly 50 %.
export function zoom_in_label(zoom: number): string {
  return zoom > 1 || zoom === 0.5 ? `+ ${zoom * 100}%` : "+";
}

export function clamp_divider(percent: number): number {
  return Math.min(99, Math.max(1, percent));
}

export function divider_key(divider: number, key: string): number | null {
  if (key === "ArrowLeft") return clamp_divider(divider - 2);
  if (key === "ArrowRight") return clamp_divider(divider + 2);
  return null;
}
