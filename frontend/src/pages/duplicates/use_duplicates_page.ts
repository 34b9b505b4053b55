import { useCallback } from "react";
import { use_keyed_state } from "../../common/keyed_state";
import type { PageShared } from "../../common/page";
import type { FolderMatch, ScanItem } from "../../common/types";
import type { DuplicateReview } from "./duplicates_rules";

export interface DuplicatesPageState {
  review: DuplicateReview | null;
  set_review: (next: DuplicateReview | null | ((review: DuplicateReview | null) => DuplicateReview | null)) => void;
  matches: FolderMatch[] | null;
  set_matches: (matches: FolderMatch[] | null) => void;
  change_scope: (scope: string) => void;
  preview: (item: ScanItem, peers: ScanItem[]) => void;
}

// The duplicate review and the folder matches belong to one report and one scope: a new report or
// another scope (chosen here or reached through Back and Forward) empties both.
export function use_duplicates_page(shared: PageShared): DuplicatesPageState {
  const { report, view, push_history, patch, set_warning, set_preview } = shared;
  const [review, set_review] = use_keyed_state<DuplicateReview | null>(null, [report, view.scope]);
  const [matches, set_matches] = use_keyed_state<FolderMatch[] | null>(null, [report, view.scope]);
  const change_scope = (scope: string) => {
    if (scope === view.scope) return;
    push_history();
    patch({ scope, limit: 50 });
    set_review(null);
    set_matches(null);
    set_warning("");
  };
  const preview = useCallback((item: ScanItem, peers: ScanItem[]) => set_preview({ item, peers }), [set_preview]);
  return { review, set_review, matches, set_matches, change_scope, preview };
}
