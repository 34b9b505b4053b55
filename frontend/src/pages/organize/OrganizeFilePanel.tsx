import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { file_badge, format_size } from "../../common/shared_rules";
import type { FileDetail, OrganizePreview } from "../../common/types";
import type { OrganizeRow } from "./organize_rules";
import { OrganizeThumbnail, RelativeTime } from "./OrganizeRowBlock";

export interface FilePanelProps {
  row: OrganizeRow;
  preview: OrganizePreview;
  close: () => void;
  thumbnail: string | null;
  destination: string;
}

// The detail of the row's file, asked again for every row; an answer for a row the panel has
// left, or after it closed, is dropped.
function use_detail(session: number, index: number) {
  const [answer, setAnswer] = useState<{ detail: FileDetail | null; error: string }>({ detail: null, error: "" });
  useEffect(() => {
    let live = true;
    setAnswer({ detail: null, error: "" });
    invoke("organize_detail", { session, index }).then(
      (detail) => live && setAnswer({ detail, error: "" }),
      (e) => live && setAnswer({ detail: null, error: error_text(e) }),
    );
    return () => {
      live = false;
    };
  }, [session, index]);
  return answer;
}

export function OrganizeFilePanel({ row, preview, close, thumbnail, destination }: FilePanelProps) {
  const { detail, error } = use_detail(preview.session, row.index);
  const item = preview.items[row.index];
  let media;
  if (error) media = <p role="alert">{error}</p>;
  else if (!detail) media = <p>Loading preview…</p>;
  else if (detail.text !== null) media = <pre>{detail.text}</pre>;
  else media = <OrganizeThumbnail preview={preview} row={row} src={detail.image ?? thumbnail} />;
  const allocated = detail?.allocated ?? null;
  return (
    <section className="filePanel" aria-label="File details">
      <div className="draftMedia">{media}</div>
      <div className="panelFacts">
        <b>{row.source}</b>
        <p>
          {file_badge(item).kind} · {format_size(row.size)}
          {allocated !== null && ` · ${format_size(allocated)} on disk`}
        </p>
        <dl>
          <dt>Modified</dt>
          <dd>
            <RelativeTime stamp={row.modified} />
          </dd>
          <dt>Last accessed</dt>
          <dd>
            <RelativeTime stamp={row.accessed} />
          </dd>
          <dt>Created</dt>
          <dd>
            <RelativeTime stamp={detail?.created ?? null} />
          </dd>
        </dl>
        <p className="panelPath" title={item.path}>
          Source · {item.path}
        </p>
        <p className="panelPath" title={row.edit.included ? destination : undefined}>
          {row.edit.included ? `Proposed · ${destination}` : "Left in place"}
        </p>
      </div>
      <button type="button" className="panelClose" aria-label="Close preview" onClick={close}>
        <X />
      </button>
    </section>
  );
}
