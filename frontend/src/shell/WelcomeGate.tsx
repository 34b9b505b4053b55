import { useRef, useState, type ReactNode } from "react";
import agreement from "./agreement.md?raw";
import privacy from "./privacy.md?raw";
import { store, stored } from "../common/stored";
import { AGREEMENT_KEY, agreement_accepted, text_blocks } from "./agreement_rules";
import { X } from "lucide-react";

function MarkdownBlocks({ text }: { text: string }) {
  return (
    <>
      {text_blocks(text).map((block, i) => (block.heading ? <h3 key={i}>{block.text}</h3> : <p key={i}>{block.text}</p>))}
    </>
  );
}

export function AgreementText() {
  return (
    <div className="license" tabIndex={0} aria-label="License agreement">
      <MarkdownBlocks text={agreement} />
    </div>
  );
}

// The privacy policy ships with the page, so it opens in a dialog rather than a browser.
export function PrivacyPolicyLink() {
  const dialog = useRef<HTMLDialogElement>(null);
  return (
    <>
      <button type="button" className="quiet" onClick={() => dialog.current?.showModal()}>
        Privacy policy ↗
      </button>
      <dialog className="planSettings" ref={dialog} aria-label="Privacy policy">
        <div className="actionLine">
          <h2>Privacy policy</h2>
          <button type="button" aria-label="Close privacy policy" onClick={() => dialog.current?.close()}>
            <X />
          </button>
        </div>
        <div className="license" tabIndex={0}>
          <MarkdownBlocks text={privacy} />
        </div>
      </dialog>
    </>
  );
}

// Holds the whole application back until the agreement of this effective date is accepted.
export function WelcomeGate({ children }: { children: ReactNode }) {
  const [accepted, setAccepted] = useState(() => agreement_accepted(stored(AGREEMENT_KEY)));
  if (accepted) return <>{children}</>;
  const agree = () => {
    store(AGREEMENT_KEY, "yes");
    setAccepted(true);
  };
  return (
    <main className="welcome">
      <h1>Welcome to Sorvane AI</h1>
      <AgreementText />
      <p>Automatic crash reports are on by default. You can turn them off in Settings. If you decline the agreement, close this window.</p>
      <div className="actionLine">
        <PrivacyPolicyLink />
        <button type="button" className="primary" onClick={agree}>
          Agree and continue
        </button>
      </div>
    </main>
  );
}
