import { describe, expect, it } from "vitest";
import { backup_allocation_view, group_row_label, merge_backup_rows, source_group_rows } from "./groups_rules";
import type { BackupInfo, MapRow, SourceGroup } from "../../common/types";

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

describe("the backup list with measured backups", () => {
  const category: MapRow = { label: "iOS backups", bytes: 0, files: [], color: "#539ce3", leaf: false };
  const backup = (path: string, bytes: number, info: BackupInfo, direct = false): SourceGroup => ({
    path,
    kind: "Apple device backups",
    bytes,
    count: 3,
    direct,
    backup: info,
  });
  // As category_groups answers them: largest first.
  const groups = [
    backup("/b/new", 9e9, { family: 1, date: "2025-04-09T16:00:00Z" }),
    backup("/b/other", 6e9, { family: 2, date: "2025-01-01T00:00:00Z" }),
    backup("/b/old", 5e9, { family: 1, date: "2024-12-07T12:00:00Z" }),
    backup("/b/undated", 4e9, { family: 1, date: "not a date" }),
    backup("/b", 1e9, {}, true),
  ];
  const rows = source_group_rows(groups, category);
  const paths = (list: MapRow[]) => list.map((r) => r.group!.path);

  it("keeps the order of category_groups without a measured list", () => {
    expect(merge_backup_rows(rows, null)).toBe(rows);
  });

  it("takes measured facts only for the same size and count, then orders devices newest first", () => {
    const measured = [
      { ...groups[0], backup: { ...groups[0].backup, allocation: { private: 2e9, with_newer: 0, newest: true } } },
      // Older backup of device 1, measured: shown by its unshared bytes, so it sorts below "other".
      { ...groups[2], backup: { ...groups[2].backup, allocation: { private: 1e9, with_newer: 4e9, newest: false } } },
      // Measured with another count: the folder changed since the list was made.
      { ...groups[1], count: 4, backup: { ...groups[1].backup, allocation: { private: 1, with_newer: 0, newest: false } } },
      // A direct row never takes measured facts.
      { ...groups[4], backup: { allocation: { private: 1, with_newer: 0, newest: false } } },
    ];
    const merged = merge_backup_rows(rows, measured);
    expect(paths(merged)).toEqual(["/b/new", "/b/old", "/b/undated", "/b/other", "/b"]);
    expect(merged.map((r) => r.bytes)).toEqual([9e9, 1e9, 4e9, 6e9, 1e9]);
    expect(merged[1].group).toBe(measured[1]);
    expect(merged[3].group).toBe(groups[1]);
    expect(merged[4].group).toBe(groups[4]);
  });

  it("keeps backups without a family apart, each its own family", () => {
    const loose = [backup("/x/a", 3e9, { date: "2020-01-01T00:00:00Z" }), backup("/x/b", 2e9, { date: "2025-01-01T00:00:00Z" })];
    const merged = merge_backup_rows(source_group_rows(loose, category), []);
    expect(paths(merged)).toEqual(["/x/a", "/x/b"]);
  });
});
