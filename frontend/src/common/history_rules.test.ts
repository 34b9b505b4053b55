import { describe, expect, it } from "vitest";
import { HISTORY_DEPTH, INITIAL_NAV, adopt_report, go_history, patch_view, push_history, type Nav } from "./history_rules";

const at = (y: number) => ({ y, legend: y * 2, expanded: [{ open: true, scroll: y }] });

describe("navigation history", () => {
  it("pushes snapshots with scroll positions and clears the future", () => {
    let nav = push_history(INITIAL_NAV, at(10));
    nav = patch_view(nav, { page: "duplicates" });
    expect(nav.past).toHaveLength(1);
    expect(nav.past[0]).toMatchObject({ page: "explorer", y: 10, legend: 20, expanded: [{ open: true, scroll: 10 }] });
    nav = go_history(nav, false, at(30))!;
    expect(nav.view.page).toBe("explorer");
    expect(nav.future[0]).toMatchObject({ page: "duplicates", y: 30 });
    expect(nav.restoring).toMatchObject({ page: "explorer", y: 10 });
    nav = push_history(nav, at(0));
    expect(nav.future).toEqual([]);
    expect(nav.restoring).toBeNull();
  });

  it("keeps at most 40 snapshots; the 41st push drops the oldest", () => {
    let nav: Nav = INITIAL_NAV;
    for (let i = 0; i < HISTORY_DEPTH + 1; i++) nav = patch_view(push_history(nav, at(i)), { limit: 100 + i });
    expect(nav.past).toHaveLength(HISTORY_DEPTH);
    expect(nav.past[0].y).toBe(1);
    let steps = 0;
    for (let next = go_history(nav, false, at(0)); next; next = go_history(nav, false, at(0))) {
      nav = next;
      steps++;
    }
    expect(steps).toBe(40);
    expect(nav.view.limit).toBe(100);
  });

  it("walks forward again to the view it left", () => {
    let nav = patch_view(push_history(INITIAL_NAV, at(0)), { query: "x", trail: [50] });
    nav = go_history(nav, false, at(5))!;
    expect(nav.view.query).toBe("");
    nav = go_history(nav, true, at(0))!;
    expect(nav.view).toMatchObject({ query: "x", trail: [50] });
    expect(nav.past).toHaveLength(1);
    expect(nav.future).toEqual([]);
    expect(go_history(nav, true, at(0))).toBeNull();
  });

  it("a new report empties both lists and keeps the duplicate scope", () => {
    let nav = patch_view(push_history(INITIAL_NAV, at(0)), { scope: "Photos", page: "duplicates", folder: true });
    nav = adopt_report(nav);
    expect(nav.past).toEqual([]);
    expect(nav.future).toEqual([]);
    expect(nav.view).toMatchObject({ scope: "Photos", page: "explorer", folder: false, stack: [], limit: 50 });
  });
});
