import {
  ArrowRight,
  Boxes,
  Clock3,
  FileArchive,
  Gamepad2,
  HardDrive,
  Image,
  LoaderCircle,
  RefreshCw,
  Video,
  Wrench,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { error_text, invoke, is_mac } from "../../bridge";
import type { CleanupPlan } from "../../common/cleanup_plan";
import { kind_of, type KindIcon } from "../../common/cleanup_plan_rules";
import { base_name } from "../../common/shared_rules";
import type { CleanupCandidate, ScanItem } from "../../common/types";
import { CleanupHistoryDialog } from "./CleanupHistoryDialog";
import { allocated_text, date_line, name_line, order_suggestions, size_text } from "./cleanup_rules";

export const TRACK_FAILED = "Could not track this item for cleanup history.";
const STEAM_DONE = "Finish in Steam, then refresh this item.";
const XCODE_DONE = "Open Xcode Settings → Components, then refresh this item.";
const MORE_STEP = 6;

const ICONS: Record<KindIcon, LucideIcon> = {
  "hard-drive": HardDrive,
  "file-archive": FileArchive,
  video: Video,
  boxes: Boxes,
  "gamepad-2": Gamepad2,
  wrench: Wrench,
};

// The action row of one card. Each time it comes into being, the card's suggestion is handed to
// the watch list, so space freed later is recorded.
export function SuggestionActions({ candidate, plan }: { candidate: CleanupCandidate; plan: CleanupPlan }) {
  const { path, kind, steam } = candidate;
  const [note, setNote] = useState("");
  // Answers that arrive after the card has gone are dropped.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    invoke("track_suggestion", { path }).catch(() => {
      if (live.current) setNote(TRACK_FAILED);
    });
    return () => {
      live.current = false;
    };
  }, [path]);
  const manage = () => {
    const done = steam !== null ? STEAM_DONE : XCODE_DONE;
    invoke("manage_storage", { path, steam }).then(
      () => live.current && setNote(done),
      (e) => live.current && setNote(error_text(e)),
    );
  };
  const checking = plan.pending === path;
  return (
    <div className="pickActions">
      {kind === "Steam games" &&
        (steam !== null ? (
          <button type="button" className="quiet" onClick={manage}>
            Uninstall in Steam ↗
          </button>
        ) : (
          <span>Steam ID unavailable · Review in Steam</span>
        ))}
      {kind === "Apple simulators" && is_mac() && (
        <button type="button" className="quiet" onClick={manage}>
          Open Xcode ↗
        </button>
      )}
      <button
        type="button"
        className="quiet"
        title="Rescan only this item"
        aria-label={`Refresh ${base_name(path)}`}
        disabled={plan.pending !== ""}
        onClick={() => {
          setNote("");
          void plan.recheck(candidate);
        }}
      >
        {checking ? <LoaderCircle className="spin" /> : <RefreshCw />}
        {checking ? " Checking…" : " Refresh"}
      </button>
      {note && <p role="status">{note}</p>}
      <button type="button" className="quiet" onClick={() => plan.ignore({ path, kind })}>
        Ignore
      </button>
    </div>
  );
}

interface CardProps {
  candidate: CleanupCandidate;
  plan: CleanupPlan;
  jump: (path: string) => void;
  inspect: (item: ScanItem) => void;
}

function SuggestionCard({ candidate: c, plan, jump, inspect }: CardProps) {
  const kind = kind_of(c.kind)!;
  const Icon = ICONS[kind.icon];
  const item = c.item;
  return (
    <article className="panel idea" data-reveal={c.path}>
      <button type="button" className="ideaOpen" onClick={() => (item ? inspect(item) : jump(c.path))}>
        <span className="ideaHead">
          <Icon />
          <b>{kind.title}</b>
          <strong>{size_text(c)}</strong>
        </span>
        <span className="ideaName" title={c.path}>
          {name_line(c)}
        </span>
        <span className="ideaAdvice">{kind.advice}</span>
        <span className="ideaFoot">
          <Clock3 />
          <span>{date_line(c)}</span>
          <span>{allocated_text(c)}</span>
          <span>
            {item ? "Preview" : "Inspect folder"} <ArrowRight />
          </span>
        </span>
      </button>
      {!plan.sample && <SuggestionActions candidate={c} plan={plan} />}
    </article>
  );
}

export interface SuggestionListProps {
  plan: CleanupPlan;
  dir?: string;
  includePhotos: () => void;
  jump: (path: string) => void;
  inspect: (item: ScanItem) => void;
}

function Loading({ text }: { text: string }) {
  return (
    <div className="pickLoading" role="status">
      <LoaderCircle className="spin" />
      <span>{text}</span>
      <small>Local review · You can keep exploring</small>
    </div>
  );
}

export function SuggestionList({ plan, dir, includePhotos, jump, inspect }: SuggestionListProps) {
  const { batch, sample } = plan;
  const here = dir !== undefined;
  const loading = batch === undefined && !plan.error;
  const { photos, shown } = order_suggestions(batch?.items ?? [], {
    excluded: plan.excluded,
    ignored: plan.ignored,
    dir,
    now: Date.now() / 1000,
  });
  const cards = shown.slice(0, plan.limit);
  if (here && cards.length === 0 && photos.length === 0) return null;
  return (
    <section className="picks">
      <div className="picksHead">
        <h2>{here ? "Cleanup suggestions here" : "Where to start"}</h2>
        {!here && !sample && (
          <>
            <CleanupHistoryDialog />
            <button type="button" className="quiet" disabled={plan.pending !== "" || loading} onClick={plan.refresh}>
              <RefreshCw /> Refresh suggestions
            </button>
          </>
        )}
      </div>
      {!here && <p>Ranked by size, recent activity and how easily you can replace the data. Shared storage can reduce savings.</p>}
      {batch?.warning && <p role="alert">{batch.warning}</p>}
      {plan.notice && <p role="status">{plan.notice}</p>}
      {!here && loading && <Loading text="Checking file sizes, build dates and last use…" />}
      {!here && plan.error && <p role="alert">{plan.error}</p>}
      {!loading && cards.length === 0 && photos.length === 0 && <p className="empty">No high-impact matches in the included categories.</p>}
      {cards.map((c) => (
        <SuggestionCard key={`${c.kind}\n${c.path}`} candidate={c} plan={plan} jump={jump} inspect={inspect} />
      ))}
      {shown.length > plan.limit && (
        <button type="button" className="quiet" onClick={() => plan.more(plan.limit + MORE_STEP)}>
          More suggestions
        </button>
      )}
      {!here && is_mac() && !sample && plan.excluded.includes("Photos") && batch?.hasPhotos && (
        <button type="button" className="quiet" onClick={includePhotos}>
          <Image /> Large JPEG folders found · Include Photos to review compression
        </button>
      )}
    </section>
  );
}
