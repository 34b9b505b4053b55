import { Image } from "lucide-react";
import { useState } from "react";
import { CompressImagesDialog } from "./CompressImagesDialog";
import { base_name, format_size } from "../../../common/shared_rules";
import type { CleanupCandidate } from "../../../common/types";

export interface CompressImagesOfferProps {
  photos: CleanupCandidate[];
  jump: (path: string) => void;
  ignore: (candidate: CleanupCandidate) => void;
}

// Folders of large JPEG photos whose smaller copies can be previewed and saved elsewhere.
export function CompressImagesOffer({ photos, jump, ignore }: CompressImagesOfferProps) {
  const [open, setOpen] = useState<CleanupCandidate | null>(null);
  const total = photos.reduce((sum, folder) => sum + folder.size, 0);
  return (
    <section className="panel pad photoOffer">
      <div className="devicesHead">
        <Image />
        <b>Compress images</b>
        <small>{format_size(total)}</small>
      </div>
      <p>Large JPEGs outside known sync folders and Photos libraries. Check sync settings before exporting copies.</p>
      {photos.map((folder) => (
        <div className="photoFolder" key={folder.path} data-reveal={folder.path}>
          <button type="button" title={folder.path} onClick={() => jump(folder.path)}>
            <b>{base_name(folder.path)}</b>
            <small>
              {folder.files} images · {format_size(folder.size)}
            </small>
          </button>
          <button type="button" className="quiet" onClick={() => setOpen(folder)}>
            Preview compression
          </button>
          <button type="button" className="quiet" onClick={() => ignore(folder)}>
            Ignore
          </button>
        </div>
      ))}
      {open && <CompressImagesDialog folder={open} close={() => setOpen(null)} />}
    </section>
  );
}
