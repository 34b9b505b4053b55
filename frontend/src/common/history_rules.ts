// The snapshots of the view that Back and Forward walk, and the pure steps of the navigation history.
import { CONTACTS, type View } from "./page";

export const HISTORY_DEPTH = 40;

export interface ScrollState {
  y: number;
  legend: number;
  expanded: { open: boolean; scroll: number }[];
}

export type NavigationSnapshot = View & ScrollState;

export interface Nav {
  view: View;
  past: NavigationSnapshot[];
  future: NavigationSnapshot[];
  restoring: NavigationSnapshot | null;
}

export const INITIAL_VIEW: View = {
  page: "explorer",
  // The first duplicate scope: the card review of a vCard export.
  scope: CONTACTS,
  stack: [],
  folder: false,
  focus: "",
  query: "",
  beyondMap: false,
  limit: 50,
  trail: [],
};

export const INITIAL_NAV: Nav = { view: INITIAL_VIEW, past: [], future: [], restoring: null };

export function snapshot(view: View, scroll: ScrollState): NavigationSnapshot {
  return { ...view, ...scroll };
}

function view_of(s: NavigationSnapshot): View {
  const { page, scope, stack, folder, focus, query, beyondMap, limit, trail } = s;
  return { page, scope, stack, folder, focus, query, beyondMap, limit, trail };
}

export function push_history(nav: Nav, scroll: ScrollState): Nav {
  const past = [...nav.past.slice(-(HISTORY_DEPTH - 1)), snapshot(nav.view, scroll)];
  return { ...nav, past, future: [], restoring: null };
}

export function patch_view(nav: Nav, patch: Partial<View>): Nav {
  return { ...nav, view: { ...nav.view, ...patch } };
}

// Steps back or forward; null when there is nowhere to go. The caller clears what the target's
// scope change implies (the duplicate review) and restores scroll positions from `restoring`.
export function go_history(nav: Nav, forward: boolean, scroll: ScrollState): Nav | null {
  const source = forward ? nav.future : nav.past;
  const target = source[source.length - 1];
  if (!target) return null;
  const here = snapshot(nav.view, scroll);
  const past = forward ? [...nav.past, here] : nav.past.slice(0, -1);
  const future = forward ? nav.future.slice(0, -1) : [...nav.future, here];
  return { view: view_of(target), past, future, restoring: target };
}

// A new report empties both lists and returns to the top of the Disk explorer, keeping the duplicate scope.
export function adopt_report(nav: Nav): Nav {
  return {
    view: { ...INITIAL_VIEW, scope: nav.view.scope },
    past: [],
    future: [],
    restoring: null,
  };
}
