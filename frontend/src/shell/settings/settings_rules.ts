// Settings, updates and bug reports: the automatic update timers, the update check and its texts,
// the download progress, and the checks of the bug-report form.
import type { BugReportArgs, UpdateInfo } from "../../common/types";

export interface UpdateProgress {
  downloaded: number;
  total?: number | null;
}

export const AUTO_UPDATES_KEY = "autoUpdates";
export const FIRST_CHECK_DELAY_MS = 3_000;
export const CHECK_INTERVAL_MS = 21_600_000;

export const CHECKING_TEXT = "Checking for updates\u2026";
export const UP_TO_DATE_TEXT = "You\u2019re up to date.";
export const VERIFIED_TEXT = "Verified. Installs when you quit.";
export const UNAVAILABLE_TEXT = "Update unavailable. Try again later.";
export const CRASH_SETTING_SAVED_TEXT = "Restart to apply the crash reporting change.";

export const DESCRIPTION_LIMIT = 5000;
export const SCREENSHOT_LIMIT = 9 * 1024 * 1024;
export const SCREENSHOT_REFUSED = "Choose a PNG up to 9 MB.";
export const SENDING_TEXT = "Sending\u2026";
export const SENT_TEXT = "Report sent. Thank you!";

// Any stored value but "off" keeps automatic updates on.
export function auto_updates_on(stored: string | null): boolean {
  return stored !== "off";
}

export function auto_updates_value(on: boolean): "on" | "off" {
  return on ? "on" : "off";
}

export function downloading_text(version: string): string {
  return `Downloading ${version}\u2026`;
}

// The timers run only while automatic updates are on and nothing is downloaded yet.
export function update_timers_wanted(auto: boolean, ready: UpdateInfo | null): boolean {
  return auto && ready === null;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  setInterval(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  clearInterval(id: unknown): void;
}

const GLOBAL_TIMERS: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  clearInterval: (id) => globalThis.clearInterval(id as ReturnType<typeof setInterval>),
};

// One check 3 seconds after the start and one every 6 hours counted from the same start; the
// answer stops both.
export function start_update_timers(check: () => void, timers: Timers = GLOBAL_TIMERS): () => void {
  const first = timers.setTimeout(check, FIRST_CHECK_DELAY_MS);
  const repeat = timers.setInterval(check, CHECK_INTERVAL_MS);
  return () => {
    timers.clearTimeout(first);
    timers.clearInterval(repeat);
  };
}

// The progress bar's value from 0 to 1, or null (no bar) when the total is missing or zero.
export function update_progress(payload: UpdateProgress): number | null {
  return payload.total ? payload.downloaded / payload.total : null;
}

export interface UpdateCommands {
  check(): Promise<UpdateInfo | null>;
  download(version: string): Promise<unknown>;
}

export interface UpdateReport {
  status(text: string): void;
  progress(value: number | null): void;
  ready(info: UpdateInfo): void;
}

// The update check shared by the timers and the button: while one runs, another call returns at
// once. The command's own error text is not shown.
export function update_checker(commands: UpdateCommands, report: UpdateReport): () => Promise<void> {
  let running = false;
  return async () => {
    if (running) return;
    running = true;
    report.status(CHECKING_TEXT);
    try {
      const info = await commands.check();
      if (info === null) report.status(UP_TO_DATE_TEXT);
      else {
        report.status(downloading_text(info.version));
        await commands.download(info.version);
        report.ready(info);
        report.status(VERIFIED_TEXT);
      }
    } catch {
      report.status(UNAVAILABLE_TEXT);
    } finally {
      report.progress(null);
      running = false;
    }
  };
}

// Null when the chosen file may be attached, else the text that refuses it.
export function screenshot_problem(file: { size: number; type: string }): string | null {
  return file.size > SCREENSHOT_LIMIT || file.type !== "image/png" ? SCREENSHOT_REFUSED : null;
}

// The screenshot travels as the base64 after the data URL's comma.
export function bug_report_args(message: string, email: string, screenshot: string): BugReportArgs {
  const comma = screenshot.indexOf(",");
  return {
    message,
    diagnostics: { email },
    screenshot: screenshot === "" || comma < 0 ? null : screenshot.slice(comma + 1),
  };
}
