import { Check, Download, GitMerge, UserRound, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { error_text, in_desktop_shell, invoke } from "../../bridge";
import { use_return_focus } from "../../common/return_focus";
import {
  DETAIL_LABELS,
  SINGLE_LABELS,
  merge_cards,
  merge_summary,
  write_vcard,
  type ContactEntry,
  type MergeChoices,
  type MergeDetail,
  type MergeSingle,
  type SingleKey,
} from "./contacts_rules";

export const SAVED = "Merged vCard saved. Both originals are unchanged.";
export const SELECTED =
  "Check both selected cards in Contacts. Choose Card \u2192 Merge Selected Cards, then review your library again.";
const CONFIRM = "I\u2019ve checked that both cards belong to the same person.";
const DOWNLOAD_NAME = "Merged contact.vcf";

// Outside the desktop app the card is offered as a download; the link lives a second, long enough
// for the web view to start the download.
function download(text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/vcard" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = DOWNLOAD_NAME;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function PairSlot({
  rows,
  slot,
  pair,
  choose,
}: {
  rows: ContactEntry[];
  slot: 0 | 1;
  pair: [number, number];
  choose: (slot: 0 | 1, index: number) => void;
}) {
  const entry = rows[pair[slot]];
  const other = pair[1 - slot];
  return (
    <div className="mergeSlot">
      <small>{entry.reference}</small>
      {rows.length > 2 ? (
        <select
          aria-label={`Contact ${slot + 1}`}
          value={pair[slot]}
          onChange={(e) => choose(slot, Number(e.currentTarget.value))}
        >
          {rows.map((row, i) => (
            <option key={i} value={i} disabled={i === other}>
              {row.name} · {row.reference}
            </option>
          ))}
        </select>
      ) : (
        <b>{entry.name}</b>
      )}
      <span>{entry.detail}</span>
    </div>
  );
}

function SingleLine({
  single,
  references,
  choose,
}: {
  single: MergeSingle;
  references: [string, string];
  choose: (key: SingleKey, side: 0 | 1) => void;
}) {
  const label = SINGLE_LABELS[single.key];
  if (single.conflict)
    return (
      <div className="mergeLine conflict" role="group" aria-label={label}>
        <span>{label}</span>
        {([0, 1] as const).map((side) => (
          <button
            type="button"
            key={side}
            aria-pressed={single.selected === side}
            onClick={() => choose(single.key, side)}
          >
            {single.selected === side && <Check />} {single.values[side]} <small>{references[side]}</small>
          </button>
        ))}
      </div>
    );
  const both = single.values[0] !== "" && single.values[1] !== "";
  const neither = single.values[0] === "" && single.values[1] === "";
  return (
    <div className="mergeLine">
      <span>{label}</span>
      <b>{single.value}</b>
      <small>{both || neither ? "Both" : references[single.selected]}</small>
    </div>
  );
}

function DetailLine({ detail, references }: { detail: MergeDetail; references: [string, string] }) {
  const label = DETAIL_LABELS[detail.kind] + (detail.label ? ` ${detail.label}` : "");
  const { source } = detail;
  return (
    <div className={source === 2 ? "mergeLine shared" : "mergeLine"}>
      <span>{label}</span>
      <b>{detail.value}</b>
      <small>{source === 2 ? "Both" : references[source]}</small>
    </div>
  );
}

// Two cards of one set merged into a new card; the originals are never changed. Every name and
// value is shown as text.
export function ContactMergeDialog({ rows }: { rows: ContactEntry[] }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [open, setOpen] = useState(false);
  const [pair, setPair] = useState<[number, number]>([0, 1]);
  const [choices, setChoices] = useState<MergeChoices>({});
  const [message, setMessage] = useState("");
  const [confirmed, setConfirmed] = useState(false);
  const [working, setWorking] = useState(false);
  use_return_focus(open);
  useEffect(() => {
    const d = dialog.current;
    if (open && d && !d.open) d.showModal();
    if (!open && d?.open) d.close();
  }, [open]);
  const first = rows[pair[0]];
  const second = rows[pair[1]];
  if (!first?.card || !second?.card) return null;

  const reset = () => {
    setChoices({});
    setMessage("");
    setConfirmed(false);
  };
  const start = () => {
    reset();
    setPair([0, 1]);
    setOpen(true);
  };
  const choose_entry = (slot: 0 | 1, index: number) => {
    const next: [number, number] = [...pair];
    next[slot] = index;
    setPair(next);
    reset();
  };
  const choose_value = (key: SingleKey, side: 0 | 1) => {
    setChoices((c) => ({ ...c, [key]: side }));
    setMessage("");
    setConfirmed(false);
  };
  const preview = merge_cards(first.card, second.card, choices);
  const references: [string, string] = [first.reference, second.reference];
  const tokens = first.card.token && second.card.token ? [first.card.token, second.card.token] : null;
  const name_conflict = preview.singles[0].conflict;
  const act = async (work: () => Promise<void>) => {
    if (working) return;
    setWorking(true);
    setMessage("");
    try {
      await work();
    } catch (e) {
      setMessage(error_text(e));
    } finally {
      setWorking(false);
    }
  };
  const save = () =>
    act(async () => {
      const data = write_vcard(preview);
      if (!in_desktop_shell()) download(data);
      else if (!(await invoke("save_contact", { data }))) return;
      setMessage(SAVED);
    });
  const select_both = () =>
    act(async () => {
      if (!tokens) return;
      await invoke("select_contacts", { tokens });
      setMessage(SELECTED);
    });
  const close = () => !working && setOpen(false);
  return (
    <>
      <button type="button" className="quiet" onClick={start}>
        <GitMerge /> Preview merge
      </button>
      {open && (
        <dialog
          className="contactMerge"
          aria-label="Preview merge"
          ref={dialog}
          onCancel={(e) => {
            e.preventDefault();
            close();
          }}
        >
          <header>
            <h2>Preview merge</h2>
            <button type="button" aria-label="Close preview" disabled={working} onClick={close}>
              <X />
            </button>
          </header>
          <div className="mergeBody">
            <div className="mergePair">
              <PairSlot rows={rows} slot={0} pair={pair} choose={choose_entry} />
              <PairSlot rows={rows} slot={1} pair={pair} choose={choose_entry} />
            </div>
            <section className="mergedCard">
              <p className="mergedHead">
                <UserRound /> Merged card
              </p>
              <h3>{preview.singles[0].value}</h3>
              <p className="mergeCounts">{merge_summary(preview)}</p>
              {name_conflict && <p>Different names. A household or office may share this contact information.</p>}
              {preview.conflicts > 0 && <p>Choose which values to keep in the vCard. The preview updates as you choose.</p>}
              {preview.singles.map((single) => (
                <SingleLine key={single.key} single={single} references={references} choose={choose_value} />
              ))}
              {preview.details.map((detail, i) => (
                <DetailLine key={i} detail={detail} references={references} />
              ))}
            </section>
            <p className="mergeNote">
              Only the fields shown are included in the export. Photos, notes, groups and custom fields stay on the
              originals.
            </p>
            {tokens && (
              <p className="mergeNote">
                To combine the originals, select both in Contacts, verify the pair and choose Card → Merge Selected Cards.
                Contacts uses its own merge rules. For different accounts, use Link Selected Cards.
              </p>
            )}
          </div>
          <footer>
            <label>
              <input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.currentTarget.checked)} />{" "}
              {CONFIRM}
            </label>
            {message && (
              <p className="mergeMessage" role="status">
                {message}
              </p>
            )}
            {tokens && (
              <button type="button" disabled={!confirmed || working} onClick={select_both}>
                Select both in Contacts{" "}
              </button>
            )}
            <button type="button" className="primary" disabled={!confirmed || working} onClick={save}>
              <Download /> Save merged vCard
            </button>
          </footer>
        </dialog>
      )}
    </>
  );
}
