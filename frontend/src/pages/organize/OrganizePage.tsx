import { FolderOpen, ShieldCheck } from "lucide-react";
import type { PageShared } from "../../common/page";
import { base_name } from "../../common/shared_rules";
import type { OrganizePreview } from "../../common/types";
import { OrganizeDraft } from "./OrganizeDraft";
import type { OrganizePageState } from "./use_organize_page";

export function OrganizePage({ preview, choose }: { preview: OrganizePreview | null; choose: () => void }) {
  if (!preview) {
    return (
      <div className="organizer">
        <p className="organizeNote">
          <ShieldCheck />
          <span>
            <b>Your disk scan stays open</b> Organize previews only files directly inside the selected folder. It never
            replaces a saved scan or moves files.
          </span>
        </p>
        <section className="panel pad chooseLoose">
          <FolderOpen />
          <h2>Organize loose files</h2>
          <p>Choose Desktop, Downloads or another folder to preview how files could be grouped by type.</p>
          <button type="button" className="primary" onClick={choose}>
            Choose a folder
          </button>
        </section>
      </div>
    );
  }
  const skipped = preview.skipped > 0 ? ` · ${preview.skipped.toLocaleString()} skipped` : "";
  return (
    <div className="organizer">
      <section className="panel pad chooseLoose">
        <FolderOpen />
        <h2>{base_name(preview.root)}</h2>
        <p>
          {preview.root} · {preview.items.length.toLocaleString()} loose files{skipped}
        </p>
      </section>
      {preview.items.length > 0 ? (
        // A new preview starts a fresh plan.
        <OrganizeDraft key={preview.session} preview={preview} />
      ) : (
        <p>No loose files to organize here.</p>
      )}
    </div>
  );
}

export function OrganizePageView({ state }: { shared: PageShared; state: OrganizePageState }) {
  return <OrganizePage preview={state.preview} choose={state.choose_folder} />;
}
