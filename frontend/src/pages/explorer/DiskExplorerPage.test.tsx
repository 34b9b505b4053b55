// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppShell } from "../../shell/AppShell";
import { click, fake_shell, mount, settle, startup_answers, type Handlers, type Mounted } from "../../test_support";
import type { ScanResult, SourceGroup } from "../../common/types";

const root = "/home/ann";
const backups = `${root}/Library/Application Support/MobileSync/Backup`;
const report: ScanResult = {
  root,
  items: [
    { path: `${backups}/aa/Info.plist`, size: 4000, cat: "iOS backups" },
    { path: `${backups}/bb/Info.plist`, size: 6000, cat: "iOS backups" },
    { path: `${root}/Games/steamapps/common/Atlas/data.pak`, size: 3000, cat: "Games" },
  ],
  count: 3,
  stamp: 1_700_000_000,
  sources: [
    { kind: "Apple device backups", path: `${backups}/bb`, bytes: 6000, files: 1 },
    { kind: "Apple device backups", path: `${backups}/aa`, bytes: 4000, files: 1 },
    { kind: "Steam games", path: `${root}/Games/steamapps/common/Atlas`, bytes: 3000, files: 1 },
  ],
  capacity: null,
};
const group = (name: string, bytes: number, extra: Partial<SourceGroup["backup"]> = {}): SourceGroup => ({
  path: `${backups}/${name}`,
  kind: "Apple device backups",
  bytes,
  count: 1,
  direct: false,
  backup: { family: 1, device: `Phone ${name}`, ...extra },
});
// As category_groups answers: largest first, the newer backup second.
const groups = [
  group("bb", 6000, { date: "2024-01-01T00:00:00Z" }),
  group("aa", 4000, { date: "2025-01-01T00:00:00Z" }),
];

const handlers: Handlers = {
  ...startup_answers(report),
  find_files: () => ({ items: [], next: null }),
  category_groups: (args) => (args.category === "iOS backups" ? groups : []),
};

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

const legend_names = (m: Mounted) =>
  [...m.container.querySelectorAll(".legend .groupName b")].map((b) => b.textContent?.trim());
const legend_row = (m: Mounted, label: string) =>
  [...m.container.querySelectorAll(".legendRow")].find((r) => r.querySelector(".label")?.textContent === label);

async function open_backups(platform: string, extra: Handlers = {}) {
  const shell = fake_shell({ ...handlers, ...extra }, true, platform);
  mounted = await mount(<AppShell />);
  await settle();
  await click(legend_row(mounted, "iOS backups"));
  await settle();
  return shell;
}

describe("the Disk explorer's backup list", () => {
  it("on this build lists category_groups' rows in their order without a review, under the plain note", async () => {
    const shell = await open_backups("Linux x86_64");
    expect(shell.calls).toContainEqual(["category_groups", { category: "iOS backups" }]);
    expect(shell.names()).not.toContain("backup_review");
    expect(mounted!.container.querySelector(".legend h2")?.textContent).toMatch(/^Backup folders/);
    expect(legend_names(mounted!)).toEqual(["Phone bb", "Phone aa"]);
    expect(mounted!.container.querySelector(".backupNote")?.textContent).toMatch(/^ The newest backup counts in full/);
    expect(mounted!.container.querySelector(".warn[role=alert]")).toBeNull();
  });

  it("on a Mac asks for the review and shows its measured rows, newest of a device first", async () => {
    const measured = [
      { ...groups[0], backup: { ...groups[0].backup, allocation: { private: 1000, with_newer: 5000, newest: false } } },
      { ...groups[1], backup: { ...groups[1].backup, allocation: { private: 4000, with_newer: 0, newest: true } } },
    ];
    const shell = await open_backups("MacIntel", { backup_review: () => measured });
    expect(shell.names()).toContain("backup_review");
    expect(legend_names(mounted!)).toEqual(["Phone aa", "Phone bb"]);
    const sizes = [...mounted!.container.querySelectorAll(".legendRow strong")].map((s) => s.textContent);
    expect(sizes).toEqual(["4 KB full size", "1 KB unshared"]);
  });

  it("shows the review's failure in the note and keeps full sizes", async () => {
    await open_backups("MacIntel", { backup_review: () => Promise.reject("Scan a folder first") });
    expect(mounted!.container.querySelector(".backupNote")?.textContent).toBe(
      " Could not verify sharing. Full folder sizes are shown.",
    );
    expect(legend_names(mounted!)).toEqual(["Phone bb", "Phone aa"]);
  });
});

describe("the sources panel of the Disk explorer", () => {
  it("is offered by the breadcrumb, which scrolls to it", async () => {
    fake_shell(handlers);
    mounted = await mount(<AppShell />);
    await settle();
    const title = mounted.container.querySelector("#groups")!;
    expect(title.textContent).toContain("What’s using space");
    const scroll = vi.fn();
    (title as HTMLElement).scrollIntoView = scroll;
    await click(mounted.container.querySelector(".bar .seeGroups"));
    expect(scroll).toHaveBeenCalledWith({ block: "start" });

    // Inside a category only that category's kinds are listed; the group list has no panel.
    await click(legend_row(mounted, "Games"));
    await settle();
    expect(mounted.container.querySelector(".sources")).toBeNull();
    expect(mounted.container.querySelector(".seeGroups")).toBeNull();
  });
});
