import { ShieldCheck } from "lucide-react";
import type { BackupReviewState } from "./review/backup_review_rules";

function note_text({ measuring, backupError }: BackupReviewState): string {
  if (measuring) return "Measuring shared APFS blocks… Full sizes are shown until the check finishes.";
  if (backupError) return "Could not verify sharing. Full folder sizes are shown.";
  return (
    "The newest backup counts in full. Older measured backups show only unshared data. " +
    "Unverified folders show their full size. These totals do not predict space freed."
  );
}

// Under the map while the backup list is open: how the sizes of the backup rows are to be read.
export function BackupNote({ review }: { review: BackupReviewState }) {
  return (
    <p className="backupNote">
      <ShieldCheck /> {note_text(review)}
    </p>
  );
}
