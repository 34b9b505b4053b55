// The shell's stylesheet comes first; each page's follows it in PAGES order (pages/pages.ts).
import "./shell/base.css";
import { createRoot } from "react-dom/client";
import { AppShell } from "./shell/AppShell";
import { in_desktop_shell, is_mac } from "./bridge";
import { WelcomeGate } from "./shell/WelcomeGate";
import { enable_window_drag } from "./shell/window_drag";

if (in_desktop_shell() && is_mac()) {
  document.documentElement.classList.add("macOverlay");
  enable_window_drag();
}

createRoot(document.getElementById("root")!).render(
  in_desktop_shell() ? (
    <WelcomeGate>
      <AppShell />
    </WelcomeGate>
  ) : (
    <AppShell />
  ),
);
