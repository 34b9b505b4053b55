import { describe, expect, it } from "vitest";
import { IGNORED_KEY, parse_ignored, read_ignored, without_ignored, write_ignored } from "./ignored_suggestions";

function memory(initial: string | null, writable = true) {
  const data = new Map<string, string>();
  if (initial !== null) data.set(IGNORED_KEY, initial);
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (!writable) throw new Error("QuotaExceededError");
      data.set(key, value);
    },
  };
}

describe("the ignored suggestions", () => {
  it.each([
    [null, []],
    ["not json", []],
    ['{"kind":"App caches","path":"/a"}', []],
    [
      '[{"kind":"App caches","path":"/a","extra":1},{"kind":3,"path":"/b"},{"path":"/c"},null,"x",{"kind":"Older backup","path":"/d"}]',
      [
        { kind: "App caches", path: "/a" },
        { kind: "Older backup", path: "/d" },
      ],
    ],
  ])("reads %s", (stored, expected) => {
    expect(parse_ignored(stored)).toEqual(expected);
  });

  it("restores every entry of the same kind and path, and only those, and stores what is left", () => {
    const store = memory(
      JSON.stringify([
        { kind: "App caches", path: "/a" },
        { kind: "Older backup", path: "/a" },
        { kind: "App caches", path: "/a" },
        { kind: "App caches", path: "/A" },
      ]),
    );
    const left = [
      { kind: "Older backup", path: "/a" },
      { kind: "App caches", path: "/A" },
    ];
    const next = without_ignored(read_ignored(store), { kind: "App caches", path: "/a" });
    expect(next).toEqual(left);
    expect(write_ignored(store, next)).toBe(true);
    expect(read_ignored(store)).toEqual(left);
  });

  it("answers false and leaves the stored list when it cannot be written", () => {
    const stored = JSON.stringify([{ kind: "App caches", path: "/a" }]);
    const store = memory(stored, false);
    expect(write_ignored(store, [])).toBe(false);
    expect(store.data.get(IGNORED_KEY)).toBe(stored);
  });
});
