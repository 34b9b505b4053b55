import { describe, expect, it } from "vitest";
import type { OrganizePreview } from "../../common/types";
import {
  DEFAULT_ORGANIZE_OPTIONS,
  DUPLICATE_ROW,
  INVALID_ROW,
  build_organize_rows,
  is_valid_name_local,
  join_destination,
  relative_time,
  sort_organize_rows,
  split_extension,
  type OrganizeOptions,
  type RowEdit,
} from "./organize_rules";

const ROOT = "/home/ann/Downloads";

// A preview of `names` in `root`, with the given modified times (null: unknown).
function preview(names: string[], modified: (number | null)[] = [], root = ROOT): OrganizePreview {
  const sep = root.startsWith("/") ? "/" : "\\";
  return {
    session: 1,
    root,
    skipped: 0,
    items: names.map((name, i) => ({ path: `${root}${sep}${name}`, size: 1000 * (i + 1), summary: false, cat: "Documents" })),
    dates: names.map((_, i) => ({ modified: modified[i] ?? null, accessed: null, logical: 1000 * (i + 1) })),
  };
}

const plan = (names: string[], edits: [number, RowEdit][] = [], options: Partial<OrganizeOptions> = {}) =>
  build_organize_rows(preview(names), new Map(edits), { ...DEFAULT_ORGANIZE_OPTIONS, ...options });

describe("split_extension", () => {
  it.each([
    ["a.tar.gz", "a", ".tar.gz"],
    ["A.TAR.LZ4", "A", ".TAR.LZ4"],
    ["a.tar.br", "a", ".tar.br"],
    ["a.tar.zip", "a.tar", ".zip"],
    ["a.b.c", "a.b", ".c"],
    [".bashrc", "", ".bashrc"],
    ["README", "README", ""],
    ["notes.", "notes", "."],
  ])("%s gives stem %j and extension %j", (name, stem, ext) => {
    expect(split_extension(name)).toEqual({ stem, ext });
  });
});

describe("is_valid_name_local", () => {
  it.each([
    ["report.pdf", true],
    ["", false],
    [" lead", false],
    ["trail\t", false],
    ["nbsp\u00A0", false],
    ["\uFEFFbom", false],
    ["line\u2028", false],
    ["in side.txt", true],
    [".hidden", false],
    ["ends.", false],
    ["a/b", false],
    ["a\\b", false],
    ['quote".txt', false],
    ["what?.txt", false],
    ["bell\u0007", false],
    ["del\u007F", false],
    ["c1\u0085mid", true],
    ["bidi\u202Etxt", false],
    ["iso\u2066late", false],
    ["con", false],
    ["Con.txt", false],
    ["nul .log", false],
    ["COM1.tar.gz", false],
    ["lpt\u00B9", false],
    ["CONIN$", false],
    ["console.txt", true],
    ["com10.txt", true],
    ["con x.txt", true],
    ["com0.txt", true],
    ["\u00E9".repeat(127) + "a", true],
    ["\u00E9".repeat(128), false],
  ])("%j is %s", (name, valid) => {
    expect(is_valid_name_local(name)).toBe(valid);
  });
});

describe("build_organize_rows", () => {
  it("gives .DS_Store no row and keeps the other rows' item indices", () => {
    const { rows } = plan(["a.pdf", ".DS_Store", "b.pdf"]);
    expect(rows.map((r) => [r.index, r.source])).toEqual([
      [0, "a.pdf"],
      [2, "b.pdf"],
    ]);
  });

  it("reads the file name after the Windows separator when the root has no leading slash", () => {
    const p = preview(["photo.jpg"], [], "C:\\Users\\ann");
    expect(build_organize_rows(p, new Map()).rows[0].source).toBe("photo.jpg");
  });

  it("sends a compound archive to its type's folder and keeps the whole extension", () => {
    const tar = (stem?: string) => plan(["archive.tar.gz"], stem === undefined ? [] : [[0, { stem }]], { layout: "File type" });
    const { rows, errors } = tar();
    expect([rows[0].edit.folder, rows[0].type, rows[0].name, errors.size]).toEqual(["TAR.GZ", "TAR.GZ", "archive.tar.gz", 0]);
    expect(tar("x.tar").errors.size).toBe(0);
    expect(tar("x.tar").rows[0].name).toBe("x.tar.tar.gz");
    const plain = plan(["archive.gz"], [[0, { stem: "x.tar" }]]);
    expect(plain.errors.get(0)).toBe(INVALID_ROW);
    expect(plan(["README"], [[0, { stem: "READ.ME" }]]).errors.get(0)).toBe(INVALID_ROW);
  });

  it("starts a file with an invalid own name excluded and never tests it", () => {
    const { rows, selected, errors } = plan(["con.txt", ".hidden", "ok.txt"], [[1, { included: true }]]);
    expect(rows.map((r) => [r.edit.included, r.editable])).toEqual([
      [false, false],
      [true, false],
      [true, true],
    ]);
    expect(selected.map((r) => r.index)).toEqual([1, 2]);
    expect([...errors]).toEqual([[1, INVALID_ROW]]);
  });

  it.each([
    ["an empty folder", { folder: "" }, "Category", INVALID_ROW],
    ["an empty folder without subfolders", { folder: "" }, "Direct", undefined],
    ["a folder edit without subfolders", { folder: "Con" }, "Direct", undefined],
    ["a package folder", { folder: "Shots.PhotosLibrary" }, "Category", INVALID_ROW],
    ["a device folder", { folder: "aux" }, "Year", INVALID_ROW],
    ["an invalid stem", { stem: "a:b" }, "Category", INVALID_ROW],
    ["a left-out row with a bad folder", { folder: "", included: false }, "Category", undefined],
  ] as const)("tests %s", (_, edit, layout, error) => {
    const { rows, errors } = plan(["a.pdf"], [[0, edit]], { layout });
    expect(errors.get(0)).toBe(error);
    if (layout === "Direct") expect(rows[0].edit.folder).toBe("");
  });

  it("marks every row of one destination, across letter case and Unicode composition", () => {
    const names = ["a.jpg", "b.JPG", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt"];
    const edits: [number, RowEdit][] = [
      [0, { folder: "Photos", stem: "Beach" }],
      [1, { folder: "photos", stem: "beach" }],
      [2, { folder: "Docs", stem: "caf\u00E9" }],
      [3, { folder: "Docs", stem: "cafe\u0301" }],
      [4, { folder: "Same", stem: "x" }],
      [5, { folder: "Same", stem: "x" }],
      [6, { folder: "Same", stem: "x" }],
    ];
    const { errors } = plan(names, edits);
    expect([...errors.keys()].sort()).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(new Set(errors.values())).toEqual(new Set([DUPLICATE_ROW]));
  });

  it("leaves a row that failed the name test out of the duplicate check", () => {
    const { errors } = plan(["a.txt", "b.txt"], [
      [0, { folder: "Docs", stem: "con" }],
      [1, { folder: "Docs", stem: "con" }],
    ]);
    expect([...errors]).toEqual([
      [0, INVALID_ROW],
      [1, INVALID_ROW],
    ]);
    const mixed = plan(["a.txt", "b.txt", "c.txt"], [
      [0, { folder: "Docs", stem: "same" }],
      [1, { folder: "Docs", stem: "same", included: false }],
      [2, { folder: "Docs", stem: "other" }],
    ]);
    expect(mixed.errors.size).toBe(0);
  });

  it("puts the prefix before names without a custom name only", () => {
    const { rows } = plan(["a.pdf", "b.pdf"], [[1, { stem: "kept" }]], { prefix: "2024 " });
    expect(rows.map((r) => r.name)).toEqual(["2024 a.pdf", "kept.pdf"]);
  });

  it("names the default folder by the layout", () => {
    const march = new Date(2024, 2, 15, 12).getTime() / 1000;
    const by = (layout: OrganizeOptions["layout"], single = "Organized") =>
      build_organize_rows(preview(["a.pdf", "b"], [march, null]), new Map(), { layout, single, prefix: "" }).rows.map(
        (r) => r.edit.folder,
      );
    expect(by("Category")).toEqual(["Documents", "Documents"]);
    expect(by("File type")).toEqual(["PDF", "No extension"]);
    expect(by("Year")).toEqual(["2024", "Undated"]);
    expect(by("Month")).toEqual(["2024-03", "Undated"]);
    expect(by("One folder", "Keep")).toEqual(["Keep", "Keep"]);
    expect(by("Direct")).toEqual(["", ""]);
  });

  it("takes the size from the item's dates and falls back to the item", () => {
    const p = preview(["a.pdf", "b.pdf"]);
    p.dates = [{ modified: null, accessed: null, logical: 7 }];
    expect(build_organize_rows(p, new Map()).rows.map((r) => r.size)).toEqual([7, 2000]);
  });
});

describe("sort_organize_rows", () => {
  const p = preview(["b10.txt", "B2.txt", "c.pdf", "a.txt"], [300, null, 100, 200]);
  const rows = build_organize_rows(p, new Map()).rows;
  const order = (...args: Parameters<typeof sort_organize_rows> extends [unknown, ...infer R] ? R : never) =>
    sort_organize_rows(rows, ...args).map((r) => r.source);

  it("puts rows without a date last in both directions", () => {
    expect(order("modified", false, "none", null)).toEqual(["c.pdf", "a.txt", "b10.txt", "B2.txt"]);
    expect(order("modified", true, "none", null)).toEqual(["b10.txt", "a.txt", "c.pdf", "B2.txt"]);
  });

  it("orders names numerically and without case, and leaves the input alone", () => {
    expect(order("source", false, "none", null)).toEqual(["a.txt", "B2.txt", "b10.txt", "c.pdf"]);
    expect(rows.map((r) => r.source)).toEqual(["b10.txt", "B2.txt", "c.pdf", "a.txt"]);
  });

  it("breaks ties by the name, then by the item index, neither reversed", () => {
    const same = build_organize_rows(preview(["b.txt", "a.txt", "a.txt"]), new Map()).rows.map((r) => ({ ...r, size: 5 }));
    for (const descending of [false, true])
      expect(sort_organize_rows(same, "size", descending, "none", null).map((r) => r.index)).toEqual([1, 2, 0]);
  });

  it("groups first, reversing the groups only when they are the sort key", () => {
    expect(order("size", false, "type", null)).toEqual(["c.pdf", "b10.txt", "B2.txt", "a.txt"]);
    expect(order("size", true, "type", null)).toEqual(["c.pdf", "a.txt", "B2.txt", "b10.txt"]);
    expect(order("type", true, "type", null)).toEqual(["a.txt", "B2.txt", "b10.txt", "c.pdf"]);
  });

  it("keeps the row under edit where its copy from when the editor opened would be", () => {
    const edited = build_organize_rows(p, new Map([[3, { folder: "Zed" }]]), { ...DEFAULT_ORGANIZE_OPTIONS, layout: "File type" }).rows;
    const copy = rows.find((r) => r.index === 3)!;
    const shown = (editing: typeof copy | null) => sort_organize_rows(edited, "folder", false, "folder", editing).map((r) => r.index);
    expect(shown(null)).toEqual([2, 1, 0, 3]);
    expect(shown({ ...copy, edit: { ...copy.edit, folder: "TXT" } })).toEqual([2, 3, 1, 0]);
  });
});

describe("join_destination", () => {
  it.each([
    ["C:\\", "Photos", "a.jpg", "C:\\Photos\\a.jpg"],
    ["C:\\", "", "", "C:"],
    ["\\\\?\\D:\\Sort", "", "b.txt", "\\\\?\\D:\\Sort\\b.txt"],
    ["/home/ann/", "Docs", "", "/home/ann/Docs"],
    ["/home/ann", "", "x.pdf", "/home/ann/x.pdf"],
    ["/", "", "", "/"],
    ["/", "Docs", "a", "/Docs/a"],
  ])("%s + %j + %j is %s", (root, folder, name, path) => {
    expect(join_destination(root, folder, name)).toBe(path);
  });
});

describe("relative_time", () => {
  const now = 1_800_000_000;
  const day = 86_400;
  it.each([
    [null, "Unknown"],
    [now + 59, "Just now"],
    [now - 59, "Just now"],
    [now - 60, "1 minute ago"],
    [now - day, "1 day ago"],
    [now - 3 * day, "3 days ago"],
    [now - 29 * day, "4 weeks ago"],
    [now - 30 * day, "1 month ago"],
    [now - 364 * day, "12 months ago"],
    [now + 2 * 3600 + 5, "in 2 hours"],
    [now + 3600, "in 1 hour"],
    [now - 1234 * 31_557_600, "1,234 years ago"],
  ])("%s is %j", (stamp, text) => {
    expect(relative_time(stamp, now)).toBe(text);
  });
});
