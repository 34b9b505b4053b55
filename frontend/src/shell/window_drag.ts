// On a Mac the window has no system title bar over the page, so the page's own top band moves it.
import { invoke } from "../bridge";

const INTERACTIVE =
  "button,a,input,select,textarea,label,summary,option,video,audio,dialog,[role=button],[role=tab],[role=menuitem],[role=option],[role=slider],[role=tooltip],[contenteditable],[draggable=true]";

export function enable_window_drag(): void {
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.defaultPrevented || !(event.target instanceof Element)) return;
    const target = event.target;
    if (target.closest(INTERACTIVE) || target.closest("[data-no-window-drag]")) return;
    if (!target.closest("[data-window-drag]") && event.clientY > 52) return;
    if (document.querySelector("dialog[open], [aria-modal=true]")) return;
    event.preventDefault();
    const cmd = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(cmd).catch(() => {});
  });
}
