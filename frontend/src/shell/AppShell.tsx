import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { use_app_icons } from "../common/app_icons";
import { error_text, in_desktop_shell, invoke, is_mac, is_windows, listen } from "../bridge";
import { DiskExplorerPage, type ExplorerActions } from "../pages/explorer/DiskExplorerPage";
import type { DuplicateReview } from "../pages/duplicates/duplicates_rules";
import { DuplicatesPage } from "../pages/duplicates/DuplicatesPage";
import * as steps from "../pages/explorer/explorer_actions";
import { derive_explorer } from "../pages/explorer/explorer_rules";
import { FilePreviewDialog } from "./FilePreviewDialog";
import { FullDiskAccessPrompt } from "./FullDiskAccessPrompt";
import { Header } from "./Header";
import * as history from "../common/history_rules";
import { Overlay } from "./Overlay";
import { use_reveal_menu } from "./RevealMenu";
import { SAMPLE_REPORT } from "../common/sample_report";
import { capture_scroll, restore_scroll } from "./scroll_restore";
import { ScanStatusBar, ScanWarnings } from "./ScanViews";
import { group_items } from "../common/shared_rules";
import { BROWSER_WARNING, history_key, scan_label, subtitle } from "./shell_rules";
import { Sidebar } from "./Sidebar";
import { scan_warnings } from "./status_rules";
import type { ComparisonProgress, FilePreview, FolderMatch, SavedScan, ScanItem, ScanResult } from "../common/types";

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Without storage the setting lasts for this session only.
  }
}

function typing_target(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("input, textarea, [contenteditable=true]") !== null;
}

// The root view: owns every piece of state that more than one page needs and runs start-up.
export function AppShell() {
  const [report, setReport] = useState<ScanResult>(SAMPLE_REPORT);
  const [nav, setNav] = useState<history.Nav>(history.INITIAL_NAV);
  const [hover, setHover] = useState("");
  const [preview, setPreview] = useState<FilePreview | null>(null);
  const [busy, setBusy] = useState("");
  const [warning, setWarning] = useState("");
  const [progress, setProgress] = useState<[number, number]>([0, 0]);
  const [phase, setPhase] = useState("");
  const [comparison, setComparison] = useState<ComparisonProgress | null>(null);
  const [review, setReview] = useState<DuplicateReview | null>(null);
  const [matches, setMatches] = useState<FolderMatch[] | null>(null);
  const [remember, setRemember] = useState(() => stored("remember") !== "no");
  const [saved, setSaved] = useState<SavedScan[]>([]);
  const [, setHistoryRows] = useState<unknown[]>([]);
  const [drives, setDrives] = useState<string[]>([]);
  const [blocked, setBlocked] = useState(false);
  const [accessOpen, setAccessOpen] = useState(false);
  const [generation, setGeneration] = useState(0);
  const [organizePreview, setOrganizePreview] = useState<unknown>(null);
  const icons = use_app_icons();

  const shell = in_desktop_shell();
  const sample = report === SAMPLE_REPORT;
  const { view } = nav;
  const category_rows = useMemo(() => group_items(report.items, report.root, true), [report]);
  const explorer = useMemo(
    () => derive_explorer(report, { stack: view.stack, folder: view.folder, focus: view.focus }, category_rows),
    [report, view.stack, view.folder, view.focus, category_rows],
  );

  const push_history = useCallback(() => {
    const scroll = capture_scroll();
    setNav((n) => history.push_history(n, scroll));
  }, []);
  const patch = useCallback((p: Partial<history.View> | ((v: history.View) => Partial<history.View>)) => {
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
    setReport(result);
    setReview(null);
    setMatches(null);
    setWarning("");
    setHover("");
    window.scrollTo(0, 0);
  }, []);

  const rememberRef = useRef(remember);
  rememberRef.current = remember;
  const scan_location = useCallback(
    (quick: boolean, disk = false, refresh = false, volume?: string) =>
      run_busy(scan_label(quick, disk), async () => {
        const args = { quick, volume, disk, remember: rememberRef.current, refresh };
        const result = await invoke<ScanResult | null>("scan", args);
        if (result) apply_report(result);
      }),
    [run_busy, apply_report],
  );
  const open_saved_scan = useCallback(
    (root: string | null) =>
      run_busy("Opening saved scan", async () => {
        const result = await invoke<ScanResult | null>("restore", { root });
        if (result) apply_report(result);
      }),
    [run_busy, apply_report],
  );
  const choose_organize_folder = () =>
    run_busy("Reading loose files", async () => {
      const answer = await invoke("organize_folder");
      if (answer) setOrganizePreview(answer);
    });

  // Start-up: every call below runs at once; auto_start waits only for the protected-folders answer.
  const auto_start = useCallback(async () => {
    const disk = await invoke<boolean>("start_disk_scan").catch(() => null);
    if (disk === true) return scan_location(false, true);
    if (disk === false && rememberRef.current) return open_saved_scan(null);
  }, [scan_location, open_saved_scan]);
  useEffect(() => {
    if (!in_desktop_shell()) return;
    const ends = [
      listen<[number, number]>("progress", setProgress),
      listen<ComparisonProgress>("comparison-progress", setComparison),
      listen<string>("phase", setPhase),
    ];
    const ask_blocked = () => invoke<boolean>("protected_folders_blocked").then((b) => b === true, () => false);
    ask_blocked().then((b) => {
      setBlocked(b);
      if (b && stored("diskPromptSeen") === null) setAccessOpen(true);
      else void auto_start();
    });
    if (is_windows()) invoke<string[]>("fixed_drives").then(setDrives, () => {});
    const on_focus = () => void ask_blocked().then(setBlocked);
    window.addEventListener("focus", on_focus);
    return () => {
      ends.forEach((end) => end());
      window.removeEventListener("focus", on_focus);
    };
  }, []); // once per mount of the shell

  useEffect(() => {
    if (shell) invoke<SavedScan[]>("saved_scans").then(setSaved, (e) => setWarning(error_text(e)));
  }, [shell, report, view.page]);
  useEffect(() => {
    if (shell && view.page === 4) invoke<unknown[]>("history").then(setHistoryRows, (e) => setWarning(error_text(e)));
  }, [shell, report, view.page]);

  const go_history = useCallback(
    (forward: boolean) => {
      if (busy || preview || document.querySelector("dialog[open]")) return;
      const next = history.go_history(nav, forward, capture_scroll());
      if (!next) return;
      if (next.view.scope !== nav.view.scope) {
        setReview(null);
        setMatches(null);
      }
      setNav(next);
      setHover("");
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

  const ctx: steps.ExplorerContext = {
    report,
    sample,
    view,
    explorer,
    push_history,
    patch,
    set_hover: setHover,
    set_warning: setWarning,
    set_preview: setPreview,
    run_busy,
  };
  const actions: ExplorerActions = {
    open_row: (row) => steps.open_row(ctx, row),
    truncate_stack: (n) => steps.truncate_stack(ctx, n),
    switch_mode: (folders) => steps.switch_mode(ctx, folders),
    set_query: (text) => steps.set_query(ctx, text),
    set_trail: (trail) => patch({ trail }),
    set_hover: setHover,
    show_more: () => patch((v) => ({ limit: v.limit + 100 })),
    build_plan: () => {
      push_history();
      patch({ page: 1 });
      window.scrollTo(0, 0);
    },
    preview: (item, peers) => setPreview({ item, peers }),
  };
  const show_page = (page: number) => {
    if (page !== view.page) push_history();
    patch({ page });
    setWarning("");
    setHover("");
    window.scrollTo(0, 0);
  };
  const change_scope = (scope: string) => {
    if (scope === view.scope) return;
    push_history();
    patch({ scope, limit: 50 });
    setReview(null);
    setMatches(null);
    setWarning("");
  };
  const open_preview = useCallback((item: ScanItem, peers: ScanItem[]) => setPreview({ item, peers }), []);
  const choose_folder = () => (view.page === 3 ? choose_organize_folder() : scan_location(false));
  const reveal = use_reveal_menu(shell && !sample && (is_mac() || is_windows()), setWarning);
  const warnings = scan_warnings({
    report,
    sample,
    page: view.page,
    remember,
    blocked,
    disk_used: explorer.disk_used,
    total: explorer.total,
  });

  return (
    <div className="app" onContextMenu={reveal.on_context_menu}>
      <Sidebar
        page={view.page}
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
      />
      <main className="main">
        <Header
          page={view.page}
          subtitle={subtitle(view.page, report, sample)}
          can_back={nav.past.length > 0}
          can_forward={nav.future.length > 0}
          has_organize_preview={organizePreview !== null}
          go={go_history}
          choose_folder={choose_folder}
          quick_scan={() => scan_location(true)}
        />
        {view.page === 0 && !sample && <ScanStatusBar report={report} refresh={() => scan_location(false, false, true)} />}
        <ScanWarnings warnings={warnings} />
        {warning && (
          <div className="warn" role="alert">
            {warning}
          </div>
        )}
        {view.page === 0 && (
          <DiskExplorerPage
            report={report}
            sample={sample}
            nav={view}
            explorer={explorer}
            category_rows={category_rows}
            hover={hover}
            generation={generation}
            icons={icons}
            actions={actions}
          />
        )}
        <div hidden={view.page !== 2}>
          <DuplicatesPage
            report={report}
            sample={sample}
            scope={view.scope}
            change_scope={change_scope}
            review={review}
            update={setReview}
            matches={matches}
            set_matches={setMatches}
            run_busy={run_busy}
            preview={open_preview}
            icons={icons}
          />
        </div>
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
