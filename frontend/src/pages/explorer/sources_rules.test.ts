import { Boxes, CodeXml, Film, Folder, Gamepad2, Smartphone } from "lucide-react";
import { describe, expect, it } from "vitest";
import { initial_open_kind, kind_icon, source_kind_advice, source_kinds, source_row_name } from "./sources_rules";
import type { InsightGroup } from "../../common/types";

const row = (kind: string, path: string, bytes = 1, files = 1): InsightGroup => ({ kind, path, bytes, files });

describe("the sources panel's rules", () => {
  it("gathers rows by kind in order of first appearance, then largest kind first", () => {
    const kinds = source_kinds([
      row("Steam games", "/g/a", 5),
      row("App caches", "/c/a", 4),
      row("Steam games", "/g/b", 1),
      row("Video folders", "/v", 4),
    ]);
    expect(kinds.map((k) => [k.kind, k.bytes, k.rows.map((r) => r.path)])).toEqual([
      ["Steam games", 6, ["/g/a", "/g/b"]],
      ["App caches", 4, ["/c/a"]],
      ["Video folders", 4, ["/v"]],
    ]);
  });

  it("opens the only kind at once", () => {
    expect(initial_open_kind([row("App caches", "/a"), row("App caches", "/b")])).toBe("App caches");
    expect(initial_open_kind([row("App caches", "/a"), row("Steam games", "/b")])).toBeNull();
    expect(initial_open_kind([])).toBeNull();
  });

  it.each([
    ["Rust debug builds", "C:\\src\\tool\\target\\debug", 0, "tool"],
    ["Rust release builds", "/System/Volumes/Data/Users/a/app/target/release", 0, "app"],
    ["Apple device backups", "/m/MobileSync/Backup/0123", 2, "Backup folder 3"],
    ["Steam games", "/System/Volumes/Data/Games/steamapps/common/Atlas", 0, "Atlas"],
  ])("names a %s row", (kind, path, index, name) => expect(source_row_name(row(kind, path), index)).toBe(name));

  it.each([
    ["Ostrel backups", Smartphone],
    ["Project dependencies", CodeXml],
    ["Rust debug builds", CodeXml],
    ["Epic games", Gamepad2],
    ["Video folders", Film],
    ["Parallels machines", Boxes],
    ["Docker storage", Boxes],
    ["Xcode build data", Folder],
    // Exact text: "Games" with a capital letter is no match.
    ["Games", Folder],
  ])("gives %s its icon", (kind, icon) => expect(kind_icon(kind)).toBe(icon));

  it("advises per kind, with one text for any other kind", () => {
    expect(source_kind_advice("Steam games")).toBe("Check cloud saves, then manage installed games through Steam.");
    expect(source_kind_advice("Virtual machines")).toBe("Review the largest folders in the application that created them.");
    expect(source_kind_advice("constructor")).toBe("Review the largest folders in the application that created them.");
  });
});
