// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BackupReviewPanel, type BackupPlan } from "./BackupReviewPanel";
import { use_backup_review } from "./use_backup_review";
import { button, click, deferred, fake_shell, mount, settle, type Mounted } from "../../../test_support";
import type { BackupInfo, ScanResult, SourceGroup } from "../../../common/types";

const backup = (path: string, info: BackupInfo, bytes = 2e9): SourceGroup => ({
  path,
  kind: "Apple device backups",
  bytes,
  count: 10,
  direct: false,
  backup: info,
});

const plan = (over: Partial<BackupPlan> = {}): BackupPlan => ({
  measuring: false,
  pending: "",
  trash: vi.fn(),
  ignore: vi.fn(),
  ...over,
});

let mounted: Mounted | null = null;
afterEach(() => {
  mounted?.unmount();
  mounted = null;
});

describe("the backup review panel", () => {
  const newer = backup("/m/new", { family: 1, device: "Ann’s iPhone", date: "2025-04-09T16:00:00Z" });
  const older = (info: BackupInfo = {}) =>
    backup("/m/old", { family: 1, date: "2024-12-07T12:00:00Z", newer: "2025-04-09T16:00:00Z", ...info });

  it("opens a device with a backup to review and offers the move only with a ticket", async () => {
    const p = plan();
    const jump = vi.fn();
    mounted = await mount(<BackupReviewPanel groups={[newer, older({ ticket: "t-1" })]} plan={p} jump={jump} />);
    const { container } = mounted;
    expect(container.querySelector(".devicesHead")?.textContent).toBe("iOS backups1 to review · 2 total");
    const section = container.querySelector("details")!;
    expect(section.open).toBe(true);
    expect(section.querySelector("summary")?.textContent).toBe("Ann’s iPhone · 2Review oldest");
    const lines = [...container.querySelectorAll(".backupLine")];
    expect(lines.map((l) => [l.className, l.getAttribute("data-reveal")])).toEqual([
      ["backupLine", "/m/new"],
      ["backupLine suggested", "/m/old"],
    ]);
    expect(lines[0].querySelectorAll("button")).toHaveLength(1);
    await click(button(container, "Move to Trash…"));
    expect(p.trash).toHaveBeenCalledWith(expect.objectContaining({ path: "/m/old" }));
    await click(button(container, "Ignore"));
    expect(p.ignore).toHaveBeenCalledWith({ kind: "Older backup", path: "/m/old" });
    await click(lines[0].querySelector("button"));
    expect(jump).toHaveBeenCalledWith("/m/new");

    mounted.unmount();
    mounted = await mount(<BackupReviewPanel groups={[newer, older()]} plan={plan()} jump={jump} />);
    expect(button(mounted.container, "Move to Trash…")).toBeUndefined();
    expect(mounted.container.querySelector(".backupActions")?.textContent).toBe("Manage in the backup appIgnore");
  });

  it("disables the move while an item is pending and names the row being rechecked", async () => {
    const groups = [newer, older({ ticket: "t" })];
    mounted = await mount(<BackupReviewPanel groups={groups} plan={plan({ pending: "/m/old" })} jump={() => {}} />);
    expect(button(mounted.container, "Rechecking…")?.disabled).toBe(true);
  });

  it("lists backups without a family as unidentified, closed when none is to be reviewed", async () => {
    const loose = backup("/x/one", { family: null, date: "2023-01-01T00:00:00Z", model: "iPhone12,1" });
    mounted = await mount(<BackupReviewPanel groups={[loose]} plan={plan({ measuring: true })} jump={() => {}} />);
    const section = mounted.container.querySelector("details")!;
    expect(section.open).toBe(false);
    expect(section.querySelector("summary")?.textContent).toBe("Unidentified backups · 1");
    expect(mounted.container.textContent).toContain(" Measuring shared APFS storage…");
    expect(mounted.container.querySelector(".backupState")?.textContent).toBe("Sharing unverified");
  });

  it("shows the allocation's size, label and badges of a measured older backup", async () => {
    const measured = older({ allocation: { private: 2e9, with_newer: 5e9, newest: false } });
    mounted = await mount(<BackupReviewPanel groups={[{ ...measured, bytes: 10e9 }]} plan={plan()} jump={() => {}} />);
    const line = mounted.container.querySelector(".backupLine")!;
    expect(line.querySelector("b")?.textContent).toMatch(/ · 2 GB unshared$/);
    expect(line.querySelector("small")?.textContent).toBe("Apple device backups · old · 10 GB full size");
    expect([...line.querySelectorAll(".backupBadges span")].map((s) => s.textContent)).toEqual([
      "5 GB shared with newer backup",
      "3 GB also shared",
    ]);
    expect(mounted.container.textContent).toContain("The newest backup includes shared data.");
  });
});

function Probe({ report, wanted, refresh }: { report: ScanResult; wanted: boolean; refresh: number }) {
  const review = use_backup_review(report, wanted, refresh);
  return <output>{JSON.stringify([review.measuring, review.backups.map((r) => r.path), review.backupError])}</output>;
}

describe("the backup review of the current report", () => {
  it("asks once per report when wanted, again when the refresh grows, and drops an earlier report's answer", async () => {
    const answers: ReturnType<typeof deferred<SourceGroup[]>>[] = [];
    const review = () => {
      answers.push(deferred<SourceGroup[]>());
      return answers[answers.length - 1].promise;
    };
    const shell = fake_shell({ backup_review: review }, true, "MacIntel");
    const [a, b]: ScanResult[] = [{ root: "/a", items: [] }, { root: "/b", items: [] }];
    mounted = await mount(<Probe report={a} wanted={false} refresh={0} />);
    const show = async (report: ScanResult, wanted: boolean, refresh: number) => {
      await act(async () => mounted!.root.render(<Probe report={report} wanted={wanted} refresh={refresh} />));
      await settle();
    };
    const shown = () => JSON.parse(mounted!.container.querySelector("output")!.textContent!);
    expect(shell.names()).toEqual([]);

    await show(a, true, 0);
    expect(shell.names()).toEqual(["backup_review"]);
    expect(shown()).toEqual([true, [], ""]);
    await act(async () => answers[0].resolve([backup("/a/old", {})]));
    expect(shown()).toEqual([false, ["/a/old"], ""]);

    // Wanted again for the same report: no new request; a grown refresh counter asks again.
    await show(a, false, 0);
    await show(a, true, 0);
    expect(shell.names()).toHaveLength(1);
    await show(a, false, 1);
    expect(shell.names()).toHaveLength(2);

    // A new report: the pending answer of the earlier one never shows.
    await show(b, true, 1);
    expect(shell.names()).toHaveLength(3);
    await act(async () => answers[1].resolve([backup("/a/stale", {})]));
    expect(shown()).toEqual([true, [], ""]);
    await act(async () => answers[2].reject("Scan a folder first"));
    expect(shown()).toEqual([false, [], "Scan a folder first"]);
  });
});
