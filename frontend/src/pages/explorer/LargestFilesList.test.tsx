// @vitest-environment happy-dom
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LargestFilesList, type LargestFilesListProps } from "./LargestFilesList";
import { button, click, deferred, fake_shell, mount, settle, type Mounted } from "../../test_support";
import type { FilePage } from "../../common/types";

const page = (name: string): FilePage => ({ items: [{ path: `/r/${name}`, size: 10, summary: false, cat: "Other" }], next: null });

const props = (over: Partial<LargestFilesListProps>): LargestFilesListProps => ({
  root: "/r",
  category: null,
  direct: false,
  query: "",
  beyondMap: false,
  trail: [],
  setTrail: () => {},
  reset: () => {},
  icons: {},
  demo: null,
  preview: () => {},
  ...over,
});

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

const names = (m: Mounted) => [...m.container.querySelectorAll(".fileName b")].map((b) => b.textContent);

describe("LargestFilesList", () => {
  it("drops the answer of a request that newer inputs replaced", async () => {
    const answers = [deferred<FilePage>(), deferred<FilePage>()];
    let n = 0;
    fake_shell({ find_files: () => answers[n++].promise });
    mounted = await mount(<LargestFilesList {...props({ root: "/r/old" })} />);
    await settle();
    await act(async () => mounted!.root.render(<LargestFilesList {...props({ root: "/r/new" })} />));
    await settle();
    answers[1].resolve(page("new.txt"));
    await settle();
    answers[0].resolve(page("old.txt"));
    await settle();
    expect(names(mounted)).toEqual(["new.txt"]);
  });

  it("waits 220 ms before the first page of a search and sends the current inputs", async () => {
    const shell = fake_shell({ find_files: () => page("hit.txt") });
    mounted = await mount(<LargestFilesList {...props({ query: "hi" })} />);
    await settle(100);
    expect(shell.calls).toEqual([]);
    await settle(200);
    expect(shell.calls).toEqual([
      ["find_files", { root: "/r", category: null, direct: false, query: "hi", cursor: null, beyondMap: false }],
    ]);
    expect(names(mounted)).toEqual(["hit.txt"]);
  });

  it("shows its own failure line and tries again", async () => {
    let fail = true;
    fake_shell({ find_files: () => (fail ? Promise.reject("Command find_files not found") : page("ok.txt")) });
    mounted = await mount(<LargestFilesList {...props({})} />);
    await settle();
    expect(mounted.container.querySelector("[role=alert]")?.textContent).toBe("Could not load these files.");
    fail = false;
    const retry = [...mounted.container.querySelectorAll("button")].find((b) => b.textContent === "Try again");
    await act(async () => retry!.click());
    await settle();
    expect(names(mounted)).toEqual(["ok.txt"]);
  });

  it("goes to the top of the view at a page step and again once that page is shown", async () => {
    const second = deferred<FilePage>();
    fake_shell({ find_files: ({ cursor }) => (cursor === null ? { ...page("first.txt"), next: 50 } : second.promise) });
    const scrolled: Element[] = [];
    const original = HTMLElement.prototype.scrollIntoView;
    HTMLElement.prototype.scrollIntoView = vi.fn(function (this: HTMLElement) {
      scrolled.push(this);
    });
    function Paged() {
      const [trail, setTrail] = useState<number[]>([]);
      return <LargestFilesList {...props({ trail, setTrail })} />;
    }
    try {
      mounted = await mount(<Paged />);
      await settle();
      await click(button(mounted.container, "Next"));
      const panel = mounted.container.querySelector(".filePages");
      expect(scrolled).toEqual([panel]);
      expect(document.activeElement).toBe(panel);
      await settle();
      expect(scrolled).toHaveLength(1);
      second.resolve(page("second.txt"));
      await settle();
      expect(names(mounted)).toEqual(["second.txt"]);
      expect(scrolled).toEqual([panel, panel]);
    } finally {
      HTMLElement.prototype.scrollIntoView = original;
    }
  });
});
