// Rendering helpers for component tests: a fake shell and a root that settles under act().
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { vi } from "vitest";
import { install_bridge } from "./bridge";
import type { CommandAnswer, CommandArgs, CommandName } from "./commands";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A fake command takes the command's arguments and answers its answer, or a promise of it.
export type Handler<K extends CommandName> = (args: CommandArgs<K>) => CommandAnswer<K> | Promise<CommandAnswer<K>>;
export type Handlers = { [K in CommandName]?: Handler<K> };

// The answers every start of the page asks for: no saved scans, no drives, nothing blocked, and
// `report` as the reopened scan.
export function startup_answers(report: CommandAnswer<"restore">): Handlers {
  return {
    saved_scans: () => [],
    protected_folders_blocked: () => false,
    fixed_drives: () => [],
    app_icons: () => ({}),
    start_disk_scan: () => false,
    restore: () => report,
  };
}

// Commands left out of `handlers` fail with the shell's text for an unknown command.
export function fake_shell(handlers: Handlers, in_shell = true, platform = "Linux x86_64") {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    calls.push([cmd, args]);
    const handler = handlers[cmd as CommandName] as ((args: Record<string, unknown>) => unknown) | undefined;
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args);
  });
  const listeners = new Map<string, (payload: unknown) => void>();
  // Open channels by handle; `send` delivers a message on one as the back end would.
  const channels = new Map<number, (message: unknown) => void>();
  let next_channel = 1;
  install_bridge({
    in_shell,
    platform,
    invoke,
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    channel: (handler) => {
      const handle = next_channel++;
      channels.set(handle, handler);
      return { arg: { channel: handle }, close: () => channels.delete(handle) };
    },
  });
  const send = (handle: number, message: unknown) => channels.get(handle)?.(message);
  return { calls, listeners, channels, send, names: () => calls.map(([cmd]) => cmd) };
}

export interface Mounted {
  root: Root;
  container: HTMLElement;
  unmount: () => void;
}

export async function mount(node: ReactNode): Promise<Mounted> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(node));
  return {
    root,
    container,
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

export async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, ms));
  });
}

export async function click(element: Element | null | undefined): Promise<void> {
  if (!element) throw new Error("nothing to click");
  await act(async () => {
    (element as HTMLElement).click();
  });
}

export function button(container: HTMLElement, text: string): HTMLButtonElement | undefined {
  return [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
}

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
