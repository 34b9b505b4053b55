// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LargestFilesList, type LargestFilesListProps } from "./LargestFilesList";
import { deferred, fake_shell, mount, settle, type Mounted } from "../../test_support";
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
});
