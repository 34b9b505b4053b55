import { MessageSquare, X } from "lucide-react";
import { useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { error_text, invoke } from "../../bridge";
import {
  DESCRIPTION_LIMIT,
  SENDING_TEXT,
  SENT_TEXT,
  bug_report_args,
  screenshot_problem,
} from "./settings_rules";

function read_data_url(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// The typed text stays while the dialog is closed; only a sent report clears the form.
export function BugReportDialog() {
  const dialog = useRef<HTMLDialogElement>(null);
  const [screenshot, setScreenshot] = useState("");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  // Counts the field's changes, so a file read that a later choice overtook is dropped.
  const choice = useRef(0);
  // The status text the screenshot field put up (a refusal, a failed read): the next choice
  // replaces it, and leaves any other text, such as the outcome of a send, as it is.
  const fieldNote = useRef("");
  const note = (text: string) => {
    fieldNote.current = text;
    setStatus(text);
  };

  const open = () => {
    setStatus("");
    dialog.current?.showModal();
  };

  const choose = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const mine = ++choice.current;
    setScreenshot("");
    const stale = fieldNote.current;
    if (stale) setStatus((s) => (s === stale ? "" : s));
    fieldNote.current = "";
    const file = input.files?.[0];
    if (!file) return;
    const problem = screenshot_problem(file);
    if (problem) {
      input.value = "";
      note(problem);
      return;
    }
    setBusy(true);
    try {
      const url = await read_data_url(file);
      if (mine === choice.current) setScreenshot(url);
    } catch (err) {
      if (mine === choice.current) note(error_text(err));
    } finally {
      setBusy(false);
    }
  };

  const send = async (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    const form = e.currentTarget;
    const fields = new FormData(form);
    setBusy(true);
    setStatus(SENDING_TEXT);
    try {
      await invoke(
        "send_bug_report",
        bug_report_args(String(fields.get("message") ?? ""), String(fields.get("email") ?? ""), screenshot),
      );
      form.reset();
      setScreenshot("");
      setStatus(SENT_TEXT);
    } catch (err) {
      setStatus(error_text(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <button type="button" onClick={open}>
        <MessageSquare /> Report a bug
      </button>
      <dialog className="planSettings" ref={dialog} aria-label="Report a bug">
        <div className="actionLine">
          <h2>Report a bug</h2>
          <button type="button" aria-label="Close report" onClick={() => dialog.current?.close()}>
            <X />
          </button>
        </div>
        <form className="support" onSubmit={(e) => void send(e)}>
          <label>
            Description
            <textarea
              name="message"
              required
              rows={6}
              maxLength={DESCRIPTION_LIMIT}
              placeholder="What happened? What did you expect?"
            />
          </label>
          <label>
            Email
            <input type="email" name="email" placeholder="Email for follow-up (optional)" />
          </label>
          <label>
            Optional PNG screenshot
            <input type="file" name="screenshot" accept="image/png" onChange={(e) => void choose(e)} />
          </label>
          {screenshot && <img src={screenshot} alt="Attached screenshot" width={240} />}
          <p className="note">
            Review for personal information. Your description, optional email and screenshot, app version, OS and CPU
            architecture go to Keldrith via Sentry.
          </p>
          <button type="submit" className="primary" disabled={busy}>
            Send report
          </button>
          <p role="status" className="status">
            {status}
          </p>
        </form>
      </dialog>
    </>
  );
}
