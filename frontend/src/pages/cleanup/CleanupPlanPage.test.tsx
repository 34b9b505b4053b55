// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { AppShell } from "../../shell/AppShell";
import { button, click, deferred, fake_shell, mount, settle, startup_answers, type Handlers, type Mounted } from "../../test_support";
import type { CleanupBatch, CleanupCandidate, ScanResult, SuggestionRefresh } from "../../common/types";
import { IGNORED_KEY } from "../../common/ignored_suggestions";

const ROOT = "/home/ann/fixture";
const YEAR_AGO = Date.now() / 1000 - 365 * 86_400;

const scanned: ScanResult = {
  root: ROOT,
  items: [
    { path: `${ROOT}/Downloads/setup.msi`, size: 900_000_000, summary: false, cat: "Archives & installers" },
    { path: `${ROOT}/Downloads/old.zip`, size: 400_000_000, summary: false, cat: "Archives & installers" },
    { path: `${ROOT}/Movies/cut.mov`, size: 300_000_000, summary: false, cat: "Movies & video" },
  ],
  count: 3,
  skipped: 0,
  errors: 0,
  allocated: false,
  cached: false,
  stamp: 1_700_000_000,
  saved: true,
  history_failed: false,
  sources: [],
  capacity: null,
};

function file(path: string, kind: string, size: number, cat = "Archives & installers"): CleanupCandidate {
  const item = { path, size, summary: false, cat };
  return { path, cat, kind, size, files: 1, item, modified: YEAR_AGO, used: null, exclusive: null, steam: null };
}

const installer = file(`${ROOT}/Downloads/setup.msi`, "Installer", 900_000_000);
const archive = file(`${ROOT}/Downloads/old.zip`, "Archive", 400_000_000);
const video = file(`${ROOT}/Movies/cut.mov`, "Video", 300_000_000, "Movies & video");
const batch = (...items: CleanupCandidate[]): CleanupBatch => ({ hasPhotos: false, items, warning: null });

function start(extra: Handlers, report: ScanResult | null = scanned) {
  return fake_shell({
    ...startup_answers(report),
    track_suggestion: () => null,
    ...extra,
  });
}

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.restoreAllMocks();
});

async function open_plan(): Promise<Mounted> {
  mounted = await mount(<AppShell />);
  await settle();
  await click(button(mounted.container, "Cleanup plan"));
  await settle();
  return mounted;
}

const titles = () => [...mounted!.container.querySelectorAll(".idea .ideaName")].map((e) => e.textContent);
const status = () => mounted!.container.querySelector(".picks > [role=status]")?.textContent ?? null;
const refresh_of = (name: string) => mounted!.container.querySelector<HTMLButtonElement>(`button[aria-label="Refresh ${name}"]`);

describe("requests of the plan", () => {
  it("drops an answer that a newer request overtook and keeps asking with refresh once refreshed", async () => {
    const answers = [deferred<CleanupBatch>(), deferred<CleanupBatch>(), deferred<CleanupBatch>()];
    let n = 0;
    const shell = start({ cleanup_candidates: () => answers[n++].promise });
    await open_plan();
    expect(mounted!.container.textContent).toContain("Checking file sizes, build dates and last use…");

    // Keeping "Archives & installers" out starts a second request before the first answered.
    await click(button(mounted!.container, "Archives & installers"));
    answers[1].resolve(batch(video));
    await settle();
    answers[0].resolve(batch(installer, file(`${ROOT}/Movies/late.mov`, "Video", 800_000_000, "Movies & video")));
    await settle();
    expect(titles()).toEqual(["cut.mov · Video"]);

    await click(button(mounted!.container, "Refresh suggestions"));
    answers[2].resolve(batch(video));
    await settle();
    const asked = shell.calls.filter(([cmd]) => cmd === "cleanup_candidates").map(([, args]) => args);
    expect(asked).toEqual([
      { excluded: ["Photos"], refresh: false },
      { excluded: ["Photos", "Archives & installers"], refresh: false },
      { excluded: ["Photos", "Archives & installers"], refresh: true },
    ]);

    // Returning to the page asks nothing more.
    await click(button(mounted!.container, "Disk explorer"));
    await click(button(mounted!.container, "Cleanup plan"));
    await settle();
    expect(shell.names().filter((c) => c === "cleanup_candidates")).toHaveLength(3);
  });

  it("shows a failed plan as the list's alert, with no loading line", async () => {
    start({ cleanup_candidates: () => Promise.reject("Choose a location first.") });
    await open_plan();
    const list = mounted!.container.querySelector(".picks")!;
    expect(list.querySelector("[role=alert]")?.textContent).toBe("Choose a location first.");
    expect(list.querySelector(".pickLoading")).toBeNull();
  });

  it("asks nothing on the sample report and shows its cards without actions", async () => {
    const shell = start({}, null);
    await open_plan();
    expect(new Set([...mounted!.container.querySelectorAll(".idea .ideaHead b")].map((b) => b.textContent))).toEqual(
      new Set(["Move finished video projects", "Check extracted archives"]),
    );
    expect(mounted!.container.querySelectorAll(".idea").length).toBe(4);
    expect(mounted!.container.querySelector(".pickActions")).toBeNull();
    expect(button(mounted!.container, "Refresh suggestions")).toBeUndefined();
    expect(button(mounted!.container, "Cleanup history")).toBeUndefined();
    expect(shell.names().filter((c) => /cleanup|suggestion/.test(c))).toEqual([]);
  });
});

describe("cards", () => {
  it("ranks the cards, tracks each shown card, and measures one again with the others held", async () => {
    const refreshed = deferred<SuggestionRefresh>();
    const shell = start({
      cleanup_candidates: () => batch(video, archive, installer),
      refresh_suggestion: () => refreshed.promise,
      track_suggestion: ({ path }) => {
        if (path === archive.path) throw "Could not update local cleanup history.";
        return null;
      },
    });
    await open_plan();
    expect(titles()).toEqual(["setup.msi · Installer", "old.zip · Archive", "cut.mov · Video"]);
    const tracked = shell.calls.filter(([cmd]) => cmd === "track_suggestion").map(([, args]) => args.path);
    expect(tracked.sort()).toEqual([installer.path, archive.path, video.path].sort());
    const notes = [...mounted!.container.querySelectorAll(".pickActions [role=status]")].map((p) => p.textContent);
    expect(notes).toEqual(["Could not track this item for cleanup history."]);

    await click(refresh_of("setup.msi"));
    expect(refresh_of("setup.msi")?.textContent).toBe(" Checking…");
    expect(refresh_of("cut.mov")?.disabled).toBe(true);
    refreshed.resolve({ item: null, saved: 2_000_000_000 });
    await settle();
    expect(titles()).toEqual(["old.zip · Archive", "cut.mov · Video"]);
    expect(status()).toBe(
      "setup.msi · No files left in this suggestion. Estimated recovery of 2 GB added to cleanup history.",
    );
    expect(refresh_of("cut.mov")?.disabled).toBe(false);
  });

  it("shows a refresh failure as the plan's notice and keeps the card", async () => {
    start({ cleanup_candidates: () => batch(installer), refresh_suggestion: () => Promise.reject("Scan already running") });
    await open_plan();
    await click(refresh_of("setup.msi"));
    await settle();
    expect(status()).toBe("Scan already running");
    expect(titles()).toEqual(["setup.msi · Installer"]);
  });

  it("keeps an ignored card out and stores it, or says so when the device refuses the write", async () => {
    start({ cleanup_candidates: () => batch(installer, video) });
    await open_plan();
    const ignore = () => click([...mounted!.container.querySelectorAll(".pickActions")][0].querySelector("button:last-child"));
    await ignore();
    expect(titles()).toEqual(["cut.mov · Video"]);
    expect(JSON.parse(localStorage.getItem(IGNORED_KEY)!)).toEqual([{ path: installer.path, kind: "Installer" }]);

    // restoreAllMocks leaves a spy on the storage object in place: the later tests need it back.
    const refuse = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    onTestFinished(() => refuse.mockRestore());
    await ignore();
    expect(titles()).toEqual(["cut.mov · Video"]);
    expect(status()).toBe("Could not save settings on this device.");
  });

  it("brings a card restored in Settings back at once, with no new request, wherever the user goes", async () => {
    const shell = start({ cleanup_candidates: () => batch(installer, video) });
    await open_plan();
    await click([...mounted!.container.querySelectorAll(".pickActions")][0].querySelector("button:last-child"));
    expect(titles()).toEqual(["cut.mov · Video"]);
    const requests = () => shell.names().filter((n) => n === "cleanup_candidates").length;
    const asked = requests();

    await click(button(mounted!.container, "Settings"));
    const settings = mounted!.container.querySelector("dialog.settings")!;
    expect([...settings.querySelectorAll(".ignored span")].map((s) => s.textContent)).toEqual([
      `Installer${installer.path}`,
    ]);
    await click(button(settings as HTMLElement, "Restore"));
    expect(settings.textContent).toContain("No ignored suggestions.");
    await click(settings.querySelector("[aria-label='Close settings']"));
    expect(titles()).toEqual(["setup.msi · Installer", "cut.mov · Video"]);
    expect(requests()).toBe(asked);
    expect(JSON.parse(localStorage.getItem(IGNORED_KEY)!)).toEqual([]);

    // Another page and back, and a refreshed plan, keep it.
    await click(button(mounted!.container, "Disk explorer"));
    await click(button(mounted!.container, "Cleanup plan"));
    await click(button(mounted!.container, "Refresh suggestions"));
    await settle();
    expect(titles()).toEqual(["setup.msi · Installer", "cut.mov · Video"]);
  });

  it("opens the game's uninstaller and shows the back end's refusal under the card", async () => {
    const game = { ...file(`${ROOT}/steamapps/common/Drift`, "Steam games", 500_000_000, "Games"), item: null, steam: 570 };
    let n = 0;
    const shell = start({
      cleanup_candidates: () => batch(game),
      manage_storage: () => (n++ === 0 ? null : Promise.reject("Steam installation changed. Refresh this item.")),
    });
    await open_plan();
    await click(button(mounted!.container, "Uninstall in Steam ↗"));
    await settle();
    const note = () => mounted!.container.querySelector(".pickActions [role=status]")?.textContent;
    expect(note()).toBe("Finish in Steam, then refresh this item.");
    await click(button(mounted!.container, "Uninstall in Steam ↗"));
    await settle();
    expect(note()).toBe("Steam installation changed. Refresh this item.");
    expect(shell.calls.filter(([cmd]) => cmd === "manage_storage").map(([, a]) => a)).toEqual([
      { path: game.path, steam: 570 },
      { path: game.path, steam: 570 },
    ]);
  });
});

describe("the cleanup history", () => {
  it("shows 30 of 31 events with the total of all, then the rest", async () => {
    const events = Array.from({ length: 31 }, (_, i) => ({
      stamp: 1_700_000_000 - i,
      name: `item ${i}`,
      kind: "Installer",
      before: 100_000_000,
      after: 0,
      saved: 100_000_000,
      action: "No longer present",
    }));
    HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
      this.open = true;
    };
    start({ cleanup_candidates: () => batch(), cleanup_history: () => events });
    await open_plan();
    await click(button(mounted!.container, "Cleanup history"));
    await settle();
    const dialog = mounted!.container.querySelector("dialog[aria-label='Cleanup history']")!;
    expect(dialog.querySelector(".historyTotal")?.textContent).toBe("3.1 GB estimated space recovered · 31 events");
    expect(dialog.querySelectorAll(".line").length).toBe(30);
    await click(button(dialog as HTMLElement, "Show more"));
    expect(dialog.querySelectorAll(".line").length).toBe(31);
    expect(button(dialog as HTMLElement, "Show more")).toBeUndefined();
  });
});

describe("in the Disk explorer", () => {
  it("lists only the suggestions inside the folder it shows", async () => {
    const shell = start({
      cleanup_candidates: () => batch(installer, archive, video),
      expand: ({ root }) => scanned.items.filter((i) => i.path.startsWith(root + "/")),
    });
    mounted = await mount(<AppShell />);
    await settle();
    expect(shell.names()).not.toContain("cleanup_candidates");
    await click(button(mounted.container, "Folders"));
    await click(mounted.container.querySelector(".legend .scroll button"));
    await settle();
    expect(mounted.container.querySelector(".picks h2")?.textContent).toBe("Cleanup suggestions here");
    expect(titles()).toEqual(["setup.msi · Installer", "old.zip · Archive"]);
    expect(shell.calls.filter(([cmd]) => cmd === "cleanup_candidates")).toHaveLength(1);
  });
});
