// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { UsagePanel } from "./UsagePanel";
import { button, click, mount, type Mounted } from "../../test_support";
import type { InsightGroup } from "../../common/types";

const row = (kind: string, path: string, bytes: number, files = 1200): InsightGroup => ({ kind, path, bytes, files });

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

const kinds = (container: HTMLElement) =>
  [...container.querySelectorAll(".sourceRow")].map((b) => [b.querySelector("b")?.textContent, b.getAttribute("aria-expanded")]);
const folders = (container: HTMLElement) =>
  [...container.querySelectorAll(".sourceDetails .line")].map((b) => b.querySelector("b")?.textContent);

describe("the sources panel", () => {
  it("opens a kind, lists its folders with their advice and jumps into one", async () => {
    const jump = vi.fn();
    const rows = [
      row("App caches", "/c/one", 1e9),
      row("Rust debug builds", "/p/tool/target/debug", 5e9),
      row("App caches", "/c/two", 2e9),
    ];
    mounted = await mount(<UsagePanel rows={rows} jump={jump} />);
    const { container } = mounted;
    expect(container.querySelector(".title#groups")?.textContent).toBe("What’s using space Measured usage · Review only");
    expect(kinds(container)).toEqual([
      ["Rust debug builds", "false"],
      ["App caches", "false"],
    ]);
    const caches = container.querySelectorAll(".sourceRow")[1];
    expect(caches.textContent).toContain("2 folders");
    expect(caches.querySelector<HTMLElement>(".meter i")?.style.width).toBe("60%");
    expect(folders(container)).toEqual([]);

    await click(caches);
    expect(kinds(container)[1]).toEqual(["App caches", "true"]);
    expect(container.querySelector(".sourceDetails p")?.textContent).toBe(
      "Use the app’s own storage controls. Caches may contain offline downloads.",
    );
    expect(folders(container)).toEqual(["one", "two"]);
    const first = container.querySelector(".sourceDetails .line")!;
    expect(first.getAttribute("data-reveal")).toBe("/c/one");
    expect(first.querySelector("small")?.textContent).toBe("1,200 files · /c/one");
    await click(first);
    expect(jump).toHaveBeenCalledWith("/c/one");

    // Another kind closes the open one; pressing the open one closes it.
    await click(container.querySelectorAll(".sourceRow")[0]);
    expect(kinds(container).map(([, open]) => open)).toEqual(["true", "false"]);
    expect(folders(container)).toEqual(["tool"]);
    await click(container.querySelectorAll(".sourceRow")[0]);
    expect(folders(container)).toEqual([]);
  });

  it("opens a single kind at once and pages its folders by 8, then 25 more", async () => {
    const rows = Array.from({ length: 40 }, (_, i) => row("Apple device backups", `/m/Backup/${i}`, 100 - i));
    mounted = await mount(<UsagePanel rows={rows} jump={() => {}} />);
    const { container } = mounted;
    expect(folders(container)).toHaveLength(8);
    expect(folders(container)[7]).toBe("Backup folder 8");
    await click(button(container, "Show more folders"));
    expect(folders(container)).toHaveLength(33);
    await click(button(container, "Show more folders"));
    expect(folders(container)).toHaveLength(40);
    expect(button(container, "Show more folders")).toBeUndefined();
  });

  it("shows five kinds until all are asked for, and nothing without rows", async () => {
    const rows = ["A", "B", "C", "D", "E", "F", "G"].map((k, i) => row(`${k} kind`, `/${k}`, 10 - i));
    mounted = await mount(<UsagePanel rows={rows} jump={() => {}} />);
    expect(kinds(mounted.container)).toHaveLength(5);
    await click(button(mounted.container, "Show all 7 groups"));
    expect(kinds(mounted.container)).toHaveLength(7);
    mounted.unmount();
    mounted = await mount(<UsagePanel rows={[]} jump={() => {}} />);
    expect(mounted.container.innerHTML).toBe("");
  });
});
