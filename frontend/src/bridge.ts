// The page's only door to the desktop shell. Everything else imports invoke/listen from here, so
// tests swap the whole shell for a fake with install_bridge.
import type { ArgsParameter, CommandAnswer, CommandName } from "./commands";
import type { Channel } from "./common/types";

export interface Bridge {
  in_shell: boolean;
  platform: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Subscribes to a named event; the returned function ends the subscription.
  listen(event: string, handler: (payload: unknown) => void): () => void;
  // Opens a message channel for one command: its argument value, and the end of it.
  channel(handler: (message: unknown) => void): OpenChannel;
}

export interface OpenChannel {
  arg: Channel;
  close: () => void;
}

interface ShellPrimitives {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback?(handle: number): void;
}

declare global {
  interface Window {
    __SORVANE__?: ShellPrimitives;
  }
}

// Members left undefined are not sent; null stays null.
export function named_args(args: Record<string, unknown> = {}): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

// The shell rejects with the error text; anything else is turned into its string form.
export function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function shell_bridge(shell: ShellPrimitives | undefined): Bridge {
  const platform = typeof navigator === "undefined" ? "" : navigator.platform ?? "";
  if (!shell) {
    return {
      in_shell: false,
      platform,
      invoke: (cmd) => Promise.reject(`Command ${cmd} not available outside the desktop app`),
      listen: () => () => {},
      channel: () => ({ arg: { channel: 0 }, close: () => {} }),
    };
  }
  return {
    in_shell: true,
    platform,
    invoke: (cmd, args) => shell.invoke(cmd, named_args(args)).catch((e) => Promise.reject(error_text(e))),
    listen(event, handler) {
      let ended = false;
      let eventId: number | null = null;
      const handle = shell.transformCallback((message) => {
        if (!ended) handler((message as { payload?: unknown } | null)?.payload);
      });
      const unlisten = () => {
        shell.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
        shell.unregisterCallback?.(handle);
      };
      shell
        .invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handle })
        .then((id) => {
          eventId = id as number;
          if (ended) unlisten();
        })
        .catch(() => {});
      return () => {
        if (ended) return;
        ended = true;
        if (eventId !== null) unlisten();
      };
    },
    channel(handler) {
      // Messages reach the callback in the order the back end sent them, until it is closed.
      let open = true;
      const handle = shell.transformCallback((message) => {
        if (open) handler(message);
      });
      return {
        arg: { channel: handle },
        close: () => {
          open = false;
          shell.unregisterCallback?.(handle);
        },
      };
    },
  };
}

let current: Bridge = shell_bridge(typeof window === "undefined" ? undefined : window.__SORVANE__);

export function install_bridge(bridge: Bridge): void {
  current = bridge;
}

export function in_desktop_shell(): boolean {
  return current.in_shell;
}

// Calls a command of the catalogue in commands.ts, which gives its arguments and its answer.
export function invoke<K extends CommandName>(cmd: K, ...args: ArgsParameter<K>): Promise<CommandAnswer<K>> {
  return current.invoke(cmd, named_args(args[0] ?? {})) as Promise<CommandAnswer<K>>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  return current.listen(event, handler as (payload: unknown) => void);
}

export function open_channel<T = unknown>(handler: (message: T) => void): OpenChannel {
  return current.channel(handler as (message: unknown) => void);
}

export function is_mac(): boolean {
  return current.platform.startsWith("Mac");
}

// This build's back end is the Windows one, so a Linux web view counts as Windows.
export function is_windows(): boolean {
  return current.platform.startsWith("Win") || current.platform.startsWith("Linux");
}
