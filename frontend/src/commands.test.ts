import { describe, expect, it } from "vitest";
import { invoke } from "./bridge";
import { COMMANDS, type CommandName, type Server } from "./commands";

// The back end's sources, read as text.
const SOURCES = Object.values(
  import.meta.glob<string>("../../src/**/*.{cpp,h}", { query: "?raw", import: "default", eager: true }),
);

function names(pattern: RegExp): string[] {
  return [...new Set(SOURCES.flatMap((text) => [...text.matchAll(pattern)].map((m) => m[1])))].sort();
}

function catalogued(server: Server): string[] {
  return (Object.keys(COMMANDS) as CommandName[]).filter((name) => COMMANDS[name] === server).sort();
}

describe("the command catalogue", () => {
  it("marks as built exactly the rows of the back end's command table", () => {
    const rows = names(/CommandSpec\s*\{\s*"([^"]+)"/g);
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
