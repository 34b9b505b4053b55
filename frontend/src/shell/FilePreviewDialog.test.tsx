// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { FilePreviewDialog } from "./FilePreviewDialog";
import { button, click, deferred, fake_shell, mount, settle, type Mounted } from "../test_support";
import type { FileDetail, FilePreview, ScanItem } from "../common/types";

const file = (name: string, size = 10): ScanItem => ({ path: `/r/${name}`, size, summary: false, cat: "Documents" });
const peers = [file("a.txt"), file("b.txt"), file("c.txt")];
const detail = (over: Partial<FileDetail>): FileDetail => ({
  logical: 10,
  allocated: null,
  exclusive: null,
  created: null,
  modified: null,
  readonly: false,
  text: null,
  image: null,
  ...over,
});

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.useRealTimers();
});

// Moves the faked clock and lets the answers that fall due settle.
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

// The dialog as AppShell holds it: the selection lives outside and `change` replaces it.
async function open(item: ScanItem, sample = false) {
  let selection: FilePreview | null = { item, peers };
  const render = () =>
    mounted!.root.render(
      selection ? <FilePreviewDialog selection={selection} sample={sample} change={change} /> : <></>,
    );
  const change = (next: FilePreview | null) => {
    selection = next;
    render();
  };
  mounted = await mount(<FilePreviewDialog selection={selection} sample={sample} change={change} />);
  return { current: () => selection };
}

const dialog = () => mounted!.container.querySelector("dialog.inspector") as HTMLDialogElement;
const media = () => mounted!.container.querySelector(".media")?.textContent;
const key = async (k: string) =>
  act(async () => dialog().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
const facts = () =>
  [...mounted!.container.querySelectorAll(".facts dl > div")].map((d) => [
    d.querySelector("dt")?.textContent,
    d.querySelector("dd")?.textContent,
  ]);

describe("FilePreviewDialog", () => {
  it("asks for details only once the shown file stayed 120 ms, so arrowing sends one request", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const shell = fake_shell({ file_detail: ({ path }) => detail({ text: `text of ${path}` }) });
    const state = await open(peers[0]);
    expect(media()).toBe("Loading preview…");
    await advance(119);
    await key("ArrowRight");
    await advance(119);
    await key("ArrowRight");
    expect(state.current()?.item.path).toBe("/r/c.txt");
    await advance(119);
    expect(shell.calls).toEqual([]);
    await advance(1);
    expect(shell.calls).toEqual([["file_detail", { path: "/r/c.txt" }]]);
    expect(media()).toBe("text of /r/c.txt");
    // The last peer has no next one; ArrowLeft goes back.
    await key("ArrowRight");
    expect(state.current()?.item.path).toBe("/r/c.txt");
    expect(mounted!.container.querySelector("[aria-label='Next file']")?.hasAttribute("disabled")).toBe(true);
    await key("ArrowLeft");
    expect(state.current()?.item.path).toBe("/r/b.txt");
  });

  it("drops the answer for a file that is no longer shown", async () => {
    const answers = [deferred<FileDetail>(), deferred<FileDetail>()];
    let n = 0;
    fake_shell({ file_detail: () => answers[n++].promise });
    await open(peers[0]);
    await settle(150);
    await click(mounted!.container.querySelector("[aria-label='Next file']"));
    await settle(150);
    answers[1].resolve(detail({ text: "new" }));
    await settle();
    answers[0].resolve(detail({ text: "old" }));
    await settle();
    expect(media()).toBe("new");
  });

  it("shows a long text's first part with the limit line, a picture, or the command's sentence", async () => {
    const answers: Record<string, () => FileDetail | Promise<FileDetail>> = {
      "/r/a.txt": () => detail({ logical: 40_000, text: "first part" }),
      "/r/b.txt": () => detail({ image: "iVBORw0KGgo=" }),
      "/r/c.txt": () => Promise.reject("File is outside the current scan."),
    };
    fake_shell({ file_detail: ({ path }) => answers[path as string]() });
    await open(peers[0]);
    await settle(150);
    expect(mounted!.container.querySelector(".media pre")?.textContent).toBe(
      "first part\n… Preview limited to 32 KB",
    );
    await key("ArrowRight");
    await settle(150);
    const img = mounted!.container.querySelector(".media img");
    expect(img?.getAttribute("alt")).toBe("b.txt");
    expect(img?.getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    await key("ArrowRight");
    await settle(150);
    expect(media()).toBe("File is outside the current scan.");
    // Without a detail the facts keep the item's own size and the unknown marks.
    expect(facts()).toEqual([
      ["Category", "Documents"],
      ["File type", "TXT"],
      ["File size", "10 B"],
      ["Allocated", "—"],
      ["Created", "—"],
      ["Modified", "—"],
      ["Read only", "—"],
    ]);
  });

  it("lists the facts of a detail and offers to show the file", async () => {
    const shell = fake_shell({
      file_detail: () => detail({ logical: 1_234_567, exclusive: 2_000, modified: 1_700_000_000, readonly: true }),
      reveal_file: () => Promise.reject("Outside the current scan."),
    });
    await open(file(".profile", 1_234_567));
    await settle(150);
    expect(media()).toBe("No preview available for this file type.");
    const rows = Object.fromEntries(facts());
    expect(rows["File type"]).toBe("—");
    expect(rows["File size"]).toBe(`${(1_234_567).toLocaleString()} bytes`);
    expect(rows["Unique to this file"]).toBe("2 KB");
    expect(rows["Created"]).toBe("—");
    expect(rows["Modified"]).not.toBe("—");
    expect(rows["Read only"]).toBe("Yes");
    await click(button(mounted!.container, "Show in File Explorer"));
    await settle();
    expect(shell.calls).toContainEqual(["reveal_file", { path: "/r/.profile" }]);
    expect(media()).toBe("Outside the current scan.");
  });

  it("in sample mode reads nothing; a click beside the content or the close button ends it", async () => {
    const shell = fake_shell({});
    const state = await open(peers[1], true);
    await settle(200);
    expect(shell.calls).toEqual([]);
    expect(media()).toBe("Sample file · Scan a folder to preview your files");
    expect(button(mounted!.container, "Show in File Explorer")).toBeUndefined();
    await click(mounted!.container.querySelector(".inspectorContent"));
    expect(state.current()?.item.path).toBe("/r/b.txt");
    await click(dialog());
    expect(state.current()).toBeNull();
    mounted!.unmount();
    const again = await open(peers[1], true);
    await click(mounted!.container.querySelector("[aria-label='Close preview']"));
    expect(again.current()).toBeNull();
  });
});

describe("closing the preview", () => {
  it.each(["Escape", "the close button"])("by %s gives the focus back to what opened it", async (how) => {
    fake_shell({});
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    onTestFinished(() => opener.remove());
    opener.focus();
    const state = await open(peers[0], true);
    // The keyboard is inside the dialog while it is open.
    mounted!.container.querySelector<HTMLButtonElement>("[aria-label='Close preview']")!.focus();
    if (how === "Escape") await act(async () => void dialog().dispatchEvent(new Event("cancel", { cancelable: true })));
    else await click(mounted!.container.querySelector("[aria-label='Close preview']"));
    await settle();
    expect(state.current()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
