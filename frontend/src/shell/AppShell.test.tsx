// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppShell } from "./AppShell";
import { AGREEMENT_KEY } from "./agreement_rules";
import { button, click, deferred, fake_shell, mount, settle, startup_answers, type Mounted } from "../test_support";
import type { FilePage, ScanResult } from "../common/types";
import { WelcomeGate } from "./WelcomeGate";

const scanned: ScanResult = {
  root: "/home/ann/fixture",
  items: [
    { path: "/home/ann/fixture/videos/a.mov", size: 3000, summary: false, cat: "Movies & video" },
    { path: "/home/ann/fixture/docs/b.pdf", size: 2000, summary: false, cat: "Documents" },
  ],
  count: 2,
  skipped: 1,
  errors: 0,
  allocated: false,
  cached: false,
  stamp: 1_700_000_000,
  saved: true,
  history_failed: false,
  sources: [],
  capacity: null,
};

const quiet_start = startup_answers(null);

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.useRealTimers();
});

// Types into a field the way a keystroke does: the value changes, then an input event bubbles.
async function type(input: HTMLInputElement | null, text: string) {
  if (!input) throw new Error("no field");
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

const subtitle = (m: Mounted) => m.container.querySelector(".header p")?.textContent;

describe("first start inside the shell", () => {
  it("sends no start-up command until the agreement is accepted", async () => {
    const shell = fake_shell(quiet_start);
    mounted = await mount(
      <WelcomeGate>
        <AppShell />
      </WelcomeGate>,
    );
    await settle();
    expect(shell.calls).toEqual([]);
    expect(mounted.container.textContent).toContain("Welcome to Sorvane AI");
    await click(button(mounted.container, "Agree and continue"));
    await settle();
    expect(localStorage.getItem(AGREEMENT_KEY)).toBe("yes");
    expect(shell.names()).toEqual(expect.arrayContaining(["saved_scans", "protected_folders_blocked", "fixed_drives"]));
    // Scans are remembered by default, so the newest saved scan is asked for; none keeps the sample.
    expect(shell.calls).toContainEqual(["restore", { root: null }]);
    expect(subtitle(mounted)).toBe("Sample data · Scan a folder to see your files.");
  });

  it("shows the agreement again for any stored value but yes", async () => {
    localStorage.setItem(AGREEMENT_KEY, "no");
    fake_shell(quiet_start);
    mounted = await mount(
      <WelcomeGate>
        <AppShell />
      </WelcomeGate>,
    );
    expect(button(mounted.container, "Agree and continue")).toBeDefined();
  });
});

describe("scans", () => {
  it("shows the progress card while scanning, then the new report", async () => {
    const answer = deferred<ScanResult>();
    const shell = fake_shell({ ...quiet_start, scan: () => answer.promise });
    mounted = await mount(<AppShell />);
    await settle();
    await click(button(mounted.container, "Quick scan"));
    expect(mounted.container.querySelector(".scanCard h2")?.textContent).toBe("Scanning home folder");
    await act(async () => shell.listeners.get("progress")?.([12, 3_400_000]));
    expect(mounted.container.querySelector(".scanStats")?.textContent).toContain("3.4 MB");
    answer.resolve(scanned);
    await settle();
    expect(mounted.container.querySelector(".overlay")).toBeNull();
    expect(subtitle(mounted)).toBe("2 files · 1 skipped · Logical sizes");
    expect(shell.calls).toContainEqual(["scan", { quick: true, disk: false, remember: true, refresh: false }]);
  });

  it("asks the disk-scan question beside the protected-folders one and restores once both answer", async () => {
    const blocked = deferred<boolean>();
    const shell = fake_shell({ ...startup_answers(scanned), protected_folders_blocked: () => blocked.promise });
    mounted = await mount(<AppShell />);
    await settle();
    expect(shell.names()).toEqual(expect.arrayContaining(["protected_folders_blocked", "start_disk_scan"]));
    expect(shell.names()).not.toContain("restore");
    blocked.resolve(false);
    await settle();
    expect(shell.names().filter((name) => name === "start_disk_scan")).toHaveLength(1);
    expect(shell.calls).toContainEqual(["restore", { root: null }]);
    expect(subtitle(mounted)).toBe("2 files · 1 skipped · Logical sizes");
  });

  it("keeps the previous report and shows the cancellation text", async () => {
    const shell = fake_shell({
      ...quiet_start,
      scan: () => Promise.reject("Scan cancelled"),
      cancel: () => null,
    });
    mounted = await mount(<AppShell />);
    await settle();
    await click(button(mounted.container, "Choose folder"));
    await settle();
    expect(mounted.container.querySelector(".warn[role=alert]")?.textContent).toBe("Scan cancelled");
    expect(subtitle(mounted)).toBe("Sample data · Scan a folder to see your files.");
    expect(shell.names()).toContain("scan");
  });

  it("treats a scanned mount point that fixed_drives lists as a drive", async () => {
    const disk: ScanResult = { ...scanned, root: "/home", capacity: [10_000, 9_000] };
    const shell = fake_shell({ ...quiet_start, fixed_drives: () => ["/", "/home"], scan: () => disk });
    mounted = await mount(<AppShell />);
    await settle();
    expect(button(mounted.container, "Scan /")).toBeDefined();
    await click(button(mounted.container, "Scan /home"));
    await settle();
    expect(shell.calls).toContainEqual(["scan", { quick: false, disk: true, volume: "/home", remember: true, refresh: false }]);
    const text = (css: string) => mounted!.container.querySelector(css)?.textContent?.replace(/\s+/g, " ").trim();
    expect(text(".aside .source b")).toBe("/home");
    expect(text(".bar .crumbs button")).toBe("/home");
    expect(text(".core strong")).toBe("1 KB");
    expect(text(".core small")).toBe("Disk used");
    expect(text(".legend h2")).toBe("Storage breakdown By file size");
    expect(text(".coverage.accounting b")).toBe("1 KB used on disk.");
  });
});

describe("the page frame", () => {
  const header_buttons = (m: Mounted) =>
    [...m.container.querySelectorAll(".header > button")].map((b) => b.textContent?.trim());

  it("gives Organize its own folder button and leaves the scan buttons to the other pages", async () => {
    const empty = { session: 1, dates: [], root: "/home/ann/Desktop", items: [], skipped: 0 };
    const shell = fake_shell({ ...quiet_start, organize_folder: () => empty });
    mounted = await mount(<AppShell />);
    await settle();
    expect(header_buttons(mounted)).toEqual(["Choose folder", "Quick scan"]);
    await click(button(mounted.container, "Organize"));
    expect(mounted.container.querySelector(".header h1")?.textContent).toBe("Organize");
    expect(subtitle(mounted)).toBe("Preview only · Separate from Disk explorer");
    expect(header_buttons(mounted)).toEqual(["Choose folder"]);
    await click(mounted.container.querySelector(".header > button.primary"));
    await settle();
    expect(shell.names()).toContain("organize_folder");
    expect(shell.names()).not.toContain("scan");
    expect(header_buttons(mounted)).toEqual(["Change folder"]);
    await click(button(mounted.container, "Disk explorer"));
    expect(header_buttons(mounted)).toEqual(["Choose folder", "Quick scan"]);
  });
});

describe("largest files", () => {
  it("sends one request for a typed search, once the typing pauses, and pages at once", async () => {
    const full: FilePage = { items: scanned.items, next: 50 };
    const shell = fake_shell({ ...quiet_start, scan: () => scanned, find_files: () => full });
    mounted = await mount(<AppShell />);
    await settle();
    await click(button(mounted.container, "Quick scan"));
    await settle();
    const pages = () => shell.calls.filter(([cmd]) => cmd === "find_files").map(([, args]) => args);
    expect(pages()).toEqual([
      { root: "/home/ann/fixture", category: null, direct: false, query: "", cursor: null, beyondMap: false },
    ]);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const field = mounted.container.querySelector<HTMLInputElement>("input[aria-label='Search files in this view']");
    for (const text of ["r", "re", "rep"]) {
      await type(field, text);
      await advance(150);
    }
    expect(pages()).toHaveLength(1);
    await advance(70);
    expect(pages().slice(1)).toEqual([
      { root: "/home/ann/fixture", category: null, direct: false, query: "rep", cursor: null, beyondMap: false },
    ]);
    expect(mounted.container.querySelector(".filePageBar span")?.textContent).toBe("Page 1 · 2 files");

    await click(button(mounted.container, "Next"));
    await advance(0);
    expect(pages().slice(2)).toEqual([
      { root: "/home/ann/fixture", category: null, direct: false, query: "rep", cursor: 50, beyondMap: false },
    ]);
    expect(mounted.container.querySelector(".filePageBar span")?.textContent).toBe("Page 2 · 2 files");
  });
});

describe("outside the shell", () => {
  it("invokes nothing and answers scans with the preview warning", async () => {
    const shell = fake_shell({}, false);
    mounted = await mount(<AppShell />);
    await settle();
    await click(button(mounted.container, "Quick scan"));
    expect(mounted.container.textContent).toContain(
      "Open the desktop app to scan your Mac or PC. This preview uses sample data.",
    );
    expect(shell.calls).toEqual([]);
  });

  it("offers Settings without updates or crash reports, and no bug report", async () => {
    const shell = fake_shell({}, false);
    mounted = await mount(<AppShell />);
    await click(button(mounted.container, "Settings"));
    expect(mounted.container.querySelector("dialog[aria-label=Settings]")?.textContent).toContain("Ignored suggestions");
    expect(mounted.container.textContent).not.toContain("Updates and diagnostics");
    expect(button(mounted.container, "Report a bug")).toBeUndefined();
    expect(shell.calls).toEqual([]);
  });

  it("drills into a category and Back returns to the categories", async () => {
    fake_shell({}, false);
    mounted = await mount(<AppShell />);
    const legend = () => [...mounted!.container.querySelectorAll(".legendRow .label")].map((e) => e.textContent);
    expect(legend()).toContain("Movies & video");
    const movies = [...mounted.container.querySelectorAll(".legendRow")].find((r) => r.textContent?.includes("Movies"));
    await click(movies);
    expect(legend()).toEqual(["Short films", "Camera imports", "Screen recordings", "Final exports", "TV shows"]);
    expect(mounted.container.querySelector(".crumbs")?.textContent).toContain("Movies & video");
    await click(mounted.container.querySelector("header button[aria-label=Back]"));
    await settle();
    expect(legend()).toContain("Photos");
    expect(mounted.container.querySelector("header button[aria-label=Forward]")?.hasAttribute("disabled")).toBe(false);
  });

  it("opens the sample backups as device rows", async () => {
    fake_shell({}, false);
    mounted = await mount(<AppShell />);
    const backups = [...mounted.container.querySelectorAll(".legendRow")].find((r) => r.textContent?.includes("iOS"));
    await click(backups);
    expect(mounted.container.querySelector(".legend h2")?.textContent).toContain("Backup folders");
    expect(mounted.container.querySelector(".groupName")?.textContent).toContain("iPhone");
  });
});
