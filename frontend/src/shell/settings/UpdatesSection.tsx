import { useEffect, useRef, useState } from "react";
import { error_text, invoke, listen } from "../../bridge";
import { store, stored } from "../../common/stored";
import type { UpdateInfo } from "../../common/types";
import { AgreementText, PrivacyPolicyLink } from "../WelcomeGate";
import {
  AUTO_UPDATES_KEY,
  CRASH_SETTING_SAVED_TEXT,
  auto_updates_on,
  auto_updates_value,
  start_update_timers,
  update_checker,
  update_progress,
  update_timers_wanted,
  type UpdateProgress,
} from "./settings_rules";

// Mounted with the shell, so its timers run from the start; answers after unmounting are dropped.
export function UpdatesSection() {
  const [auto, setAuto] = useState(() => auto_updates_on(stored(AUTO_UPDATES_KEY)));
  const [crash, setCrash] = useState<boolean | null>(null);
  const [status, setStatus] = useState("");
  const [progress, setProgress] = useState<number | null>(null);
  const [ready, setReady] = useState<UpdateInfo | null>(null);
  const live = useRef(true);

  const check = useRef<() => Promise<void>>(null);
  if (check.current === null) {
    const when_live =
      <T,>(set: (value: T) => void) =>
      (value: T) => {
        if (live.current) set(value);
      };
    check.current = update_checker(
      { check: () => invoke("check_app_update"), download: (version) => invoke("download_app_update", { version }) },
      { status: when_live(setStatus), progress: when_live(setProgress), ready: when_live(setReady) },
    );
  }
  const run_check = () => void check.current?.();

  useEffect(() => {
    live.current = true;
    invoke("crash_reporting_enabled").then(
      (on) => live.current && setCrash(on),
      () => {},
    );
    const end = listen<UpdateProgress>("app-update-progress", (payload) => {
      if (live.current) setProgress(update_progress(payload ?? { downloaded: 0 }));
    });
    return () => {
      live.current = false;
      end();
    };
  }, []);

  useEffect(() => {
    if (!update_timers_wanted(auto, ready)) return;
    return start_update_timers(run_check);
  }, [auto, ready]);

  const restart = () =>
    ready &&
    invoke("install_app_update", { version: ready.version }).catch((e) => live.current && setStatus(error_text(e)));

  const change_crash = (enabled: boolean) =>
    invoke("set_crash_reporting", { enabled }).then(
      () => {
        if (!live.current) return;
        setCrash(enabled);
        setStatus(CRASH_SETTING_SAVED_TEXT);
      },
      (e) => live.current && setStatus(error_text(e)),
    );

  return (
    <section className="updates">
      <h3>Updates and diagnostics</h3>
      <div className="actionLine">
        <label>
          <input
            type="checkbox"
            checked={auto}
            onChange={(e) => {
              setAuto(e.target.checked);
              store(AUTO_UPDATES_KEY, auto_updates_value(e.target.checked));
            }}
          />{" "}
          Automatically download updates and install on quit
        </label>
      </div>
      <div className="actionLine">
        {ready ? (
          <div className="readyUpdate">
            <p>
              Version <b>{ready.version}</b>
            </p>
            <p>{ready.notes ?? ""}</p>
            <button type="button" className="primary" onClick={restart}>
              Restart now
            </button>
          </div>
        ) : (
          <button type="button" className="quiet" onClick={run_check}>
            Check and download update
          </button>
        )}
        {progress !== null && <progress max={1} value={progress} />}
        <p role="status" className="status">
          {status}
        </p>
      </div>
      <div className="actionLine crashReports">
        <label>
          <input
            type="checkbox"
            disabled={crash === null}
            checked={crash ?? false}
            onChange={(e) => void change_crash(e.target.checked)}
          />{" "}
          Send automatic crash reports to Sentry
        </label>
        <p className="note">Includes app and system versions and diagnostic stack traces. Changes apply after restart.</p>
      </div>
      <div className="actionLine">
        <PrivacyPolicyLink />
      </div>
      <details>
        <summary>License agreement</summary>
        <AgreementText />
      </details>
    </section>
  );
}
