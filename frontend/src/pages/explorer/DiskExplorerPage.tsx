import type { ReactNode } from "react";
import { ArrowLeft, ArrowRight, ChevronRight, HardDrive, Search, Sparkles } from "lucide-react";
import { BackupNote } from "./BackupNote";
import { BackupFacts } from "./GroupName";
import type { ExplorerView } from "./explorer_rules";
import type { PageShared, View } from "../../common/page";
import { LargestFilesList } from "./LargestFilesList";
import { SuggestionList } from "../cleanup/SuggestionList";
import { location_name } from "../../common/shared_rules";
import { StorageLegend } from "./StorageLegend";
import { StorageMap } from "./StorageMap";
import type { BackupReviewState } from "./review/backup_review_rules";
import type { ExplorerActions, ExplorerPageState } from "./use_explorer_page";
import { UsagePanel } from "./UsagePanel";
import type { MapRow, ScanResult } from "../../common/types";

export interface DiskExplorerPageProps {
  report: ScanResult;
  sample: boolean;
  drives: readonly string[];
  nav: View;
  explorer: ExplorerView;
  category_rows: MapRow[];
  review: BackupReviewState;
  hover: string;
  generation: number;
  icons: Record<string, string>;
  actions: ExplorerActions;
  // The cleanup suggestions for the folder shown, given the folder's path.
  suggestions?: (dir: string) => ReactNode;
}

function see_groups(): void {
  document.getElementById("groups")?.scrollIntoView({ block: "start" });
}

function Breadcrumbs({ report, drives, nav, explorer, actions }: DiskExplorerPageProps) {
  const { stack, folder } = nav;
  const mode = (folders: boolean) => () => actions.switch_mode(folders);
  const location = location_name(report.root, drives);
  return (
    <div className="bar">
      {stack.length > 0 && (
        <button type="button" aria-label="Back" onClick={() => actions.truncate_stack(stack.length - 1)}>
          <ArrowLeft />
        </button>
      )}
      <nav className="crumbs">
        <button type="button" title={location} onClick={() => actions.truncate_stack(0)}>
          <HardDrive /> <span>{location}</span>
        </button>
        {stack.map((entry, i) => (
          <button type="button" key={i} title={entry.label} onClick={() => actions.truncate_stack(i + 1)}>
            <ChevronRight /> <span>{entry.label}</span>
          </button>
        ))}
      </nav>
      {explorer.sources_rows && explorer.sources_rows.length > 0 && (
        <button type="button" className="seeGroups" onClick={see_groups}>
          What’s using space ↓
        </button>
      )}
      <div className="switch">
        <button type="button" className={folder ? "" : "lit"} aria-pressed={!folder} onClick={mode(false)}>
          Categories
        </button>
        <button type="button" className={folder ? "lit" : ""} aria-pressed={folder} onClick={mode(true)}>
          Folders
        </button>
      </div>
    </div>
  );
}

function MapPanel(props: DiskExplorerPageProps) {
  const { nav, explorer, hover, actions } = props;
  const { stack } = nav;
  const back = stack.length > 0 ? () => actions.truncate_stack(stack.length - 1) : null;
  return (
    <section className="panel">
      <Breadcrumbs {...props} />
      {explorer.map_rows.length === 0 ? (
        <p className="empty">No readable, nonempty files found.</p>
      ) : (
        <div className={explorer.group_list_open ? "explore shortcutRows" : "explore"}>
          <StorageMap
            key={`${explorer.prefix}|${explorer.category_view}|${stack[0]?.label ?? ""}`}
            rows={explorer.map_rows}
            category={explorer.category_view}
            prefix={explorer.prefix}
            hover={hover}
            open={actions.open_row}
            diskUsed={explorer.disk_used}
            back={back}
          />
          <StorageLegend
            view={explorer}
            limit={nav.limit}
            setHover={actions.set_hover}
            open={actions.open_row}
            showMore={actions.show_more}
          />
        </div>
      )}
    </section>
  );
}

function InsightCard({ build }: { build: () => void }) {
  return (
    <section className="panel pad insight">
      <Sparkles />
      <div>
        <b>Make room for what matters</b>
        <p>Choose what to protect and rank the remaining categories on this device.</p>
      </div>
      <button type="button" className="primary" onClick={build}>
        Build a plan <ArrowRight />
      </button>
    </section>
  );
}

export function DiskExplorerPage(props: DiskExplorerPageProps) {
  const { report, sample, nav, explorer, category_rows, review, generation, icons, actions, suggestions } = props;
  const { stack, query, beyondMap } = nav;
  const folder_shown = stack.length > 0 && !explorer.group_list_open && (nav.folder || stack.length > 1);
  const opened = stack[1]?.group;
  const list_key = [report.root, generation, explorer.prefix, explorer.category, explorer.direct, query, beyondMap];
  return (
    <>
      <MapPanel {...props} />
      {explorer.sources_rows && explorer.sources_rows.length > 0 && (
        <UsagePanel
          key={JSON.stringify([report.stamp ?? null, explorer.prefix, explorer.category])}
          rows={explorer.sources_rows}
          jump={actions.jump}
        />
      )}
      {explorer.backup_list_open && <BackupNote review={review} />}
      {opened?.backup && (
        <section className="panel pad backupPanel">
          <b>{stack[1].label}</b>
          <BackupFacts group={opened} />
        </section>
      )}
      {stack.length > 0 && !explorer.group_list_open && (
        <p className="focusPath" data-reveal={explorer.prefix}>
          {explorer.prefix}
        </p>
      )}
      {stack.length === 0 && category_rows.length > 0 && <InsightCard build={actions.build_plan} />}
      {folder_shown && suggestions?.(explorer.prefix)}
      <div className="title">
        <h2>Largest files</h2>
        <label className="search">
          <Search />
          <input
            type="search"
            aria-label="Search files in this view"
            placeholder="Search this view"
            value={query}
            onChange={(e) => actions.set_query(e.target.value)}
          />
        </label>
      </div>
      <LargestFilesList
        key={JSON.stringify(list_key)}
        root={explorer.prefix || explorer.separator}
        category={explorer.category}
        direct={explorer.direct}
        query={query}
        beyondMap={beyondMap}
        trail={nav.trail}
        setTrail={actions.set_trail}
        reset={() => actions.set_query(query)}
        icons={icons}
        demo={sample ? explorer.current_files : null}
        preview={actions.preview}
      />
    </>
  );
}

export function ExplorerPage({ shared, state }: { shared: PageShared; state: ExplorerPageState }) {
  return (
    <DiskExplorerPage
      report={shared.report}
      sample={shared.sample}
      drives={shared.drives}
      nav={shared.view}
      explorer={state.explorer}
      category_rows={state.category_rows}
      review={state.review}
      hover={state.hover}
      generation={shared.generation}
      icons={shared.icons}
      actions={state.actions}
      suggestions={(dir) => (
        <SuggestionList
          plan={shared.cleanup.plan}
          dir={dir}
          includePhotos={shared.cleanup.include_photos}
          jump={state.actions.jump}
          inspect={(item) => shared.set_preview({ item, peers: [item] })}
        />
      )}
    />
  );
}
