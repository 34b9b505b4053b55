import { useState } from "react";
import { invoke } from "../../bridge";
import type { PageShared } from "../../common/page";

export interface OrganizePageState {
  // The back end's answer for the chosen folder; null until a folder was read.
  preview: unknown;
  choose_folder: () => void;
}

// Organize works on a folder of its own, apart from the scanned location.
export function use_organize_page(shared: PageShared): OrganizePageState {
  const [preview, setPreview] = useState<unknown>(null);
  const choose_folder = () =>
    void shared.run_busy("Reading loose files", async () => {
      const answer = await invoke("organize_folder");
      if (answer) setPreview(answer);
    });
  return { preview, choose_folder };
}
