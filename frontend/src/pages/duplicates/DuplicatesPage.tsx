import {
  Check,
  ChevronLeft,
  ChevronRight,
  Copy,
  EighthNotes,
  FileText,
  Film,
  FolderOpen,
  Folders,
  Image,
  RefreshCw,
  ShieldCheck,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { FileReviewPanel } from "./FileReviewPanel";
import {
  exact_heading,
  exact_text,
  folder_name,
  group_view,
  is_file_scope,
  merge_page,
  new_review,
  recheck_record,
  record_check,
  review_heading,
  skipped_line,
  toggle_keeper,
  toggle_protected,
  type DuplicateReview as Review,
  type RowView,
} from "./duplicates_rules";
import type { DuplicatesPageState } from "./use_duplicates_page";
import { FileLabel } from "../../common/FileLabel";
import { CONTACTS, DUPLICATE_SCOPES, FOLDERS, MUSIC, type PageShared } from "../../common/page";
import { COMPARING, RECHECKING } from "../../shell/shell_rules";
import { base_name, format_size } from "../../common/shared_rules";
import type { FolderMatch, PageGroup, ScanItem, ScanResult } from "../../common/types";

export type ReviewUpdate = (next: Review | null | ((review: Review | null) => Review | null)) => void;
type Preview = (item: ScanItem, peers: ScanItem[]) => void;
type RunBusy = (label: string, work: () => Promise<void>) => Promise<void>;

const SCOPE_ICONS: Record<string, LucideIcon> = {
  Contacts: Users,
  "Apple Music": EighthNotes,
  Photos: Image,
  "All files": Copy,
  Videos: Film,
  Documents: FileText,
  Folders: Folders,
};

export interface DuplicatesPageProps {
  report: ScanResult;
  sample: boolean;
  scope: string;
  change_scope: (scope: string) => void;
  review: Review | null;
  update: ReviewUpdate;
  matches: FolderMatch[] | null;
  set_matches: (matches: FolderMatch[] | null) => void;
  run_busy: RunBusy;
  preview: Preview;
  icons: Record<string, string>;
}

function ScopeRow({ scope, change_scope }: Pick<DuplicatesPageProps, "scope" | "change_scope">) {
  return (
    <div className="dupeScopes" role="group" aria-label="Compare by type">
      {DUPLICATE_SCOPES.map((s) => {
        const Icon = SCOPE_ICONS[s];
        return (
          <button type="button" key={s} aria-pressed={s === scope} onClick={() => change_scope(s)}>
            <Icon /> {s}
          </button>
        );
      })}
    </div>
  );
}

function FolderComparison({ matches, choose }: { matches: FolderMatch[] | null; choose: () => void }) {
  return (
    <>
      <section className="panel pad comparePanel">
        <div>
          <h2>Compare folders</h2>
          <p>
            Select two or more folders together. Compare relative names, nested folders and file contents locally. Dates
            and permissions are ignored. Your saved scans stay in place.
          </p>
        </div>
        <button type="button" className="primary" onClick={choose}>
          <Folders /> Choose folders
        </button>
      </section>
      {matches && (
        <>
          <h2>{matches.length.toLocaleString()} matching folder groups</h2>
          {matches.map((match, i) => (
            <section className="panel folderMatch" key={i}>
              {match.paths.map((path) => (
                <div className="line" key={path}>
                  <FolderOpen />
                  <span className="fileName" title={path}>
                    <b>{base_name(path)}</b>
                    <small>{path}</small>
                  </span>
                  <strong>
                    {match.files.toLocaleString()} files · {format_size(match.bytes)}
                  </strong>
                </div>
              ))}
            </section>
          ))}
        </>
      )}
    </>
  );
}

function ExactPanel({ scope, sample, root, compare }: { scope: string; sample: boolean; root: string; compare: () => void }) {
  return (
    <section className="panel pad comparePanel">
      <div>
        <h2>{exact_heading(scope)}</h2>
        <p>{exact_text(scope, sample, root)}</p>
      </div>
      <button type="button" className="primary" disabled={sample} onClick={compare}>
        <Copy /> {sample ? "Scan a folder first" : "Compare files"}
      </button>
    </section>
  );
}

interface CardProps {
  review: Review;
  update: ReviewUpdate;
  preview: Preview;
  icons: Record<string, string>;
  recheck: (number: number) => void;
}

function ExactRow({ row, peers, update, preview, icons }: Omit<CardProps, "review" | "recheck"> & { row: RowView; peers: ScanItem[] }) {
  const { item, prefix, kept, lock } = row;
  return (
    <div className="exactRow" data-reveal={item.path}>
      <button type="button" className="previewFile" title="Preview and file info" onClick={() => preview(item, peers)}>
        <FileLabel item={item} icons={icons} />
        <strong>{format_size(item.size)}</strong>
        <ChevronRight />
      </button>
      <div className="exactChoices">
        {row.suggested && <em>Suggested keeper</em>}
        {row.hint && <small className="rowHint">{row.hint}</small>}
        <button
          type="button"
          className="keep"
          aria-label={`Keep ${item.path}`}
          aria-pressed={kept || lock !== null}
          disabled={lock !== null}
          onClick={() => update((r) => r && toggle_keeper(r, item.path))}
        >
          {(kept || lock) && <Check />} Keep
        </button>
        {lock ? (
          <span className="lockBadge" title={lock.kind === "folder" ? lock.folder : undefined}>
            <ShieldCheck /> {lock.kind === "library" ? "Managed library" : "Protected folder"}
          </span>
        ) : (
          <button
            type="button"
            className="protect"
            title={prefix}
            aria-label={`Protect folder ${prefix}`}
            onClick={() => update((r) => r && toggle_protected(r, prefix))}
          >
            Protect folder
          </button>
        )}
      </div>
    </div>
  );
}

export function DuplicateGroupCard({ segment, review, update, preview, icons, recheck }: CardProps & { segment: PageGroup }) {
  const view = group_view(segment, review);
  const suggested = view.suggestion?.item.path;
  const use_suggestion = () => update((r) => (r && suggested && !r.keepers.has(suggested) ? toggle_keeper(r, suggested) : r));
  return (
    <section className="panel exactGroup">
      <div className="exactHead">
        <b>{view.head}</b>
        <span>{view.status}</span>
      </div>
      {view.box && (
        <div className="recheckBox">
          {view.box.alert ? <p role="alert">{view.box.text}</p> : <p>{view.box.text}</p>}
          <button type="button" className="quiet" onClick={() => recheck(segment.number)}>
            <RefreshCw /> Recheck group
          </button>
        </div>
      )}
      {view.suggestion && (
        <div className="keeperHint">
          <span>
            Suggested keeper · {base_name(view.suggestion.item.path)} · {view.suggestion.reason}
          </span>
          <button type="button" className="quiet" onClick={use_suggestion}>
            Use suggestion
          </button>
        </div>
      )}
      {view.copies && <p className="spanNote">{view.copies}</p>}
      {view.rows.map((row) => (
        <ExactRow key={row.item.path} row={row} peers={segment.files} update={update} preview={preview} icons={icons} />
      ))}
    </section>
  );
}

function PageBar({ page, pages, loading, go }: { page: number; pages: number; loading: boolean; go: (page: number) => void }) {
  return (
    <div className="exactPages">
      <button type="button" disabled={loading || page === 0} onClick={() => go(page - 1)}>
        <ChevronLeft /> Previous
      </button>
      <span role="status">{loading ? "Loading…" : `Page ${(page + 1).toLocaleString()} of ${pages.toLocaleString()}`}</span>
      <button type="button" disabled={loading || page >= pages - 1} onClick={() => go(page + 1)}>
        Next <ChevronRight />
      </button>
    </div>
  );
}

// The verified groups, one page at a time. It is keyed by its comparison, so its loading mark and
// error line start afresh with each new comparison and a page answer for an older one is dropped.
export function DuplicateReview({ review, update, preview, icons, recheck }: CardProps) {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const box = useRef<HTMLElement>(null);
  const busy = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const go = async (page: number) => {
    if (busy.current) return;
    busy.current = true;
    setLoading(true);
    setError("");
    try {
      const answer = await invoke("duplicate_page", { session: review.session, page });
      if (!shown.current) return;
      update((r) => merge_page(r, answer));
      box.current?.focus({ preventScroll: true });
      box.current?.scrollIntoView({ block: "start" });
    } catch (e) {
      if (shown.current) setError(error_text(e));
    } finally {
      busy.current = false;
      if (shown.current) setLoading(false);
    }
  };
  const skipped = skipped_line(review);
  const bar = review.pages > 1 && <PageBar page={review.page} pages={review.pages} loading={loading} go={go} />;
  const remove = (folder: string) => update((r) => r && toggle_protected(r, folder));
  return (
    <section className="exactReview" tabIndex={-1} ref={box} aria-busy={loading}>
      <h2>{review_heading(review.total)}</h2>
      {skipped && <p>{skipped}</p>}
      {review.groups.length > 0 && (
        <p>
          Mark one or more keepers. Protecting a folder includes its subfolders across all groups. These choices last for
          this comparison only. Nothing is moved or deleted.
        </p>
      )}
      {review.protectedFolders.length > 0 && (
        <div className="protectedChips">
          {review.protectedFolders.map((folder) => (
            <button
              type="button"
              key={folder}
              title={`Remove protection for ${folder}`}
              aria-label={`Remove protection for ${folder}`}
              onClick={() => remove(folder)}
            >
              <ShieldCheck /> {folder_name(folder)} · Remove protection
            </button>
          ))}
        </div>
      )}
      {error && (
        <p className="reviewError" role="alert">
          {error}
        </p>
      )}
      {bar}
      {review.groups.map((segment) => (
        <DuplicateGroupCard
          key={`${segment.number}:${segment.offset}`}
          segment={segment}
          review={review}
          update={update}
          preview={preview}
          icons={icons}
          recheck={recheck}
        />
      ))}
      {bar}
    </section>
  );
}

export function DuplicatesPage(props: DuplicatesPageProps) {
  const { report, sample, scope, review, update, matches, set_matches, run_busy, preview, icons } = props;
  const compare = () =>
    run_busy(COMPARING, async () => {
      update(null);
      update(new_review(await invoke("duplicates", { scope })));
    });
  const choose_folders = () =>
    run_busy(COMPARING, async () => {
      set_matches(null);
      const answer = await invoke("compare_folders");
      if (answer) set_matches(answer);
    });
  // A recheck's outcome belongs to its group, so a failure is recorded there and never thrown.
  const recheck = (number: number) => {
    if (!review) return;
    const { session } = review;
    void run_busy(RECHECKING, async () => {
      let failure: string | null = null;
      try {
        await invoke("recheck_duplicate_group", { session, number });
      } catch (e) {
        failure = error_text(e);
      }
      update((r) => record_check(r, session, number, recheck_record(failure)));
    });
  };
  return (
    <div className="duplicates">
      <ScopeRow scope={scope} change_scope={props.change_scope} />
      {/* The export reviews stay mounted under other scopes, so switching back finds their results. */}
      <div hidden={scope !== CONTACTS}>
        <FileReviewPanel contacts />
      </div>
      <div hidden={scope !== MUSIC}>
        <FileReviewPanel contacts={false} />
      </div>
      {scope === FOLDERS && <FolderComparison matches={matches} choose={choose_folders} />}
      {is_file_scope(scope) && <ExactPanel scope={scope} sample={sample} root={report.root} compare={compare} />}
      {review && (
        <DuplicateReview key={review.session} review={review} update={update} preview={preview} icons={icons} recheck={recheck} />
      )}
    </div>
  );
}

export function DuplicatesPageView({ shared, state }: { shared: PageShared; state: DuplicatesPageState }) {
  return (
    <DuplicatesPage
      report={shared.report}
      sample={shared.sample}
      scope={shared.view.scope}
      change_scope={state.change_scope}
      review={state.review}
      update={state.set_review}
      matches={state.matches}
      set_matches={state.set_matches}
      run_busy={shared.run_busy}
      preview={state.preview}
      icons={shared.icons}
    />
  );
}
