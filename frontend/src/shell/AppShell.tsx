import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { use_app_icons } from "../common/app_icons";
import { error_text, in_desktop_shell, invoke, is_mac, is_windows, listen } from "../bridge";
import { use_cleanup_plan } from "../common/cleanup_plan";
import * as history from "../common/history_rules";
import type { PageId, PageShared, ViewPatch } from "../common/page";
import { SAMPLE_REPORT } from "../common/sample_report";
import { store, stored } from "../common/stored";
import type { ComparisonProgress, FilePreview, SavedScan, ScanResult } from "../common/types";
import { PAGES, page_row } from "../pages/pages";
import { FilePreviewDialog } from "./FilePreviewDialog";
import { FullDiskAccessPrompt } from "./FullDiskAccessPrompt";
import { Header } from "./Header";
import { Overlay } from "./Overlay";
import { use_reveal_menu } from "./RevealMenu";
import { capture_scroll, restore_scroll } from "./scroll_restore";
import { ScanStatusBar, ScanWarnings } from "./ScanViews";
import { BROWSER_WARNING, history_key, scan_label, subtitle } from "./shell_rules";
import { BugReportDialog } from "./settings/BugReportDialog";
import { SettingsDialog } from "./settings/SettingsDialog";
import { Sidebar } from "./Sidebar";
import { scan_warnings } from "./status_rules";

function typing_target(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("input, textarea, [contenteditable=true]") !== null;
}

// The root view: owns the state the pages share, runs start-up and frames the current page.
export function AppShell() {
  const [report, setReport] = useState<ScanResult>(SAMPLE_REPORT);
  const [nav, setNav] = useState<history.Nav>(history.INITIAL_NAV);
  const [preview, setPreview] = useState<FilePreview | null>(null);
  const [busy, setBusy] = useState("");
  const [warning, setWarning] = useState("");
  const [progress, setProgress] = useState<[number, number]>([0, 0]);
  const [phase, setPhase] = useState("");
  const [comparison, setComparison] = useState<ComparisonProgress | null>(null);
  const [remember, setRemember] = useState(() => stored("remember") !== "no");
  const [saved, setSaved] = useState<SavedScan[]>([]);
  const [drives, setDrives] = useState<string[]>([]);
  const [blocked, setBlocked] = useState(false);
  const [accessOpen, setAccessOpen] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [moved, setMoved] = useState(0);
  const [keptOut, setKeptOut] = useState<readonly string[]>(["Photos"]);
  const icons = use_app_icons();

  const shell = in_desktop_shell();
  const sample = report === SAMPLE_REPORT;
  const { view } = nav;

  const push_history = useCallback(() => {
    const scroll = capture_scroll();
    setNav((n) => history.push_history(n, scroll));
  }, []);
  const patch = useCallback((p: ViewPatch) => {
    setNav((n) => history.patch_view(n, typeof p === "function" ? p(n.view) : p));
  }, []);

  const run_busy = useCallback(async (label: string, work: () => Promise<void>) => {
    if (!in_desktop_shell()) return setWarning(BROWSER_WARNING);
    setComparison(null);
    setBusy(label);
    setProgress([0, 0]);
    setPhase("");
    setWarning("");
    try {
      await work();
    } catch (e) {
      setWarning(error_text(e));
    } finally {
      setBusy("");
    }
  }, []);

  const apply_report = useCallback((result: ScanResult) => {
    setNav((n) => history.adopt_report(n));
    setGeneration((g) => g + 1);
    setMoved((m) => m + 1);
    setReport(result);
    setWarning("");
    window.scrollTo(0, 0);
  }, []);

  const rememberRef = useRef(remember);
  rememberRef.current = remember;
  const scan_location = useCallback(
    (quick: boolean, disk = false, refresh = false, volume?: string) =>
      run_busy(scan_label(quick, disk), async () => {
        const args = { quick, volume, disk, remember: rememberRef.current, refresh };
        const result = await invoke("scan", args);
        if (result) apply_report(result);
      }),
    [run_busy, apply_report],
  );
  const open_saved_scan = useCallback(
    (root: string | null) =>
      run_busy("Opening saved scan", async () => {
        const result = await invoke("restore", { root });
        if (result) apply_report(result);
      }),
    [run_busy, apply_report],
  );
  // Start-up: every call below runs at once, the disk-scan question too, so that auto_start, which
  // waits for the protected-folders answer, finds its answer there rather than asking after it.
  const diskAnswer = useRef<Promise<boolean | null> | null>(null);
  const auto_start = useCallback(async () => {
    const asked = diskAnswer.current ?? invoke("start_disk_scan").catch(() => null);
    diskAnswer.current = null;
    const disk = await asked;
    if (disk === true) return scan_location(false, true);
    if (disk === false && rememberRef.current) return open_saved_scan(null);
  }, [scan_location, open_saved_scan]);
  // A layout effect: the start-up calls leave before the first frame is painted rather than
  // after it, so the back end answers them while the web view lays out and paints the page.
  useLayoutEffect(() => {
    if (!in_desktop_shell()) return;
    const ends = [
      listen<[number, number]>("progress", setProgress),
      listen<ComparisonProgress>("comparison-progress", setComparison),
      listen<string>("phase", setPhase),
    ];
    const ask_blocked = () => invoke("protected_folders_blocked").then((b) => b === true, () => false);
    ask_blocked().then((b) => {
      setBlocked(b);
      if (b && stored("diskPromptSeen") === null) setAccessOpen(true);
      else void auto_start();
    });
    diskAnswer.current = invoke("start_disk_scan").catch(() => null);
    if (is_windows()) invoke("fixed_drives").then(setDrives, () => {});
    const on_focus = () => void ask_blocked().then(setBlocked);
    window.addEventListener("focus", on_focus);
    return () => {
      ends.forEach((end) => end());
      window.removeEventListener("focus", on_focus);
    };
  }, []); // once per mount of the shell

  useEffect(() => {
    if (shell) invoke("saved_scans").then(setSaved, (e) => setWarning(error_text(e)));
  }, [shell, report, view.page]);

  // The plan is wanted on its page, and in the Disk explorer below its top level except in a
  // category's list of groups.
  const group_list = view.stack.length === 1 && view.stack[0].children !== undefined;
  const plan_wanted = view.page === "cleanup" || (view.page === "explorer" && view.stack.length > 0 && !group_list);
  const plan = use_cleanup_plan(report, sample, keptOut, plan_wanted);

  const shared: PageShared = {
    report,
    sample,
    shell,
    drives,
    view,
    icons,
    generation,
    moved,
    saved,
    open_saved_scan,
    push_history,
    patch,
    run_busy,
    set_warning: setWarning,
    set_preview: setPreview,
    cleanup: {
      plan,
      kept_out: keptOut,
      set_kept_out: setKeptOut,
      include_photos: () => setKeptOut((kept) => kept.filter((c) => c !== "Photos")),
    },
  };
  // PAGES never changes, so every page's hook runs in the same order on every render.
  const states = PAGES.map((row) => row.use_page?.(shared));
  const current = page_row(view.page);
  const frame = current.frame?.(states[PAGES.indexOf(current)]) ?? {};

  const go_history = useCallback(
    (forward: boolean) => {
      if (busy || preview || document.querySelector("dialog[open]")) return;
      const next = history.go_history(nav, forward, capture_scroll());
      if (!next) return;
      setNav(next);
      setMoved((m) => m + 1);
      setWarning("");
    },
    [busy, preview, nav],
  );
  const goRef = useRef(go_history);
  goRef.current = go_history;
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (typing_target(e.target)) return;
      const step = history_key(e.key, e.metaKey, e.altKey);
      if (!step) return;
      e.preventDefault();
      goRef.current(step === "forward");
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, []);

  useLayoutEffect(() => {
    if (!nav.restoring) return;
    const target = nav.restoring;
    return restore_scroll(target, () => setNav((n) => (n.restoring === target ? { ...n, restoring: null } : n)));
  }, [nav.restoring]);

  const show_page = (page: PageId) => {
    if (page !== view.page) push_history();
    patch({ page });
    setWarning("");
    setMoved((m) => m + 1);
    window.scrollTo(0, 0);
  };
  const choose_folder = frame.folder ? frame.folder.choose : () => void scan_location(false);
  const reveal = use_reveal_menu(shell && !sample && (is_mac() || is_windows()), setWarning);
  const warnings = scan_warnings({
    report,
    sample,
    page: view.page,
    remember,
    blocked,
    disk_used: frame.coverage?.disk_used ?? null,
    total: frame.coverage?.total ?? 0,
  });

  return (
    <div className="app" onContextMenu={reveal.on_context_menu}>
      <Sidebar
        page={view.page}
        own_folder={frame.folder !== undefined}
        report={report}
        sample={sample}
        saved={saved}
        drives={drives}
        mac_shell={shell && is_mac()}
        remember={remember}
        blocked={blocked}
        show_page={show_page}
        open_saved_scan={open_saved_scan}
        choose_folder={choose_folder}
        scan_mac={() => scan_location(false, true)}
        scan_drive={(root) => scan_location(false, true, false, root)}
        set_remember={(on) => {
          setRemember(on);
          store("remember", on ? "yes" : "no");
        }}
        open_disk_settings={() => invoke("open_disk_settings").catch((e) => setWarning(error_text(e)))}
        support={
          <>
            <SettingsDialog plan={plan} />
            {shell && <BugReportDialog />}
          </>
        }
      />
      <main className="main">
        <Header
          title={current.title}
          subtitle={subtitle(view.page, report, sample)}
          folder={frame.folder}
          can_back={nav.past.length > 0}
          can_forward={nav.future.length > 0}
          go={go_history}
          choose_folder={choose_folder}
          quick_scan={() => scan_location(true)}
        />
        {view.page === "explorer" && !sample && <ScanStatusBar report={report} refresh={() => scan_location(false, false, true)} />}
        <ScanWarnings warnings={warnings} />
        {warning && (
          <div className="warn" role="alert">
            {warning}
          </div>
        )}
        {PAGES.map((row, i) => {
          const Page = row.component;
          if (!Page) return null;
          const page = <Page key={row.id} shared={shared} state={states[i]} />;
          if (!row.kept) return row.id === view.page && page;
          return (
            <div key={row.id} hidden={row.id !== view.page}>
              {page}
            </div>
          );
        })}
      </main>
      {accessOpen && (
        <FullDiskAccessPrompt
          close={() => {
            store("diskPromptSeen", "yes");
            setAccessOpen(false);
            void auto_start();
          }}
        />
      )}
      {preview && <FilePreviewDialog selection={preview} sample={sample} change={setPreview} />}
      {busy && (
        <Overlay
          label={busy}
          phase={phase}
          progress={progress}
          comparison={comparison}
          scope={view.scope}
          remember={remember}
          cancel={() => void invoke("cancel").catch(() => {})}
        />
      )}
      {reveal.menu}
    </div>
  );
}
