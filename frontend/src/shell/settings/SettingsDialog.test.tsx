// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { use_cleanup_plan } from "../../common/cleanup_plan";
import { IGNORED_KEY } from "../../common/ignored_suggestions";
import { SAMPLE_REPORT } from "../../common/sample_report";
import { button, click, deferred, fake_shell, mount, settle, type Handlers, type Mounted } from "../../test_support";
import { BugReportDialog } from "./BugReportDialog";
import { SettingsDialog } from "./SettingsDialog";
import { UpdatesSection } from "./UpdatesSection";

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.useRealTimers();
});

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const status = (m: Mounted) => m.container.querySelector("[role=status]")?.textContent;
const checkbox = (m: Mounted, label: string) =>
  [...m.container.querySelectorAll("label")].find((l) => l.textContent?.includes(label))!.querySelector("input")!;

const UPDATE = { version: "2.1.0", notes: "Faster scans", date: null };

function updates(extra: Handlers = {}) {
  return fake_shell({
    crash_reporting_enabled: () => true,
    check_app_update: () => null,
    download_app_update: () => null,
    ...extra,
  });
}

describe("UpdatesSection", () => {
  it("checks 3 s after mounting and 6 h after that while nothing is found", async () => {
    vi.useFakeTimers();
    const shell = updates();
    mounted = await mount(<UpdatesSection />);
    const checks = () => shell.names().filter((n) => n === "check_app_update").length;
    await advance(2_999);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    expect(status(mounted)).toBe("You\u2019re up to date.");
    await advance(21_600_000 - 3_000);
    expect(checks()).toBe(2);
  });

  it("runs no automatic check when automatic updates are off; the button still checks and downloads", async () => {
    vi.useFakeTimers();
    localStorage.setItem("autoUpdates", "off");
    const shell = updates({ check_app_update: () => UPDATE });
    mounted = await mount(<UpdatesSection />);
    await advance(21_600_000);
    expect(shell.names()).not.toContain("check_app_update");
    expect(checkbox(mounted, "Automatically download").checked).toBe(false);
    await click(button(mounted.container, "Check and download update"));
    await advance(0);
    expect(shell.calls).toContainEqual(["download_app_update", { version: "2.1.0" }]);
    expect(status(mounted)).toBe("Verified. Installs when you quit.");
  });

  it("shows the download's progress, then offers Restart now and checks no more", async () => {
    vi.useFakeTimers();
    const download = deferred<null>();
    const shell = updates({
      check_app_update: () => UPDATE,
      download_app_update: () => download.promise,
      install_app_update: () => Promise.reject("Could not start the installer."),
    });
    mounted = await mount(<UpdatesSection />);
    await advance(3_000);
    expect(status(mounted)).toBe("Downloading 2.1.0\u2026");
    const progress = shell.listeners.get("app-update-progress")!;
    await act(async () => progress({ downloaded: 250, total: 1000 }));
    expect(mounted.container.querySelector("progress")?.value).toBe(0.25);
    await act(async () => progress({ downloaded: 300, total: 0 }));
    expect(mounted.container.querySelector("progress")).toBeNull();
    await act(async () => progress({ downloaded: 500, total: 1000 }));
    await act(async () => download.resolve(null));
    expect(mounted.container.querySelector("progress")).toBeNull();
    expect(mounted.container.querySelector(".readyUpdate")?.textContent).toContain("Version 2.1.0Faster scans");
    expect(button(mounted.container, "Check and download update")).toBeUndefined();

    await advance(21_600_000 * 2);
    expect(shell.names().filter((n) => n === "check_app_update")).toHaveLength(1);
    await click(button(mounted.container, "Restart now"));
    await advance(0);
    expect(shell.calls).toContainEqual(["install_app_update", { version: "2.1.0" }]);
    expect(status(mounted)).toBe("Could not start the installer.");
  });

  it("collapses a failed check into one text", async () => {
    updates({ check_app_update: () => Promise.reject("TLS handshake failed") });
    mounted = await mount(<UpdatesSection />);
    await click(button(mounted.container, "Check and download update"));
    await settle();
    expect(status(mounted)).toBe("Update unavailable. Try again later.");
  });

  it("keeps the crash-report box disabled until answered and unchanged when saving fails", async () => {
    const answer = deferred<boolean>();
    let fail = true;
    const shell = updates({
      crash_reporting_enabled: () => answer.promise,
      set_crash_reporting: () => (fail ? Promise.reject("Could not save the crash reporting choice.") : null),
    });
    mounted = await mount(<UpdatesSection />);
    const box = () => checkbox(mounted!, "Send automatic crash reports");
    expect(box().disabled).toBe(true);
    await act(async () => answer.resolve(true));
    expect([box().disabled, box().checked]).toEqual([false, true]);
    await click(box());
    await settle();
    expect(shell.calls).toContainEqual(["set_crash_reporting", { enabled: false }]);
    expect([box().checked, status(mounted)]).toEqual([true, "Could not save the crash reporting choice."]);
    fail = false;
    await click(box());
    await settle();
    expect([box().checked, status(mounted)]).toEqual([false, "Restart to apply the crash reporting change."]);
  });
});

// The dialog as the shell holds it: given the plan's own list.
function IgnoredSettings() {
  const plan = use_cleanup_plan(SAMPLE_REPORT, true, [], false);
  return <SettingsDialog plan={plan} />;
}

const IGNORED = JSON.stringify([
  { kind: "App caches", path: "/home/ann/.cache/app" },
  { kind: "Older backup", path: "/home/ann/backup" },
]);

describe("SettingsDialog", () => {
  it("lists the stored ignored suggestions when opened and restores one", async () => {
    fake_shell({}, false);
    localStorage.setItem(IGNORED_KEY, IGNORED);
    mounted = await mount(<IgnoredSettings />);
    await click(button(mounted.container, "Settings"));
    const lines = () => [...mounted!.container.querySelectorAll(".ignored span")].map((s) => s.textContent);
    expect(lines()).toEqual(["App caches/home/ann/.cache/app", "Older backup/home/ann/backup"]);
    // Outside the desktop shell there is no update section.
    expect(mounted.container.textContent).not.toContain("Updates and diagnostics");
    await click(mounted.container.querySelector(".ignored button"));
    expect(lines()).toEqual(["Older backup/home/ann/backup"]);
    expect(JSON.parse(localStorage.getItem(IGNORED_KEY)!)).toEqual([{ kind: "Older backup", path: "/home/ann/backup" }]);
    await click(mounted.container.querySelector(".ignored button"));
    expect(mounted.container.textContent).toContain("No ignored suggestions.");
  });

  it("keeps a suggestion whose restore the device refuses to store, and says so", async () => {
    fake_shell({}, false);
    localStorage.setItem(IGNORED_KEY, IGNORED);
    mounted = await mount(<IgnoredSettings />);
    await click(button(mounted.container, "Settings"));
    const refuse = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    onTestFinished(() => refuse.mockRestore());
    await click(mounted.container.querySelector(".ignored button"));
    expect(mounted.container.querySelectorAll(".ignored").length).toBe(2);
    expect(mounted.container.querySelector(".settings .warn")?.textContent).toBe("Could not save settings on this device.");
    expect(localStorage.getItem(IGNORED_KEY)).toBe(IGNORED);
  });
});

async function attach(m: Mounted, file: File | null) {
  const input = m.container.querySelector<HTMLInputElement>("input[type=file]")!;
  Object.defineProperty(input, "files", { configurable: true, value: file ? [file] : [] });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle(10);
}

const png = (size: number, type = "image/png") => {
  const file = new File([new Uint8Array(Math.min(size, 4)).fill(65)], "shot.png", { type });
  Object.defineProperty(file, "size", { value: size });
  return file;
};

describe("BugReportDialog", () => {
  it.each([
    [9_437_184, "image/png", true],
    [9_437_185, "image/png", false],
    [100, "image/jpeg", false],
  ])("a %i-byte %s screenshot is attached: %s", async (size, type, attached) => {
    fake_shell({});
    mounted = await mount(<BugReportDialog />);
    await attach(mounted, png(size, type));
    const preview = mounted.container.querySelector<HTMLImageElement>("img[alt='Attached screenshot']");
    expect(preview !== null).toBe(attached);
    expect(status(mounted)).toBe(attached ? "" : "Choose a PNG up to 9 MB.");
  });

  it.each([
    ["a PNG that can be attached", png(4), true],
    ["no file", null, false],
  ])("drops the refusal of an earlier choice once the field holds %s", async (_, next, attached) => {
    fake_shell({});
    mounted = await mount(<BugReportDialog />);
    await attach(mounted, png(9_437_185));
    expect(status(mounted)).toBe("Choose a PNG up to 9 MB.");
    await attach(mounted, next);
    expect(status(mounted)).toBe("");
    expect(mounted.container.querySelector("img[alt='Attached screenshot']") !== null).toBe(attached);
  });

  it("keeps the outcome of a send when the screenshot changes afterwards", async () => {
    fake_shell({ send_bug_report: () => Promise.reject("Could not confirm delivery.") });
    mounted = await mount(<BugReportDialog />);
    mounted.container.querySelector("textarea")!.value = "The map is empty";
    const form = mounted.container.querySelector("form")!;
    await act(async () => void form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await settle();
    await attach(mounted, png(4));
    expect(status(mounted)).toBe("Could not confirm delivery.");
  });

  it("sends the text, the e-mail and the screenshot's base64, and clears the form only once sent", async () => {
    let refusal: string | null = "Could not confirm delivery. Check your connection and try again.";
    const shell = fake_shell({
      send_bug_report: () => (refusal ? Promise.reject(refusal) : "event-id"),
    });
    mounted = await mount(<BugReportDialog />);
    const message = mounted.container.querySelector("textarea")!;
    const email = mounted.container.querySelector<HTMLInputElement>("input[name=email]")!;
    message.value = "The map is empty";
    await attach(mounted, png(4));
    const form = mounted.container.querySelector("form")!;
    const submit = () => act(async () => void form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await submit();
    await settle();
    expect(shell.calls.at(-1)).toEqual([
      "send_bug_report",
      { message: "The map is empty", diagnostics: { email: "" }, screenshot: "QUFBQQ==" },
    ]);
    expect([status(mounted), message.value]).toEqual([refusal, "The map is empty"]);
    expect(mounted.container.querySelector("img")).not.toBeNull();

    refusal = null;
    email.value = "ann@example.org";
    await submit();
    await settle();
    expect(shell.calls.at(-1)?.[1]).toMatchObject({ diagnostics: { email: "ann@example.org" } });
    expect([status(mounted), message.value, email.value]).toEqual(["Report sent. Thank you!", "", ""]);
    expect(mounted.container.querySelector("img")).toBeNull();
  });
});
