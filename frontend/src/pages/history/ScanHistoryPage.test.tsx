// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppShell } from "../../shell/AppShell";
import { AGREEMENT_KEY } from "../../shell/agreement_rules";
import type { HistoryEntry, HistoryTotals, ScanResult } from "../../common/types";
import { button, click, fake_shell, mount, settle, type Mounted } from "../../test_support";
import { ScanGrowthTable } from "./ScanHistoryPage";

const totals = (stamp: number, bytes: number, categories: Record<string, number> | null = {}): HistoryTotals => ({
  stamp,
  bytes,
  files: 10,
  errors: 0,
  categories,
});

const entry = (id: number, root: string, current: HistoryTotals, previous: HistoryTotals | null): HistoryEntry => ({
  id,
  root,
  current,
  previous,
});

const restored = (root: string): ScanResult => ({
  root,
  items: [],
  count: 0,
  skipped: 0,
  errors: 0,
  allocated: false,
  cached: true,
  stamp: 1_700_000_000,
  saved: true,
  history_failed: false,
  sources: [],
  capacity: null,
});

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

const sections = (m: Mounted) =>
  [...m.container.querySelectorAll(".growthEntry")].map((el) => [
    el.querySelector("b")?.textContent,
    el.tagName === "DETAILS" ? ((el as HTMLDetailsElement).open ? "open" : "closed") : "line",
  ]);

describe("ScanGrowthTable", () => {
  it("asks for a first scan when there is no history", async () => {
    mounted = await mount(<ScanGrowthTable rows={[]} drives={[]} />);
    expect(mounted.container.querySelector(".note")?.textContent).toBe("Run a scan to begin tracking changes.");
    expect(mounted.container.querySelectorAll(".growthEntry")).toHaveLength(0);
  });

  it("opens the newest entry with a previous scan and moves the open section to a newer entry", async () => {
    const older = entry(
      2,
      "/data/Photos",
      totals(2000, 4_000_000, { Photos: 4_000_000, Music: 0 }),
      totals(1000, 5_500_000, { Photos: 3_000_000, Music: 2_500_000 }),
    );
    const first = entry(1, "/data/Music", totals(900, 1000), null);
    mounted = await mount(<ScanGrowthTable rows={[older, first]} drives={[]} />);
    expect(sections(mounted)).toEqual([
      ["Photos", "open"],
      ["Music", "line"],
    ]);
    expect(mounted.container.querySelector(".growthEntry .change")?.textContent).toBe("\u22121.5 MB");
    expect(mounted.container.querySelector(".growthEntry.first .change")?.textContent).toBe("First scan");
    expect(mounted.container.querySelector(".growthEntry.first details, .growthEntry.first table")).toBeNull();
    const table = [...mounted.container.querySelectorAll(".growthTable tbody tr")].map((tr) =>
      [...tr.querySelectorAll("td")].map((td) => td.textContent),
    );
    expect(table).toEqual([
      ["Photos", "+1 MB", "4 MB"],
      ["Music", "\u22122.5 MB", "0 B"],
    ]);
    expect(mounted.container.querySelector(".growthTable tbody tr td.shrank .track i")?.getAttribute("style")).toContain(
      "width: 100%",
    );

    const newer = entry(3, "/data/Photos", totals(3000, 4_000_000, null), older.current);
    await mounted.root.render(<ScanGrowthTable rows={[newer, older, first]} drives={[]} />);
    await settle();
    expect(sections(mounted)).toEqual([
      ["Photos", "open"],
      ["Photos", "closed"],
      ["Music", "line"],
    ]);
    expect(mounted.container.querySelector(".comparison .note")?.textContent).toMatch(
      /^Category details are unavailable for this comparison\./,
    );
  });
});

describe("the Scan history page in the shell", () => {
  it("reopens a saved scan, which then reads Open and cannot be pressed", async () => {
    localStorage.setItem(AGREEMENT_KEY, "yes");
    const saved = [
      { root: "/data/Photos", stamp: 1_700_000_000, count: 1234 },
      { root: "C:\\", stamp: 1_600_000_000, count: 5 },
    ];
    const shell = fake_shell({
      saved_scans: () => saved,
      history: () => [entry(1, "/data/Photos", totals(1_700_000_000, 10), null)],
      protected_folders_blocked: () => false,
      fixed_drives: () => [],
      app_icons: () => ({}),
      start_disk_scan: () => false,
      restore: ({ root }) => (root === null ? null : restored(root)),
    });
    mounted = await mount(<AppShell />);
    await settle();
    expect(shell.names()).not.toContain("history");
    await click(button(mounted.container, "Scan history"));
    await settle();
    expect(shell.names()).toContain("history");
    const lines = () =>
      [...mounted!.container.querySelectorAll(".savedScans button")].map((b) => [
        b.querySelector("b")?.textContent,
        b.querySelector("strong, .reopen")?.textContent?.trim(),
        (b as HTMLButtonElement).disabled,
      ]);
    expect(lines()).toEqual([
      ["Photos", "Reopen", false],
      ["Drive C:", "Reopen", false],
    ]);
    await click(mounted.container.querySelector(".savedScans button"));
    await settle();
    expect(shell.calls).toContainEqual(["restore", { root: "/data/Photos" }]);
    // The reopened scan shows in the explorer; back on this page its entry is the open one.
    await click(button(mounted.container, "Scan history"));
    await settle();
    expect(lines()).toEqual([
      ["Photos", "Open", true],
      ["Drive C:", "Reopen", false],
    ]);
  });

  it("offers the cleanup history between the saved scans and the growth table, outside sample mode only", async () => {
    localStorage.setItem(AGREEMENT_KEY, "yes");
    const shell = fake_shell({
      saved_scans: () => [{ root: "/data/Photos", stamp: 1_700_000_000, count: 1234 }],
      history: () => [],
      protected_folders_blocked: () => false,
      fixed_drives: () => [],
      app_icons: () => ({}),
      start_disk_scan: () => false,
      restore: ({ root }) => (root === null ? null : restored(root)),
      cleanup_history: () => [
        { stamp: 1_700_000_000, name: "setup.msi", kind: "Installer", before: 400, after: 0, saved: 400, action: "No longer present" },
      ],
    });
    mounted = await mount(<AppShell />);
    await settle();
    await click(button(mounted.container, "Scan history"));
    await settle();
    const order = () =>
      [...mounted!.container.querySelector(".historyPage")!.children].map((el) => el.classList[el.classList.length - 1]);
    expect(button(mounted.container, "Cleanup history")).toBeUndefined();
    expect(order()).toEqual(["savedScans", "growth"]);

    await click(mounted.container.querySelector(".savedScans button"));
    await settle();
    await click(button(mounted.container, "Scan history"));
    await settle();
    expect(order()).toEqual(["savedScans", "historyActions", "growth"]);
    await click(button(mounted.container, "Cleanup history"));
    await settle();
    expect(shell.names()).toContain("cleanup_history");
    expect(mounted.container.querySelector("dialog.cleanupHistory .historyTotal")?.textContent).toBe(
      "400 B estimated space recovered · 1 event",
    );
  });
});
