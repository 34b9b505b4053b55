import { describe, expect, it } from "vitest";
import { file_type_text, page_bar_text, peer_index, request_delay, sample_file_page, time_text } from "./files_rules";
import type { ScanItem } from "./types";

const files = (n: number): ScanItem[] =>
  Array.from({ length: n }, (_, i) => ({ path: `Sample/Folder/File ${i}.TXT`, size: n - i, summary: false, cat: "Documents" }));

describe("sample pages", () => {
  it("gives a full last page no next and one more file a next at 50", () => {
    expect(sample_file_page(files(50), "", null)).toMatchObject({ next: null });
    expect(sample_file_page(files(50), "", null).items).toHaveLength(50);
    const page = sample_file_page(files(51), "", null);
    expect(page.next).toBe(50);
    expect(sample_file_page(files(51), "", page.next).items.map((i) => i.path)).toEqual(["Sample/Folder/File 50.TXT"]);
    expect(sample_file_page(files(120), "", 50)).toMatchObject({ next: 100 });
  });

  it("searches the whole lower-cased path and passes over folded entries", () => {
    const items = [...files(3), { path: "Sample/Folder/Other files · Documents", size: 9, summary: true, cat: "Documents" }];
    expect(sample_file_page(items, "folder/file 1.txt", null).items.map((i) => i.path)).toEqual([
      "Sample/Folder/File 1.TXT",
    ]);
    expect(sample_file_page(items, "SAMPLE", null).items).toHaveLength(3);
    expect(sample_file_page(items, "other files", null)).toEqual({ items: [], next: null });
  });
});

describe("list and preview texts", () => {
  it("waits for typing only on the first page of a search", () => {
    expect([request_delay("a", null), request_delay("a", 0), request_delay("", null), request_delay("", 50)]).toEqual([
      220, 0, 0, 0,
    ]);
  });

  it("groups the page number and names one file", () => {
    expect(page_bar_text(0, 50)).toBe("Page 1 · 50 files");
    expect(page_bar_text(0, 1)).toBe("Page 1 · 1 file");
    expect(page_bar_text(1233, 0)).toBe(`Page ${(1234).toLocaleString()} · 0 files`);
  });

  it.each([
    ["C:\\Docs\\Report.Pdf", "PDF"],
    ["/a/archive.tar.gz", "GZ"],
    ["/a/.profile", "—"],
    ["/a/.config.json", "JSON"],
    ["/a/trailing.", ""],
    ["/a/noext", "—"],
  ])("file type of %s is %j", (path, type) => expect(file_type_text(path)).toBe(type));

  it("shows no time for a missing or zero value and finds peers by path", () => {
    expect(time_text(null)).toBe("—");
    expect(time_text(0)).toBe("—");
    expect(time_text(1_700_000_000)).toBe(
      new Date(1_700_000_000_000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }),
    );
    const peers = files(3);
    expect(peer_index(peers, { ...peers[2] })).toBe(2);
    expect(peer_index(peers, { ...peers[0], path: "elsewhere" })).toBe(-1);
  });
});

describe("largest files and preview rules", () => {
  const items = Array.from({ length: 51 }, (_, i) => ({ path: `Sample Mac/F/Item ${i}.mov`, size: 100 - i, cat: "Other" }));

  it("pages the sample files by 50 and searches case-insensitively", () => {
    expect(sample_file_page(items, "", null)).toMatchObject({ next: 50 });
    expect(sample_file_page(items, "", 50).items).toHaveLength(1);
    expect(sample_file_page(items, "ITEM 5", null).items.map((i) => i.path)).toHaveLength(2);
    expect(sample_file_page([{ ...items[0], summary: true }], "", null).items).toEqual([]);
  });

  it("waits only for the first page of a search", () => {
    expect(request_delay("abc", null)).toBe(220);
    expect(request_delay("abc", 50)).toBe(0);
    expect(request_delay("", null)).toBe(0);
    expect(page_bar_text(2, 1)).toBe("Page 3 · 1 file");
  });

  it.each([
    ["/home/ann/.profile", "—"],
    ["/home/ann/photo.jpeg", "JPEG"],
    ["/home/ann/README", "—"],
  ])("file type of %s is %s", (path, type) => expect(file_type_text(path)).toBe(type));
});
