import { ChevronRight, ShieldCheck } from "lucide-react";
import { useMemo } from "react";
import type { PageShared } from "../../common/page";
import { CATEGORY_STYLES, category_color, format_size, group_items } from "../../common/shared_rules";
import type { MapRow } from "../../common/types";
import { jump_to_folder, open_category, type JumpContext } from "../explorer/explorer_actions";
import { plan_categories } from "./cleanup_rules";
import { SuggestionList } from "./SuggestionList";

// The kept-out categories: one toggle per top-level category of the whole scan.
function KeepOut({ rows, kept, toggle }: { rows: MapRow[]; kept: readonly string[]; toggle: (label: string) => void }) {
  return (
    <section className="panel pad keepOut">
      <b>Keep out of this plan</b>
      <div className="keepOutChoices">
        {rows.map(({ label }) => {
          const out = kept.includes(label);
          return (
            <button type="button" key={label} className="quiet" aria-pressed={out} onClick={() => toggle(label)}>
              {out && <ShieldCheck />}
              {label}
            </button>
          );
        })}
      </div>
    </section>
  );
}

function CategoryCard({ row, open }: { row: MapRow; open: () => void }) {
  return (
    <button type="button" className="panel plan" onClick={open}>
      <i style={{ background: category_color(row.label) }} />
      <span>
        <b>{row.label}</b>
        <small>{CATEGORY_STYLES[row.label]?.advice ?? CATEGORY_STYLES.Other.advice}</small>
      </span>
      <strong>{format_size(row.bytes)}</strong>
      <ChevronRight />
    </button>
  );
}

// The page body: the ranked suggestions, the kept-out categories and one card per plan category.
export function CleanupPlanPage({ shared }: { shared: PageShared }) {
  const { report, cleanup } = shared;
  const ctx: JumpContext = { ...shared, set_hover: () => {} };
  const top = useMemo(() => group_items(report.items, report.root, true), [report]);
  const categories = plan_categories(report, cleanup.kept_out);
  const toggle = (label: string) => {
    const kept = cleanup.kept_out;
    cleanup.set_kept_out(kept.includes(label) ? kept.filter((c) => c !== label) : [...kept, label]);
  };
  return (
    <>
      <SuggestionList
        plan={cleanup.plan}
        includePhotos={cleanup.include_photos}
        jump={(path) => void jump_to_folder(ctx, path)}
        inspect={(item) => shared.set_preview({ item, peers: [item] })}
      />
      <KeepOut rows={top} kept={cleanup.kept_out} toggle={toggle} />
      {categories.map((row) => (
        <CategoryCard key={row.label} row={row} open={() => void open_category(ctx, row)} />
      ))}
    </>
  );
}
