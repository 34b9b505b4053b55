import { useEffect } from "react";

// A modal dialog that its owner takes out of the page when it closes gives the keyboard focus back
// to the element that had it when the dialog opened, as a dialog that stays in the page does by
// itself; else the focus falls to the page's body and the next Tab starts at its top. Call it
// before the effect that opens the dialog, while the opener still has the focus. The focus moves
// back once the dialog has left the page, when the opener is no longer shut out by it.
export function use_return_focus(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    const opener = document.activeElement;
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [open]);
}
