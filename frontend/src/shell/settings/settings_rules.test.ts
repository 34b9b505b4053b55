import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateInfo } from "../../common/types";
import {
  CHECK_INTERVAL_MS,
  SCREENSHOT_REFUSED,
  UNAVAILABLE_TEXT,
  UP_TO_DATE_TEXT,
  auto_updates_on,
  bug_report_args,
  screenshot_problem,
  start_update_timers,
  update_checker,
  update_progress,
  update_timers_wanted,
} from "./settings_rules";

describe("automatic update timers", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("checks 3 seconds after the start, then every 6 hours from the same start", () => {
    const check = vi.fn();
    const stop = start_update_timers(check);
    vi.advanceTimersByTime(2_999);
    expect(check).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(CHECK_INTERVAL_MS - 3_001);
    expect(check).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(21_600_000);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
    vi.advanceTimersByTime(3 * CHECK_INTERVAL_MS);
    expect(check).toHaveBeenCalledTimes(3);
  });

  it("stops both timers, the first check included, when stopped early", () => {
    const check = vi.fn();
    start_update_timers(check)();
    vi.advanceTimersByTime(CHECK_INTERVAL_MS);
    expect(check).not.toHaveBeenCalled();
  });

  it("runs only while automatic updates are on and no update is ready", () => {
    const ready: UpdateInfo = { version: "1.2.0", notes: null, date: null };
    expect([null, "on", "", "yes", "off"].map(auto_updates_on)).toEqual([true, true, true, true, false]);
    expect(update_timers_wanted(true, null)).toBe(true);
    expect(update_timers_wanted(false, null)).toBe(false);
    expect(update_timers_wanted(true, ready)).toBe(false);
  });
});

describe("update_checker", () => {
  function harness(check: () => Promise<UpdateInfo | null>, download: (v: string) => Promise<unknown>) {
    const log: string[] = [];
    const ready: UpdateInfo[] = [];
    const run = update_checker(
      { check: vi.fn(check), download: vi.fn(download) },
      {
        status: (text) => log.push(text),
        progress: (value) => log.push(`progress ${value}`),
        ready: (info) => ready.push(info),
      },
    );
    return { run, log, ready };
  }

  it("downloads an offered update and keeps it as ready", async () => {
    const info = { version: "1.3.0", notes: "Fixes", date: "2026-12-01" };
    const downloads: string[] = [];
    const { run, log, ready } = harness(
      async () => info,
      async (v) => downloads.push(v),
    );
    await run();
    expect(downloads).toEqual(["1.3.0"]);
    expect(ready).toEqual([info]);
    expect(log).toEqual([
      "Checking for updates\u2026",
      "Downloading 1.3.0\u2026",
      "Verified. Installs when you quit.",
      "progress null",
    ]);
  });

  it("says when there is no update, and hides a command's own failure text", async () => {
    const none = harness(async () => null, async () => undefined);
    await none.run();
    expect(none.log).toEqual(["Checking for updates\u2026", UP_TO_DATE_TEXT, "progress null"]);
    expect(UP_TO_DATE_TEXT).toBe("You\u2019re up to date.");
    for (const failing of [
      harness(
        () => Promise.reject("Could not check for updates: timeout"),
        async () => undefined,
      ),
      harness(
        async () => ({ version: "2.0.0", notes: null, date: null }),
        () => Promise.reject("An update is already in progress."),
      ),
    ]) {
      await failing.run();
      expect(failing.log.slice(-2)).toEqual([UNAVAILABLE_TEXT, "progress null"]);
      expect(failing.ready).toEqual([]);
    }
  });

  it("ignores a second check while one runs, and allows one after it ends", async () => {
    let answer: (info: UpdateInfo | null) => void = () => {};
    const check = () => new Promise<UpdateInfo | null>((resolve) => (answer = resolve));
    const { run, log } = harness(check, async () => undefined);
    const first = run();
    await run();
    expect(log).toEqual(["Checking for updates\u2026"]);
    answer(null);
    await first;
    const again = run();
    answer(null);
    await again;
    expect(log.filter((l) => l === UP_TO_DATE_TEXT)).toHaveLength(2);
  });
});

describe("update_progress", () => {
  it.each([
    [{ downloaded: 250, total: 1000 }, 0.25],
    [{ downloaded: 1000, total: 1000 }, 1],
    [{ downloaded: 250, total: 0 }, null],
    [{ downloaded: 250, total: null }, null],
    [{ downloaded: 250 }, null],
  ])("%j gives %s", (payload, value) => {
    expect(update_progress(payload)).toBe(value);
  });
});

describe("bug report", () => {
  it.each([
    [9_437_184, "image/png", null],
    [9_437_185, "image/png", SCREENSHOT_REFUSED],
    [100, "image/jpeg", SCREENSHOT_REFUSED],
    [100, "", SCREENSHOT_REFUSED],
  ])("a %i-byte %j screenshot", (size, type, problem) => {
    expect(screenshot_problem({ size, type })).toBe(problem);
  });

  it("sends the screenshot's base64 and an empty e-mail as empty text", () => {
    expect(bug_report_args("It broke", "", "data:image/png;base64,iVBORw0KGgo=")).toEqual({
      message: "It broke",
      diagnostics: { email: "" },
      screenshot: "iVBORw0KGgo=",
    });
    expect(bug_report_args("   ", "me@example.org", "").screenshot).toBeNull();
  });
});
