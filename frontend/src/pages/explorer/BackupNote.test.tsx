// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { BackupNote } from "./BackupNote";
import { mount, type Mounted } from "../../test_support";

let mounted: Mounted | null = null;
afterEach(() => mounted?.unmount());

describe("the backup note", () => {
  it.each([
    [{ measuring: true, backupError: "" }, "Measuring shared APFS blocks… Full sizes are shown until the check finishes."],
    [{ measuring: false, backupError: "Scan a folder first" }, "Could not verify sharing. Full folder sizes are shown."],
    [
      { measuring: false, backupError: "" },
      "The newest backup counts in full. Older measured backups show only unshared data. Unverified folders show their full size. These totals do not predict space freed.",
    ],
  ])("reads %o", async (review, text) => {
    mounted = await mount(<BackupNote review={{ backups: [], ...review }} />);
    expect(mounted.container.querySelector(".backupNote")?.textContent).toBe(` ${text}`);
  });
});
