import { describe, expect, it } from "vitest";
import { invoke } from "./bridge";
import { COMMANDS, type CommandName, type Server } from "./commands";

// The back end's sources, read as text.
const SOURCES = Object.values(
  import.meta.glob<string>("../../src/**/*.{cpp,h}", { query: "?raw", import: "default", eager: true }),
);

// The command table as docs/commands.md lists it; a back-end test holds that list to the table.
const COMMAND_DOC = Object.values(
  import.meta.glob<string>("../../docs/commands.md", { query: "?raw", import: "default", eager: true }),
).join("");

function names(pattern: RegExp, texts: string[] = SOURCES): string[] {
  return [...new Set(texts.flatMap((text) => [...text.matchAll(pattern)].map((m) => m[1])))].sort();
}

function catalogued(server: Server): string[] {
  return (Object.keys(COMMANDS) as CommandName[]).filter((name) => COMMANDS[name] === server).sort();
}

describe("the command catalogue", () => {
  it("marks as built exactly the rows of the back end's command table", () => {
    const rows = names(/^\| `([a-z_]+)` \|/gm, [COMMAND_DOC]);
    expect(rows.length).toBeGreaterThan(0);
    expect(catalogued("back end")).toEqual(rows);
  });

  it("names only shell commands that the desktop window serves", () => {
    const served = names(/add_shell_command\(\s*"([^"]+)"/g);
    for (const name of catalogued("shell")) expect(served).toContain(name);
  });

  it("refuses, at type checking, a command it does not list", () => {
    // @ts-expect-error: no such command in the catalogue
    const call = () => invoke("organize_everything");
    // @ts-expect-error: find_files needs its arguments
    const bare = () => invoke("find_files");
    expect([typeof call, typeof bare]).toEqual(["function", "function"]);
  });
});
