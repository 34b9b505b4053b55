import { FolderOpen } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { invoke, is_windows } from "../bridge";
import { menu_position } from "./shell_rules";

interface Open {
  path: string;
  x: number;
  y: number;
  focus: Element | null;
}

// A right-click on anything carrying data-reveal offers to show it in the system's file manager.
export function use_reveal_menu(enabled: boolean, report_error: (text: string) => void) {
  const [open, setOpen] = useState<Open | null>(null);
  const on_context_menu = useCallback(
    (event: MouseEvent) => {
      if (!enabled || !(event.target instanceof Element)) return;
      const holder = event.target.closest("[data-reveal]");
      const path = holder?.getAttribute("data-reveal");
      if (!path) return;
      event.preventDefault();
      const [x, y] = menu_position(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
      setOpen({ path, x, y, focus: document.activeElement });
    },
    [enabled],
  );
  const menu = open ? <RevealMenuView open={open} close={() => setOpen(null)} report_error={report_error} /> : null;
  return { on_context_menu, menu };
}

function RevealMenuView({ open, close, report_error }: { open: Open; close: () => void; report_error: (t: string) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const item = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    item.current?.focus({ preventScroll: true });
    const on_key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      close();
      if (open.focus instanceof HTMLElement) open.focus.focus();
    };
    const on_press = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !box.current?.contains(e.target)) close();
    };
    window.addEventListener("keydown", on_key);
    window.addEventListener("pointerdown", on_press, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    document.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("keydown", on_key);
      window.removeEventListener("pointerdown", on_press, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
      document.removeEventListener("scroll", close, true);
    };
  }, [open, close]);
  const reveal = () => {
    close();
    invoke("reveal_file", { path: open.path }).catch((e: string) => report_error(e));
  };
  return (
    <div className="finderMenu" role="menu" ref={box} style={{ left: open.x, top: open.y }}>
      <button role="menuitem" ref={item} onClick={reveal} onBlur={close}>
        <FolderOpen size={16} /> Reveal in {is_windows() ? "File Explorer" : "Finder"}
      </button>
    </div>
  );
}
