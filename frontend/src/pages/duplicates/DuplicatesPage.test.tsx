// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AppShell } from "../../shell/AppShell";
import {
  button,
  click,
  deferred,
  fake_shell,
  mount,
  settle,
  startup_answers,
  type Handler,
  type Handlers,
  type Mounted,
} from "../../test_support";
import type { DuplicatePage, ScanItem, ScanResult } from "../../common/types";

const ROOT = "/home/ann/fixture";
const scanned: ScanResult = {
  root: ROOT,
  items: [{ path: `${ROOT}/a.jpg`, size: 3000, summary: false, cat: "Photos" }],
  count: 1,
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

const photo = (path: string): ScanItem => ({ path, size: 300_000, summary: false, cat: "Photos" });
const copies = Array.from({ length: 120 }, (_, i) => photo(`${ROOT}/copies/IMG_${String(i).padStart(3, "0")}.jpg`));

// The back end's pages of one group of 120 copies: 50, 50 and 20 files.
const copies_page = (session: number, page: number): DuplicatePage => ({
  session,
  page,
  pages: 3,
  total: 1,
  skipped: 0,
  aliases: 0,
  groups: [{ number: 1, offset: page * 50, count: 120, files: copies.slice(page * 50, page * 50 + 50) }],
});

const pair: DuplicatePage = {
  session: 4,
  page: 0,
  pages: 1,
  total: 1,
  skipped: 0,
  aliases: 0,
  groups: [{ number: 1, offset: 0, count: 2, files: [photo(`${ROOT}/Pictures/x.jpg`), photo(`${ROOT}/Desktop/x copy.jpg`)] }],
};

const start = (extra: Handlers) =>
  fake_shell({
    ...startup_answers(scanned),
    cancel: () => null,
    ...extra,
  });

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

// The page opens on Contacts; the comparisons of files start from another scope.
async function open_duplicates(scope = "Photos"): Promise<Mounted> {
  const m = await mount(<AppShell />);
  await settle();
  await click(button(m.container, "Duplicates"));
  if (scope !== "Contacts") await click(button(m.container, scope));
  return m;
}

const q = (selector: string) => mounted!.container.querySelector(selector);
const text = (selector: string) => q(selector)?.textContent ?? null;
const keep = (path: string) => q(`button[aria-label="Keep ${path}"]`);

describe("comparing files", () => {
  it("shows the comparison card, then pages the 120 copies and keeps keepers across pages", async () => {
    const answer = deferred<DuplicatePage>();
    const shell = start({
      duplicates: () => answer.promise,
      duplicate_page: ({ session, page }) => copies_page(session as number, page as number),
    });
    mounted = await open_duplicates();
    expect(text(".dupeScopes [aria-pressed=true]")).toBe(" Photos");
    await click(button(mounted.container, "Compare files"));
    expect(text(".compareBusy h2")).toBe("Comparing files");
    expect(text(".compareFacts b")).toBe("Finding files with matching sizes…");
    await act(async () =>
      shell.listeners.get("comparison-progress")?.({
        phase: "Hashing same-size files",
        files: 40,
        total: 120,
        bytes: 12_000_000,
        groups: 0,
        skipped: 0,
        percent: 33.7,
      }),
    );
    expect(text(".compareHead strong")).toBe("33%");
    expect(text(".compareFacts small")).toBe("40 of 120 candidates hashed · 12 MB read");
    answer.resolve(copies_page(1, 0));
    await settle();
    expect(q(".overlay")).toBeNull();
    expect(shell.calls).toContainEqual(["duplicates", { scope: "Photos" }]);
    expect(text(".exactReview h2")).toBe("1 verified group");
    expect(text(".spanNote")).toBe("Copies 1–50 of 120 · This group spans multiple pages.");

    await click(keep(copies[0].path));
    expect(text(".exactHead span")).toBe("1 marked to keep on this page");
    await click(button(mounted.container, "Next"));
    await settle();
    expect(shell.calls).toContainEqual(["duplicate_page", { session: 1, page: 1 }]);
    expect(text(".spanNote")).toBe("Copies 51–100 of 120 · This group spans multiple pages.");
    expect(text(".exactHead span")).toBe("None marked on this page");
    await click(button(mounted.container, "Next"));
    await settle();
    expect(text(".spanNote")).toBe("Copies 101–120 of 120 · This group spans multiple pages.");
    expect(text(".exactPages span")).toBe("Page 3 of 3");
    expect(button(mounted.container, "Next")?.disabled).toBe(true);
    await click(button(mounted.container, "Previous"));
    await settle();
    await click(button(mounted.container, "Previous"));
    await settle();
    expect(keep(copies[0].path)?.getAttribute("aria-pressed")).toBe("true");
    expect(text(".exactHead span")).toBe("1 marked to keep on this page");
  });

  it("drops a page answer of a comparison that a newer one replaced", async () => {
    const late = deferred<DuplicatePage>();
    let session = 0;
    start({
      duplicates: () => copies_page(++session, 0),
      duplicate_page: () => late.promise,
    });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Compare files"));
    await settle();
    await click(button(mounted.container, "Next"));
    expect(text(".exactPages span")).toBe("Loading…");
    await click(button(mounted.container, "Compare files"));
    await settle();
    late.resolve(copies_page(1, 1));
    await settle();
    expect(text(".exactPages span")).toBe("Page 1 of 3");
    expect(text(".spanNote")).toBe("Copies 1–50 of 120 · This group spans multiple pages.");
    expect(q(".exactReview [role=alert]")).toBeNull();
  });

  it("shows a page failure in the review and keeps the shown page", async () => {
    start({
      duplicates: () => copies_page(1, 0),
      duplicate_page: () => Promise.reject("Comparison expired. Compare files again."),
    });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Compare files"));
    await settle();
    await click(button(mounted.container, "Next"));
    await settle();
    expect(text(".reviewError")).toBe("Comparison expired. Compare files again.");
    expect(text(".exactPages span")).toBe("Page 1 of 3");
    expect(q(".warn[role=alert]")).toBeNull();
  });

  it("records a changed group on its card and leaves the warning line empty", async () => {
    let changed = true;
    const shell = start({
      duplicates: () => pair,
      recheck_duplicate_group: () =>
        changed ? Promise.reject("A copy changed or became unavailable. Compare files again before choosing keepers.") : null,
    });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Compare files"));
    await settle();
    expect(text(".keeperHint span")).toBe("Suggested keeper · x.jpg · In a photo folder");
    await click(button(mounted.container, "Use suggestion"));
    expect(keep(pair.groups[0].files[0].path)?.getAttribute("aria-pressed")).toBe("true");
    await click(button(mounted.container, "Recheck group"));
    await settle();
    expect(shell.calls).toContainEqual(["recheck_duplicate_group", { session: 4, number: 1 }]);
    expect(text(".exactGroup [role=alert]")).toBe(
      "A copy changed or became unavailable. Compare files again before choosing keepers.",
    );
    expect(text(".exactHead b")).toBe("Group 1 · 2 files to recheck");
    expect(q(".warn[role=alert]")).toBeNull();
    changed = false;
    await click(button(mounted.container, "Recheck group"));
    await settle();
    expect(q(".exactGroup [role=alert]")).toBeNull();
    expect(text(".recheckBox p")).toMatch(/^All 2 files matched byte for byte at /);
    expect(text(".rowHint")).toBe("Review for removal");
  });

  it("locks every row under a protected folder until its chip is pressed", async () => {
    start({ duplicates: () => pair });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Compare files"));
    await settle();
    await click(q(`button[aria-label="Protect folder ${ROOT}/Desktop/"]`));
    expect(text(".lockBadge")).toBe(" Protected folder");
    expect((keep(pair.groups[0].files[1].path) as HTMLButtonElement).disabled).toBe(true);
    await click(q(`button[aria-label="Remove protection for ${ROOT}/Desktop/"]`));
    expect(q(".lockBadge")).toBeNull();
  });

  it("shows a failed comparison in the warning line with no review, and a change of scope clears the review", async () => {
    let fail = true;
    start({ duplicates: () => (fail ? Promise.reject("Comparison cancelled") : pair) });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Compare files"));
    await settle();
    expect(text(".warn[role=alert]")).toBe("Comparison cancelled");
    expect(q(".exactReview")).toBeNull();
    fail = false;
    await click(button(mounted.container, "Compare files"));
    await settle();
    expect(q(".exactReview")).not.toBeNull();
    await click(button(mounted.container, "Videos"));
    expect(q(".exactReview")).toBeNull();
    expect(text(".comparePanel h2")).toBe("Find identical videos");
    await click(button(mounted.container, "Compare files"));
    await settle();
    expect(q(".exactReview")).not.toBeNull();
    await click(q("header button[aria-label=Back]"));
    expect(text(".comparePanel h2")).toBe("Find identical photos");
    expect(q(".exactReview")).toBeNull();
  });
  it("keeps the review through a visit to another page and drops it for a new report", async () => {
    start({ duplicates: () => pair, scan: () => ({ ...scanned, stamp: 1_700_000_100 }) });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Compare files"));
    await settle();
    expect(q(".exactReview")).not.toBeNull();
    await click(button(mounted.container, "Disk explorer"));
    expect(q(".legend")).not.toBeNull();
    await click(button(mounted.container, "Duplicates"));
    expect(q(".exactReview")).not.toBeNull();
    await click(button(mounted.container, "Quick scan"));
    await settle();
    await click(button(mounted.container, "Duplicates"));
    expect(text(".dupeScopes [aria-pressed=true]")).toBe(" Photos");
    expect(q(".exactReview")).toBeNull();
  });
});

describe("comparing folders", () => {
  it("keeps no matches for a cancelled picker and shows the groups of an answer", async () => {
    const answers: Handler<"compare_folders">[] = [
      () => null,
      () => Promise.reject("Select at least two different folders together."),
      () => [{ paths: ["/a/Trip", "/b/Trip copy"], files: 1200, bytes: 5_000_000 }],
    ];
    start({ compare_folders: (args) => answers.shift()!(args) });
    mounted = await open_duplicates();
    await click(button(mounted.container, "Folders"));
    await click(button(mounted.container, "Choose folders"));
    await settle();
    expect(mounted.container.textContent).not.toContain("matching folder groups");
    expect(q(".warn[role=alert]")).toBeNull();
    await click(button(mounted.container, "Choose folders"));
    await settle();
    expect(text(".warn[role=alert]")).toBe("Select at least two different folders together.");
    await click(button(mounted.container, "Choose folders"));
    await settle();
    expect(q(".warn[role=alert]")).toBeNull();
    expect(text(".duplicates > h2")).toBe("1 matching folder groups");
    expect([...mounted.container.querySelectorAll(".folderMatch .line")].map((l) => l.textContent)).toEqual([
      "Trip/a/Trip1,200 files · 5 MB",
      "Trip copy/b/Trip copy1,200 files · 5 MB",
    ]);
  });
});

describe("the export reviews", () => {
  const visible = (heading: string) =>
    [...mounted!.container.querySelectorAll(".libraryReview h2")].some(
      (h) => h.textContent === heading && !h.closest("[hidden]"),
    );
  const exact = () => text(".comparePanel h2");

  it("opens on Contacts, shows the music review beside the audio comparison, and keeps a read review across scopes", async () => {
    start({});
    mounted = await open_duplicates("Contacts");
    expect(text(".dupeScopes [aria-pressed=true]")).toBe(" Contacts");
    expect([visible("Compare contacts"), visible("Review your music library"), exact()]).toEqual([true, false, null]);

    const input = q("input[accept='.vcf']") as HTMLInputElement;
    const card = (email: string) => `BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:${email}\r\nEND:VCARD\r\n`;
    Object.defineProperty(input, "files", { value: [new File([card("a@x.org") + card("A@x.org")], "c.vcf")] });
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(text(".reviewResult > p")).toBe("2 cards reviewed");

    await click(button(mounted.container, "Apple Music"));
    expect([visible("Compare contacts"), visible("Review your music library"), exact()]).toEqual([
      false,
      true,
      "Compare downloaded audio",
    ]);
    await click(button(mounted.container, "Contacts"));
    expect(text(".reviewResult > p")).toBe("2 cards reviewed");
  });
});
