// The page's layers: bridge.ts, commands.ts and common/ at the bottom, shell/ above them, the page
// folders on top. A file imports from its own layer or those below it; the shell reaches the pages
// only through their table, pages/pages.ts. No import, type imports included, closes a circle.
import { describe, expect, it } from "vitest";

const SOURCES = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "!./**/*.test.ts", "!./**/*.test.tsx"], {
  query: "?raw",
  import: "default",
  eager: true,
});

const PAGE_TABLE = "pages/pages.ts";
const FROM = /\b(?:import|export)\s[^;"']*?\bfrom\s*["']([^"']+)["']|\bimport\s*["']([^"']+)["']/g;

type Graph = Map<string, string[]>;

// The relative module specifiers a source names in its import and export statements.
export function specifiers(text: string): string[] {
  return [...text.matchAll(FROM)].map((m) => m[1] ?? m[2]).filter((s) => s.startsWith("."));
}

// The file a specifier of `from` names, among `files`; null for anything that is not a source.
function resolve(from: string, specifier: string, files: ReadonlySet<string>): string | null {
  const parts = from.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  const base = parts.join("/");
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((f) => files.has(f)) ?? null;
}

function graph_of(sources: Record<string, string>): Graph {
  const files = new Set(Object.keys(sources));
  const graph: Graph = new Map();
  for (const [file, text] of Object.entries(sources)) {
    const targets = specifiers(text).map((s) => resolve(file, s, files));
    graph.set(file, [...new Set(targets.filter((t): t is string => t !== null))]);
  }
  return graph;
}

function layer(file: string): number {
  if (file.startsWith("pages/")) return 2;
  if (file.startsWith("shell/")) return 1;
  return file.startsWith("common/") || file === "bridge.ts" || file === "commands.ts" ? 0 : 3;
}

// Each import that points up a layer, as "file -> target".
export function upward_imports(graph: Graph): string[] {
  const offences: string[] = [];
  for (const [file, targets] of graph) {
    for (const target of targets) {
      const allowed = layer(target) <= layer(file) || (layer(file) === 1 && target === PAGE_TABLE);
      if (!allowed) offences.push(`${file} -> ${target}`);
    }
  }
  return offences;
}

// Circles of imports, each as the files along it from its smallest name: files that import one
// another, however far round, show at least one.
export function circles(graph: Graph): string[][] {
  const found = new Map<string, string[]>();
  const walk = (path: string[], file: string) => {
    const at = path.indexOf(file);
    if (at >= 0) {
      const circle = path.slice(at);
      const start = circle.indexOf([...circle].sort()[0]);
      const turned = [...circle.slice(start), ...circle.slice(0, start)];
      found.set(turned.join(" -> "), turned);
      return;
    }
    if (done.has(file)) return;
    for (const next of graph.get(file) ?? []) walk([...path, file], next);
    done.add(file);
  };
  const done = new Set<string>();
  for (const file of [...graph.keys()].sort()) walk([], file);
  return [...found.values()];
}

const project = graph_of(Object.fromEntries(Object.entries(SOURCES).map(([path, text]) => [path.slice(2), text])));

describe("the checks themselves", () => {
  it("read every form of import and export that names a module", () => {
    const text = [
      'import { a,\n  type B } from "./one";',
      'import type { C } from "../two";',
      'import "./three.css";',
      'export { d } from "./four";',
      'export * from "./five";',
      'import { useState } from "react";',
      'const text = "import nothing from here";',
    ].join("\n");
    expect(specifiers(text)).toEqual(["./one", "../two", "./three.css", "./four", "./five"]);
  });

  it("find an upward import and a circle of any length", () => {
    const graph: Graph = new Map([
      ["common/a.ts", ["shell/b.ts"]],
      ["shell/b.ts", ["pages/pages.ts", "pages/x/c.ts"]],
      ["pages/pages.ts", ["pages/x/c.ts"]],
      ["pages/x/c.ts", ["pages/x/d.ts"]],
      ["pages/x/d.ts", ["pages/x/e.ts"]],
      ["pages/x/e.ts", ["pages/x/c.ts"]],
    ]);
    expect(upward_imports(graph)).toEqual(["common/a.ts -> shell/b.ts", "shell/b.ts -> pages/x/c.ts"]);
    expect(circles(graph)).toEqual([["pages/x/c.ts", "pages/x/d.ts", "pages/x/e.ts"]]);
  });
});

describe("the page's sources", () => {
  it("are read, with their imports", () => {
    expect(project.get("shell/AppShell.tsx")).toContain(PAGE_TABLE);
  });

  it("import nothing from a layer above their own", () => {
    expect(upward_imports(project)).toEqual([]);
  });

  it("import in no circle", () => {
    expect(circles(project)).toEqual([]);
  });
});
