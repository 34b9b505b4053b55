// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CompressImagesDialog } from "./CompressImagesDialog";
import { CompressImagesOffer } from "./CompressImagesOffer";
import { divider_key, estimated_output, zoom_in, zoom_in_label, zoom_out } from "./compress_rules";
import { button, click, deferred, fake_shell, mount, type Mounted } from "../../../test_support";
import type { CleanupCandidate, CompressionEstimate, CompressionPreview } from "../../../common/types";

const folder: CleanupCandidate = {
  path: "/Users/a/Pictures/Trip",
  cat: "Photos",
  kind: "Photo folder",
  size: 48e6,
  files: 12,
  item: null,
  modified: null,
  used: null,
  exclusive: null,
  steam: null,
};
const preview = (over: Partial<CompressionPreview> = {}): CompressionPreview => ({
  name: "IMG_1.jpg",
  before: "AAAA",
  after: "BBBB",
  original: 4e6,
  encoded: 1e6,
  total: 9,
  ...over,
});
const estimate = (over: Partial<CompressionEstimate> = {}): CompressionEstimate => ({
  bytes: 48e6,
  compressed: 1e6,
  original: 4e6,
  checked: 6,
  total: 9,
  ...over,
});

describe("compression rules", () => {
  it("estimates the folder's output from its samples, none without measured originals", () => {
    expect(estimated_output(estimate())).toBe(12e6);
    expect(estimated_output(estimate({ bytes: 10, compressed: 1, original: 3 }))).toBe(3);
    expect(estimated_output(estimate({ original: 0 }))).toBeNull();
  });

  it.each([
    // zoom, after "−", after "+", label of "+"
    [0, 0, 1, "+"],
    [0.5, 0, 1, "+ 50%"],
    [1, 0.5, 2, "+"],
    [2, 1, 4, "+ 200%"],
    [4, 2, 4, "+ 400%"],
  ])("zoom %d steps down to %d, up to %d", (zoom, down, up, label) => {
    expect([zoom_out(zoom), zoom_in(zoom), zoom_in_label(zoom)]).toEqual([down, up, label]);
  });

  it.each([
    [50, "ArrowLeft", 48],
    [2, "ArrowLeft", 1],
    [98, "ArrowRight", 99],
    [50, "Enter", null],
  ])("moves the divider from %d on %s to %o", (divider, key, next) => expect(divider_key(divider, key)).toBe(next));
});

let mounted: Mounted | null = null;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

function set_quality(container: HTMLElement, value: number) {
  const input = container.querySelector<HTMLInputElement>("input[aria-label='JPEG quality']")!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, String(value));
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the compression dialog", () => {
  it("asks for one preview after the slider rests, and drops an answer a newer change replaced", async () => {
    const first = deferred<CompressionPreview>();
    const answers = [first.promise, Promise.resolve(preview({ name: "IMG_40.jpg" }))];
    const shell = fake_shell(
      { photo_copies: (args) => (args.position === null ? estimate() : answers.shift()!) },
      true,
      "MacIntel",
    );
    mounted = await mount(<CompressImagesDialog folder={folder} close={() => {}} />);
    const { container } = mounted;
    const previews = () => shell.calls.filter(([, a]) => a.position !== null).map(([, a]) => a);
    await advance(260);
    expect(previews()).toEqual([{ folder: folder.path, preview: true, quality: 80, position: 0 }]);

    set_quality(container, 70);
    await advance(100);
    set_quality(container, 60);
    await advance(100);
    set_quality(container, 40);
    await advance(259);
    expect(previews()).toHaveLength(1);
    await advance(1);
    expect(previews().map((a) => a.quality)).toEqual([80, 40]);
    expect(container.querySelector(".compressSizes")?.textContent).toContain("IMG_40.jpg 4 MB → 1 MB");
    expect([...container.querySelectorAll(".stage img")].map((i) => i.getAttribute("src"))).toEqual([
      "data:image/jpeg;base64,BBBB",
      "data:image/jpeg;base64,AAAA",
    ]);
    await act(async () => first.resolve(preview({ name: "late" })));
    await advance(0);
    expect(container.textContent).not.toContain("late");
    // One estimate, for the quality that rested long enough.
    await advance(480);
    expect(shell.calls.filter(([, a]) => a.position === null).map(([, a]) => a.quality)).toEqual([40]);
    expect(container.textContent).toContain("9 images · estimate from 6 samples 48 MB → ~12 MB");
    expect(container.textContent).toContain("1 / 9");
  });

  it("saves copies only once a preview and a measured estimate are shown", async () => {
    let measured = estimate({ original: 0, checked: 0 });
    let saved: unknown = null;
    const shell = fake_shell(
      {
        photo_copies: (args) => (!args.preview ? (saved as null) : args.position === null ? measured : preview()),
      },
      true,
      "MacIntel",
    );
    mounted = await mount(<CompressImagesDialog folder={folder} close={() => {}} />);
    const { container } = mounted;
    await advance(480);
    expect(container.textContent).toContain("Unavailable");
    expect(button(container, "Choose export folder")?.disabled).toBe(true);

    // With samples measured the export is offered; a cancelled picker (null) changes nothing.
    measured = estimate();
    set_quality(container, 55);
    await advance(480);
    await click(button(container, "Choose export folder"));
    await advance(0);
    expect(shell.calls.at(-1)).toEqual([
      "photo_copies",
      { folder: folder.path, preview: false, quality: 55, position: null },
    ]);
    expect(button(container, "Choose export folder")?.disabled).toBe(false);
    saved = { smaller: 10, skipped: 2, destination: "/Users/a/Smaller" };
    await click(button(container, "Choose export folder"));
    await advance(0);
    expect(container.querySelector(".actionLine")?.textContent).toBe(
      "10 smaller copies saved · 2 skipped · /Users/a/Smaller",
    );
  });

  it("closes on Escape except while saving", async () => {
    const save = deferred<null>();
    fake_shell({
      photo_copies: (args) => (!args.preview ? save.promise : args.position === null ? estimate() : preview()),
    });
    const close = vi.fn();
    mounted = await mount(<CompressImagesDialog folder={folder} close={close} />);
    const escape = () =>
      act(() => void mounted!.container.querySelector("dialog")!.dispatchEvent(new Event("cancel", { cancelable: true })));
    await advance(480);
    await click(button(mounted.container, "Choose export folder"));
    expect(button(mounted.container, "Saving…")?.disabled).toBe(true);
    expect(mounted.container.querySelector<HTMLButtonElement>("button[aria-label=Close]")?.disabled).toBe(true);
    escape();
    expect(close).not.toHaveBeenCalled();
    await act(async () => save.resolve(null));
    escape();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("shows a failure in place of the stage while no preview is shown", async () => {
    fake_shell({ photo_copies: () => Promise.reject("Photo copies are available on macOS.") });
    mounted = await mount(<CompressImagesDialog folder={folder} close={() => {}} />);
    await advance(260);
    expect(mounted.container.querySelector(".stage")?.textContent).toBe("Photo copies are available on macOS.");
    expect(mounted.container.textContent).toContain("1 / 12");
  });
});

describe("the compression offer", () => {
  it("lists the photo folders with their sizes and opens, previews or ignores one", async () => {
    vi.useRealTimers();
    fake_shell({ photo_copies: () => new Promise(() => {}) }, true, "MacIntel");
    const jump = vi.fn();
    const ignore = vi.fn();
    const other = { ...folder, path: "/Users/a/Exports", size: 2e6, files: 3 };
    mounted = await mount(<CompressImagesOffer photos={[folder, other]} jump={jump} ignore={ignore} />);
    const { container } = mounted;
    expect(container.querySelector(".devicesHead")?.textContent).toBe("Compress images50 MB");
    const rows = [...container.querySelectorAll(".photoFolder")];
    expect(rows.map((r) => [r.getAttribute("data-reveal"), r.querySelector("small")?.textContent])).toEqual([
      [folder.path, "12 images · 48 MB"],
      [other.path, "3 images · 2 MB"],
    ]);
    await click(rows[1].querySelector("button"));
    expect(jump).toHaveBeenCalledWith(other.path);
    await click(button(rows[1] as HTMLElement, "Ignore"));
    expect(ignore).toHaveBeenCalledWith(other);
    await click(button(rows[0] as HTMLElement, "Preview compression"));
    expect(container.querySelector("dialog.compressDialog")?.getAttribute("aria-label")).toBe("Compress images");
  });
});
