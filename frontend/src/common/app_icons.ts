import { useEffect, useState } from "react";
import { in_desktop_shell, invoke } from "../bridge";

let request: Promise<Record<string, string>> | null = null;

// One app_icons request per page load, shared by every caller; a failure gives an empty map.
export function use_app_icons(): Record<string, string> {
  const [icons, setIcons] = useState<Record<string, string>>({});
  useEffect(() => {
    if (!in_desktop_shell()) return;
    request ??= invoke("app_icons").then(
      (answer) => answer ?? {},
      () => ({}),
    );
    let live = true;
    request.then((answer) => live && setIcons(answer));
    return () => {
      live = false;
    };
  }, []);
  return icons;
}
