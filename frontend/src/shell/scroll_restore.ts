// Scroll positions of the view, taken into history snapshots and put back by Back and Forward.
import type { ScrollState } from "../common/history_rules";

function main_details(): HTMLDetailsElement[] {
  return [...document.querySelectorAll<HTMLDetailsElement>("main details")];
}

export function capture_scroll(): ScrollState {
  const legend = document.querySelector<HTMLElement>(".scroll");
  return {
    y: window.scrollY,
    legend: legend?.scrollTop ?? 0,
    expanded: main_details().map((d) => ({ open: d.open, scroll: d.scrollTop })),
  };
}

const SETTLE_PX = 2;
const GIVE_UP_MS = 2500;

// Applies the positions before paint; while the restored view is still growing (lazy lists), the
// window is scrolled again after each size change until it lands. Returns the cancel function.
export function restore_scroll(target: ScrollState, done: () => void): () => void {
  main_details().forEach((d, i) => {
    d.open = target.expanded[i]?.open ?? false;
    d.scrollTop = target.expanded[i]?.scroll ?? 0;
  });
  const legend = document.querySelector<HTMLElement>(".scroll");
  if (legend) legend.scrollTop = target.legend;
  window.scrollTo(0, target.y);
  const landed = () => Math.abs(window.scrollY - target.y) <= SETTLE_PX;
  if (landed() || typeof ResizeObserver === "undefined") {
    done();
    return () => {};
  }
  let stopped = false;
  const observer = new ResizeObserver(() => {
    window.scrollTo(0, target.y);
    if (landed()) stop();
  });
  const timer = setTimeout(() => stop(), GIVE_UP_MS);
  const stop = () => {
    if (stopped) return;
    stopped = true;
    observer.disconnect();
    clearTimeout(timer);
    window.removeEventListener("wheel", stop);
    done();
  };
  observer.observe(document.body);
  window.addEventListener("wheel", stop, { passive: true });
  return () => {
    stopped = true;
    observer.disconnect();
    clearTimeout(timer);
    window.removeEventListener("wheel", stop);
  };
}
