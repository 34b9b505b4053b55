import { ArrowUpRight, ShieldCheck } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";

export function FullDiskAccessPrompt({ close }: { close: () => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    const d = dialog.current;
    if (d && !d.open) d.showModal();
  }, []);
  const open_settings = () => invoke("open_disk_settings").then(close, (e: string) => setError(e));
  return (
    <dialog
      className="accessPrompt"
      ref={dialog}
      aria-labelledby="accessHeading"
      onCancel={(e) => {
        e.preventDefault();
        close();
      }}
    >
      <ShieldCheck size={36} />
      <h2 id="accessHeading">Include protected folders?</h2>
      <p>
        macOS limits what Sorvane AI can scan. Full Disk Access lets it include Finder backups, Mail and Messages in your
        storage totals.
      </p>
      <p>This permission gives the app broad access to your Mac. Scans read metadata locally and leave your files unchanged.</p>
      <p>In Full Disk Access, enable Sorvane AI. Reopen the app and refresh any saved scan to include newly accessible files.</p>
      {error && <p role="alert">{error}</p>}
      <div className="actionLine">
        <button type="button" className="quiet" onClick={close}>
          Continue without access
        </button>
        <button type="button" className="primary" onClick={open_settings}>
          Open Settings <ArrowUpRight />
        </button>
      </div>
    </dialog>
  );
}
