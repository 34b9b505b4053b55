// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OrganizePreview } from "../../common/types";
import { button, click, deferred, fake_shell, mount, settle, type Handlers, type Mounted } from "../../test_support";
import { OrganizePage } from "./OrganizePage";

const ROOT = "/home/ann/Downloads";

function preview(names: string[], session = 7): OrganizePreview {
  return {
    session,
    root: ROOT,
    skipped: 0,
    items: names.map((name, i) => ({ path: `${ROOT}/${name}`, size: 10_000 - i, summary: false, cat: "Documents" })),
    dates: names.map((_, i) => ({ modified: 1_700_000_000 - i, accessed: null, logical: 10_000 - i })),
  };
}

const files = (n: number) => Array.from({ length: n }, (_, i) => `file_${String(i).padStart(2, "0")}.txt`);

// The web view's observer, driven by the test: every block starts inside the drawing area.
class FakeObserver {
  static all = new Set<FakeObserver>();
  constructor(private callback: (entries: { isIntersecting: boolean }[]) => void) {}
  observe() {
    FakeObserver.all.add(this);
    queueMicrotask(() => FakeObserver.all.has(this) && this.callback([{ isIntersecting: true }]));
  }
  disconnect() {
    FakeObserver.all.delete(this);
  }
  static async set_all(inside: boolean) {
    await act(async () => FakeObserver.all.forEach((o) => o.callback([{ isIntersecting: inside }])));
  }
}

let mounted: Mounted | null = null;
beforeEach(() => {
  (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = FakeObserver;
});
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  FakeObserver.all.clear();
});

const quiet: Handlers = { organize_folders: () => ({}), organize_thumbnails: () => ({}) };

async function show(p: OrganizePreview, handlers: Handlers, platform?: string) {
  const shell = fake_shell({ ...quiet, ...handlers }, true, platform);
  mounted = await mount(<OrganizePage preview={p} choose={() => {}} />);
  await settle();
  return shell;
}

function text(selector: string): string[] {
  return [...mounted!.container.querySelectorAll(selector)].map((e) => e.textContent ?? "");
}

async function type_into(label: string, value: string) {
  const input = mounted!.container.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`);
  if (!input) throw new Error(`no field ${label}`);
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the organize page's requests", () => {
  it("asks per block of 25 rows, only after the delays", async () => {
    const shell = fake_shell(quiet);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      mounted = await mount(<OrganizePage preview={preview(files(26))} choose={() => {}} />);
      const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
      await wait(99);
      expect(shell.names()).toEqual([]);
      await wait(1);
      expect(shell.calls.map(([c, a]) => [c, a])).toEqual([
        ["organize_folders", { session: 7, external: null, folders: ["Documents"] }],
        ["organize_folders", { session: 7, external: null, folders: ["Documents"] }],
      ]);
      await wait(20);
      const asked = shell.calls.filter(([c]) => c === "organize_thumbnails").map(([, a]) => a.indices as number[]);
      expect(asked.map((indices) => indices.length)).toEqual([25, 1]);
      expect(asked[1]).toEqual([25]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("drops a delayed request that a newer one replaced, and an answer for rows the block no longer holds", async () => {
    const late = deferred<Record<string, string>>();
    let calls = 0;
    const shell = await show(preview(["a.png", "b.png"]), {
      organize_thumbnails: () => (++calls === 1 ? late.promise : {}),
    });
    await settle(130);
    expect(calls).toBe(1);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await click(mounted!.container.querySelector('button[aria-label="Sort ascending"]'));
      await act(async () => void vi.advanceTimersByTime(119));
      await click(mounted!.container.querySelector('button[aria-label="Sort descending"]'));
      await act(async () => void vi.advanceTimersByTime(120));
    } finally {
      vi.useRealTimers();
    }
    // The ascending order's request was cancelled before its delay ended.
    expect(shell.calls.filter(([c]) => c === "organize_thumbnails").map(([, a]) => a.indices)).toEqual([
      [0, 1],
      [0, 1],
    ]);
    await type_into("Filter files", "b.png");
    await act(async () => late.resolve({ "0": "AAAA", "1": "BBBB" }));
    await settle();
    expect(mounted!.container.querySelectorAll("img.draftThumb").length).toBe(0);
  });

  it("drops thumbnails when the block leaves the drawing area and asks again when it returns", async () => {
    const shell = await show(preview(["a.png"]), { organize_thumbnails: () => ({ "0": "AAAA" }) });
    await settle(130);
    expect(mounted!.container.querySelectorAll("img.draftThumb").length).toBe(1);
    await FakeObserver.set_all(false);
    expect(mounted!.container.querySelectorAll(".draftRow").length).toBe(0);
    await FakeObserver.set_all(true);
    expect(mounted!.container.querySelectorAll("img.draftThumb").length).toBe(0);
    await settle(130);
    expect(mounted!.container.querySelectorAll("img.draftThumb").length).toBe(1);
    expect(shell.names().filter((c) => c === "organize_thumbnails").length).toBe(2);
  });

  it("asks for no thumbnails on a platform that is neither Windows nor a Mac", async () => {
    const shell = await show(preview(["a.png"]), {}, "FreeBSD amd64");
    await settle(150);
    expect(shell.names()).toEqual(["organize_folders"]);
  });

  it("shows the block's folders as unverified until the states for its current folders arrive", async () => {
    const answer = deferred<Record<string, "new" | "existing">>();
    await show(preview(["a.txt", "b.txt"]), {
      organize_folders: (args) => (args.folders.includes("Docs") ? answer.promise : { Documents: "existing" }),
    });
    await settle(110);
    expect(text(".folderState")).toEqual(["Existing folder", "Existing folder"]);
    await click(mounted!.container.querySelector('button[aria-label="Edit destination for b.txt"]'));
    await type_into("Folder for b.txt", "Docs");
    await settle(110);
    expect(text(".folderState")).toEqual(["Folder unverified", "Folder unverified"]);
    await act(async () => answer.resolve({ Documents: "existing", Docs: "new" }));
    expect(text(".folderState")).toEqual(["Existing folder", "Would create folder"]);
  });
});

describe("checking the plan", () => {
  it("shows each reason beside its row, keeps the conflict filter through edits, and says when no conflict was found", async () => {
    let issues = [
      { index: 2, reason: "An item already exists here." },
      { index: 0, reason: "Two files have the same destination." },
    ];
    const shell = await show(preview(["a.txt", "b.txt", "c.txt"]), { check_organization: () => issues });
    await click(button(mounted!.container, "Check destinations"));
    expect(shell.calls.find(([c]) => c === "check_organization")![1]).toEqual({
      session: 7,
      external: null,
      rows: [
        { index: 0, folder: "Documents", name: "a.txt" },
        { index: 1, folder: "Documents", name: "b.txt" },
        { index: 2, folder: "Documents", name: "c.txt" },
      ],
    });
    expect(text(".draftIssues b")).toEqual(["2 files need attention"]);
    expect(text(".draftRow b")).toEqual(["a.txt", "c.txt"]);
    expect(text(".draftMessage")).toEqual(["Two files have the same destination.", "An item already exists here."]);

    await click(mounted!.container.querySelector('input[aria-label="Include c.txt"]'));
    expect(text(".draftIssues b")).toEqual(["Changes made · Check destinations again"]);
    expect(text(".draftRow b")).toEqual(["a.txt", "c.txt"]);
    await click(button(mounted!.container, "Show all"));
    expect(text(".draftRow b")).toEqual(["a.txt", "b.txt", "c.txt"]);

    issues = [];
    await click(button(mounted!.container, "Check destinations"));
    expect(text(".draftClear")).toEqual(["No conflicts found at last check. No files or folders changed."]);
    await type_into("Filter files", "a");
    expect(text(".draftClear")).toEqual(["No conflicts found at last check. No files or folders changed."]);
    await click(mounted!.container.querySelector('input[aria-label="Include a.txt"]'));
    expect(text(".draftClear")).toEqual([]);
  });

  it("stays disabled while a row hidden by the filter has a local error", async () => {
    await show(preview(["a.txt", "b.txt"]), {});
    await click(mounted!.container.querySelector('button[aria-label="Edit destination for b.txt"]'));
    await type_into("Folder for b.txt", "");
    await type_into("Filter files", "a.txt");
    expect(text(".draftRow b")).toEqual(["a.txt"]);
    expect(button(mounted!.container, "Check destinations")?.disabled).toBe(true);
    expect(text(".draftIssues b")).toEqual(["1 files need attention"]);
  });

  it("shows a failed check's sentence in the alert line and leaves the plan alone", async () => {
    await show(preview(["a.txt"]), { check_organization: () => Promise.reject("Select files in the current folder.") });
    await click(button(mounted!.container, "Check destinations"));
    await settle();
    expect(text(".draftAlert")).toEqual(["Select files in the current folder."]);
    expect(text(".draftRow b")).toEqual(["a.txt"]);
  });
});

describe("the destination", () => {
  async function choose_layout(label: string) {
    const select = [...mounted!.container.querySelectorAll("select")].find((s) =>
      [...s.options].some((o) => o.textContent === "By category"),
    )!;
    const option = [...select.options].find((o) => o.textContent === label)!;
    await act(async () => {
      select.value = option.value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
  }
  const layouts = () =>
    [...mounted!.container.querySelectorAll("option")].map((o) => o.textContent).filter((t) => t === "No subfolders" || t === "One folder");

  it("offers no subfolders only once a destination is chosen, and going back inside drops custom folders", async () => {
    const shell = await show(preview(["a.txt", "b.txt"]), {
      organize_destination: () => "/home/ann/Sorted",
      check_organization: () => [],
    });
    expect(layouts()).toEqual(["One folder"]);
    await click(mounted!.container.querySelector('button[aria-label="Edit destination for a.txt"]'));
    await type_into("Folder for a.txt", "Mine");
    await click(button(mounted!.container, "Choose another folder…"));
    await settle();
    expect(layouts()).toEqual(["One folder", "No subfolders"]);
    expect(text(".draftBar p")).toEqual(["Chosen folder · /home/ann/Sorted · 2 destination folders"]);
    await choose_layout("No subfolders");
    expect(text(".draftLabel")).toEqual(["Sorted", "Sorted"]);
    await settle(110);
    expect(shell.calls.filter(([c]) => c === "organize_folders").pop()![1]).toEqual({
      session: 7,
      external: "/home/ann/Sorted",
      folders: [""],
    });
    await click(button(mounted!.container, "Check destinations"));
    expect(shell.calls.find(([c]) => c === "check_organization")![1]).toMatchObject({
      external: "/home/ann/Sorted",
      rows: [
        { index: 0, folder: "", name: "a.txt" },
        { index: 1, folder: "", name: "b.txt" },
      ],
    });
    await click(button(mounted!.container, "Inside Downloads"));
    expect(layouts()).toEqual(["One folder"]);
    expect(text(".draftLabel")).toEqual(["Downloads / Documents", "Downloads / Documents"]);
    expect(text(".draftClear")).toEqual([]);
  });
});

describe("the file panel", () => {
  it("drops a detail that arrives after the panel moved to another row, and closes on Escape", async () => {
    const first = deferred<never>();
    const detail = { logical: 5, allocated: null, exclusive: null, created: null, modified: null, readonly: false, image: null };
    await show(preview(["a.txt", "b.txt"]), {
      organize_detail: (args) => (args.index === 0 ? first.promise : { ...detail, text: "second file" }),
    });
    const open = (name: string) =>
      click([...mounted!.container.querySelectorAll("button.draftFile")].find((b) => b.textContent?.includes(name)));
    await open("a.txt");
    expect(text(".filePanel .draftMedia")).toEqual(["Loading preview…"]);
    await open("b.txt");
    await settle();
    await act(async () => first.resolve({ ...detail, text: "first file" } as never));
    expect(text(".filePanel pre")).toEqual(["second file"]);
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(mounted!.container.querySelector(".filePanel")).toBeNull();
  });
});

describe("the page's states", () => {
  it("shows an empty preview without a table, and file names as text", async () => {
    await show({ ...preview([]), skipped: 1234 }, {});
    expect(text(".chooseLoose p")).toEqual([`${ROOT} · 0 loose files · 1,234 skipped`]);
    expect(mounted!.container.textContent).toContain("No loose files to organize here.");
    expect(mounted!.container.querySelector(".draft")).toBeNull();
    mounted!.unmount();
    const name = '<img src=x onerror="window.hit=1">.txt';
    mounted = null;
    await show(preview([name]), {});
    expect(text(".draftRow b")).toEqual([name]);
    expect(mounted!.container.querySelectorAll("img").length).toBe(0);
  });
});
