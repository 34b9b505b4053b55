import { afterEach, describe, expect, it, vi } from "vitest";
import {
  backup_line_detail,
  backup_line_note,
  device_name,
  group_backups_by_device,
  move_backup_to_trash,
  request_backup_review,
  review_panel_rows,
  type BackupReviewState,
} from "./backup_review_rules";
import { date_text } from "../groups_rules";
import { deferred, fake_shell } from "../../../test_support";
import type { BackupInfo, SourceGroup } from "../../../common/types";

const backup = (path: string, info: BackupInfo = {}, bytes = 1e9): SourceGroup => ({
  path,
  kind: "Apple device backups",
  bytes,
  count: 10,
  direct: false,
  backup: info,
});

describe("backups by device", () => {
  it("puts devices with a backup to review first, then by shown size, each newest first", () => {
    const rows = [
      backup("/big-a", { family: 1, date: "2025-01-01T00:00:00Z" }, 9e9),
      backup("/none-a", { family: null }, 1e9),
      backup("/rev-old", { family: 2, date: "2024-12-07T12:00:00Z", newer: "2025-04-09T16:00:00Z" }, 2e9),
      backup("/rev-new", { family: 2, date: "2025-04-09T16:00:00Z" }, 1e9),
      backup("/none-b", { family: 0, date: "garbage" }, 1e9),
      // Measured as older: counts by its unshared bytes, so device 3 is smaller than device 1.
      backup("/measured", { family: 3, allocation: { private: 1e9, with_newer: 9e9, newest: false } }, 10e9),
    ];
    const groups = group_backups_by_device(rows);
    expect(groups.map((g) => [g.key, g.rows.map((r) => r.path)])).toEqual([
      ["device2", ["/rev-new", "/rev-old"]],
      ["device1", ["/big-a"]],
      ["unknown", ["/none-a", "/none-b"]],
      ["device3", ["/measured"]],
    ]);
  });

  it.each([
    [[backup("/a", { family: 4, model: "iPhone15,4" }), backup("/b", { family: 4, device: "Ann" })], "Ann"],
    [[backup("/a", { family: 4, model: "iPhone15,4" })], "iPhone15,4"],
    [[backup("/a", { family: 4 })], "Device 4"],
    [[backup("/a", { family: null, device: "Ann" })], "Unidentified backups"],
  ])("names a device section (%#)", (rows, name) => expect(device_name(group_backups_by_device(rows)[0])).toBe(name));

  it.each([
    [{ sharing: "shared", newer: "2025-01-01T00:00:00Z" }, "APFS sharing detected · full size shown"],
    [{ sharing: "linked" }, "Hard-linked files"],
    [{ newer: "2025-04-09T16:00:00Z", reason: "ignored" }, `Oldest · newer backup ${date_text("2025-04-09T16:00:00Z")}`],
    [{ reason: "Not marked finished." }, "Not marked finished."],
    [{}, "Sharing unverified"],
  ])("notes the sharing of %o", (info, note) => expect(backup_line_note(backup("/a", info))).toBe(note));

  it("describes a line by kind, model or folder name, inferred identity and full size", () => {
    const path = "/m/Backup/00008110-001A2B3C4D5E6F70";
    expect(backup_line_detail(backup(path, { model: "iPad14,2", inferred: true }))).toBe(
      "Apple device backups · iPad14,2 · Folder ID match",
    );
    const older = { allocation: { private: 1e9, with_newer: 1e9, newest: false } };
    expect(backup_line_detail(backup(path, older, 2e9))).toBe("Apple device backups · 2B3C4D5E6F70 · 2 GB full size");
  });
});

describe("the rows of a review panel", () => {
  const rows = [
    backup("C:\\Users\\a\\Games\\x", { newer: "2025-01-01T00:00:00Z" }),
    backup("C:\\Users\\a\\Games2\\x", { newer: "2025-01-01T00:00:00Z" }),
    backup("C:\\Users\\a\\Games\\y"),
    backup("/m/ignored", { newer: "2025-01-01T00:00:00Z" }),
  ];
  const silent = (entry: { kind: string; path: string }) => entry.kind === "Older backup" && entry.path === "/m/ignored";

  it("leaves out ignored backups, and all of them while the category is kept out", () => {
    expect(review_panel_rows(rows, ["Photos"], silent).map((r) => r.path)).toEqual(rows.slice(0, 3).map((r) => r.path));
    expect(review_panel_rows(rows, ["iOS backups"], silent)).toEqual([]);
  });

  it("keeps in a folder view only the backups to review inside that folder", () => {
    expect(review_panel_rows(rows, [], silent, "C:\\Users\\a\\Games").map((r) => r.path)).toEqual(["C:\\Users\\a\\Games\\x"]);
    expect(review_panel_rows(rows, [], () => false, "/m").map((r) => r.path)).toEqual(["/m/ignored"]);
  });
});

describe("the backup review request", () => {
  afterEach(() => vi.restoreAllMocks());

  it("shows each message of its channel until the answer, then the answer", async () => {
    const answer = deferred<SourceGroup[]>();
    const shell = fake_shell({ backup_review: () => answer.promise }, true, "MacIntel");
    const shown: BackupReviewState[] = [];
    const done = request_backup_review((state) => shown.push(state));
    const [[, args]] = shell.calls;
    const handle = (args.initial as { channel: number }).channel;
    expect(handle).toBeGreaterThan(0);
    shell.send(handle, [backup("/first")]);
    shell.send(handle, [backup("/first"), backup("/second")]);
    answer.resolve([backup("/final")]);
    await done;
    shell.send(handle, [backup("/late")]);
    expect(shown.map((s) => [s.measuring, s.backups.map((r) => r.path), s.backupError])).toEqual([
      [true, [], ""],
      [true, ["/first"], ""],
      [true, ["/first", "/second"], ""],
      [false, ["/final"], ""],
    ]);
    expect(shell.channels.size).toBe(0);
  });

  it("ends a failure with its text and no rows", async () => {
    const shell = fake_shell({ backup_review: () => Promise.reject("Scan a folder first") }, true, "MacIntel");
    const shown: BackupReviewState[] = [];
    await request_backup_review((state) => shown.push(state));
    expect(shown.at(-1)).toEqual({ backups: [], measuring: false, backupError: "Scan a folder first" });
    expect(shell.channels.size).toBe(0);
  });
});

describe("moving a backup to the Trash", () => {
  const steps = (pending = "") => ({ pending, set_pending: vi.fn(), set_notice: vi.fn(), refresh: vi.fn() });
  const row = backup("/m/old", { ticket: "t-1", newer: "2025-01-01T00:00:00Z" });

  it("reports the move and asks for the plan again", async () => {
    const shell = fake_shell({ trash_backup: () => true }, true, "MacIntel");
    const s = steps();
    await move_backup_to_trash(row, s);
    expect(shell.calls).toEqual([["trash_backup", { path: "/m/old", ticket: "t-1" }]]);
    expect(s.set_pending.mock.calls).toEqual([["/m/old"], [""]]);
    expect(s.set_notice.mock.calls).toEqual([[""], ["Moved to Trash. Refresh your disk scan for updated totals."]]);
    expect(s.refresh).toHaveBeenCalledTimes(1);
  });

  it("shows a failure's text and clears the pending row", async () => {
    fake_shell({ trash_backup: () => Promise.reject("Backup Trash is available on Mac.") });
    const s = steps();
    await move_backup_to_trash(row, s);
    expect(s.set_notice).toHaveBeenLastCalledWith("Backup Trash is available on Mac.");
    expect(s.set_pending).toHaveBeenLastCalledWith("");
    expect(s.refresh).not.toHaveBeenCalled();
  });

  it("does nothing without a ticket or while another item is pending", async () => {
    const shell = fake_shell({ trash_backup: () => true });
    await move_backup_to_trash(backup("/m/old", { newer: "x" }), steps());
    await move_backup_to_trash(row, steps("/m/other"));
    expect(shell.calls).toEqual([]);
  });
});
