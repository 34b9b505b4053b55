import { useCallback, useState } from "react";
import { invoke } from "../../bridge";
import type { PageShared } from "../../common/page";
import type { OrganizePreview } from "../../common/types";

export interface OrganizePageState {
  // The back end's answer for the chosen folder; null until a folder was read.
  preview: OrganizePreview | null;
  choose_folder: () => void;
}

// Organize works on a folder of its own, apart from the scanned location. A cancelled picker
// (a null answer) keeps the current preview.
export function use_organize_page(shared: PageShared): OrganizePageState {
  const [preview, setPreview] = useState<OrganizePreview | null>(null);
  const { run_busy } = shared;
  const choose_folder = useCallback(
    () =>
      void run_busy("Reading loose files", async () => {
        const answer = await invoke("organize_folder");
        if (answer) setPreview(answer);
      }),
    [run_busy],
  );
  return { preview, choose_folder };
}
