import { describe, expect, it } from "vitest";
import { backup_allocation_view, group_row_label } from "./groups_rules";
import type { SourceGroup } from "../../common/types";

describe("group rows", () => {
  const group = (over: Partial<SourceGroup>): SourceGroup => ({
    path: "/x",
    kind: "Folder",
    bytes: 10e9,
    count: 1,
    direct: false,
    backup: null,
    ...over,
  });

  it.each([
    [group({ kind: "Rust debug builds", path: "/p/app/target/debug" }), 0, "app"],
    [group({ kind: "Project dependencies", path: "/p/web/node_modules" }), 0, "web"],
    [group({ kind: "Apple device backups" }), 2, "Backup 3"],
    [group({ kind: "Apple device backups", direct: true }), 0, "Other backup files"],
    [group({ kind: "Ostrel snapshot storage" }), 0, "Ostrel snapshot history"],
    [group({ kind: "Steam games", path: "C:\\Steam\\Atlas" }), 0, "Atlas"],
  ])("labels %o", (g, index, label) => expect(group_row_label(g, index)).toBe(label));

  it("shows only unshared bytes of an older measured backup", () => {
    const allocation = { private: 2e9, with_newer: 5e9, newest: false };
    expect(backup_allocation_view(group({ backup: { allocation } }))).toEqual({
      bytes: 2e9,
      label: "unshared",
      badges: ["5 GB shared with newer backup", "3 GB also shared"],
    });
    expect(backup_allocation_view(group({ backup: { allocation: { ...allocation, newest: true } } }))).toEqual({
      bytes: 10e9,
      label: "full size",
      badges: ["5 GB shared with newer backup", "3 GB shared · included"],
    });
  });
});
