import { describe, expect, it } from "vitest";
import {
  exact_heading,
  exact_text,
  folder_name,
  folder_prefix,
  group_view,
  lock_reason,
  merge_page,
  new_review,
  recheck_record,
  record_check,
  review_heading,
  skipped_line,
  suggest_keeper,
  toggle_keeper,
  toggle_protected,
  type DuplicateReview,
} from "./duplicates_rules";
import type { DuplicatePage, PageGroup, ScanItem } from "../../common/types";

const photo = (path: string, cat = "Photos"): ScanItem => ({ path, size: 1000, summary: false, cat });

// 120 identical copies paged 50/50/20, as the back end answers them.
const copies = Array.from({ length: 120 }, (_, i) => photo(`C:\\Copies\\IMG_${String(i).padStart(3, "0")}.jpg`));
const big_page = (page: number): DuplicatePage => ({
  session: 7,
  page,
  pages: 3,
  total: 1,
  skipped: 0,
  aliases: 0,
  groups: [{ number: 1, offset: page * 50, count: 120, files: copies.slice(page * 50, page * 50 + 50) }],
});

describe("keeper suggestion", () => {
  it.each([
    [["C:\\Users\\a\\Downloads\\IMG_1.jpg", "C:\\Users\\a\\Desktop\\IMG_1 copy.jpg", "C:\\Users\\a\\Pictures\\IMG_1.jpg"], 2, "In a photo folder"],
    [["D:\\a\\x.jpg", "D:\\b\\x (1).jpg"], 0, "Original-looking name"],
    [["/home/a/Downloads/x.jpg", "/home/a/Desktop/x.jpg"], 1, "Outside downloads and temporary folders"],
    [["/tmp/.Trash/x.jpg", "/home/a/x_duplicate 2.jpg"], 1, "Outside downloads and temporary folders"],
  ])("suggests the one best file of %j", (paths, index, reason) => {
    const files = paths.map((p) => photo(p));
    expect(suggest_keeper(files)).toEqual({ item: files[index], reason });
  });

  it("suggests nothing when the best score is shared", () => {
    expect(suggest_keeper([photo("C:\\Pictures\\a.jpg"), photo("C:\\DCIM\\a.jpg")])).toBeNull();
    expect(suggest_keeper([photo("/a/x copy.jpg"), photo("/b/x-Copy 3.jpg")])).toBeNull();
  });
});

describe("row locks", () => {
  it("locks managed libraries and protected folders, first protection first", () => {
    expect(lock_reason(photo("/Users/a/Pictures/Photos Library.photoslibrary/originals/1.heic"), [])).toEqual({ kind: "library" });
    expect(lock_reason(photo("C:\\Apps\\Tool.APP\\x.png"), [])).toEqual({ kind: "library" });
    expect(lock_reason(photo("/b/Manifest.db", "iOS backups"), [])).toEqual({ kind: "library" });
    expect(lock_reason(photo("/a/x.photoslibrary"), [])).toBeNull();
    const folders = ["C:\\Photos\\Trip\\", "C:\\Photos\\"];
    expect(lock_reason(photo("C:\\Photos\\Trip\\day1\\a.jpg"), folders)).toEqual({ kind: "folder", folder: "C:\\Photos\\Trip\\" });
    expect(lock_reason(photo("C:\\Photos\\b.jpg"), folders)).toEqual({ kind: "folder", folder: "C:\\Photos\\" });
    expect(lock_reason(photo("C:\\Photos2\\b.jpg"), folders)).toBeNull();
  });

  it("takes the folder prefix with the path's own separator", () => {
    expect(folder_prefix("C:\\Photos\\a.jpg")).toBe("C:\\Photos\\");
    expect(folder_prefix("/home/a\\b/c.jpg")).toBe("/home/a\\b/");
    expect(folder_prefix("/x.jpg")).toBe("/");
    expect(folder_name("C:\\Photos\\")).toBe("Photos");
    expect(folder_name("/")).toBe("/");
  });
});

describe("review page state", () => {
  it("keeps keepers, protections and rechecks across pages of one comparison", () => {
    let review = new_review(big_page(0));
    review = toggle_keeper(review, copies[3].path);
    review = toggle_protected(review, "D:\\Keep\\");
    review = record_check(review, 7, 1, recheck_record(null, 5))!;
    const second = merge_page(review, big_page(1))!;
    expect(second.page).toBe(1);
    expect(second.groups[0].files[0]).toBe(copies[50]);
    const back = merge_page(second, big_page(0))!;
    expect(back.keepers.has(copies[3].path)).toBe(true);
    expect(back.protectedFolders).toEqual(["D:\\Keep\\"]);
    expect(back.checks[1]).toEqual({ at: 5, error: null });
  });

  it("drops a page or a recheck of another comparison", () => {
    const review = new_review(big_page(0));
    expect(merge_page(review, { ...big_page(1), session: 6 })).toBe(review);
    expect(record_check(review, 6, 1, recheck_record("x"))).toBe(review);
    expect(merge_page(null, big_page(1))).toBeNull();
  });

  it("toggles keepers and protections off again", () => {
    const review = new_review(big_page(0));
    expect(toggle_keeper(toggle_keeper(review, "a"), "a").keepers.size).toBe(0);
    const both = toggle_protected(toggle_protected(review, "/a/"), "/b/");
    expect(toggle_protected(both, "/a/").protectedFolders).toEqual(["/b/"]);
  });

  it("records an empty failure text as a failed recheck", () => {
    expect(recheck_record("", 1)).toEqual({ at: 1, error: "Recheck failed." });
    expect(recheck_record("Recheck cancelled.", 1)).toEqual({ at: 1, error: "Recheck cancelled." });
  });
});

describe("group card", () => {
  const pair: PageGroup = { number: 2, offset: 0, count: 2, files: [photo("D:\\a\\x.jpg"), photo("D:\\b\\x (1).jpg")] };
  const review_of = (groups: PageGroup[]): DuplicateReview => new_review({ ...big_page(0), pages: 1, groups });

  it("pages a 120-copy group with its copy ranges and marks per page", () => {
    let review = new_review(big_page(0));
    review = toggle_keeper(review, copies[0].path);
    const first = group_view(review.groups[0], review);
    expect(first.copies).toBe("Copies 1–50 of 120 · This group spans multiple pages.");
    expect(first.status).toBe("1 marked to keep on this page");
    expect(first.box).toEqual({ alert: false, text: "Check the whole group across all pages." });
    expect(first.suggestion).toBeNull();
    const last = merge_page(review, big_page(2))!;
    const third = group_view(last.groups[0], last);
    expect(third.copies).toBe("Copies 101–120 of 120 · This group spans multiple pages.");
    expect(third.status).toBe("None marked on this page");
  });

  it("suggests a keeper only for a whole photo group with nothing marked and no failed recheck", () => {
    const review = review_of([pair]);
    const fresh = group_view(pair, review);
    expect(fresh.head).toBe("Group 2 · 2 identical files");
    expect(fresh.status).toBe("Choose a keeper");
    expect(fresh.box).toBeNull();
    expect(fresh.suggestion?.item).toBe(pair.files[0]);
    expect(fresh.rows.map((r) => r.suggested)).toEqual([true, false]);
    const failed = record_check(review, 7, 2, recheck_record("A copy changed or became unavailable. Compare files again before choosing keepers."))!;
    const view = group_view(pair, failed);
    expect(view.head).toBe("Group 2 · 2 files to recheck");
    expect(view.suggestion).toBeNull();
    expect(view.box?.alert).toBe(true);
    const mixed = { ...pair, files: [pair.files[0], photo("D:\\b\\x.mov", "Movies & video")] };
    expect(group_view(mixed, review_of([mixed])).suggestion).toBeNull();
  });

  it("offers removal review on the other rows only after a successful recheck", () => {
    let review = toggle_keeper(review_of([pair]), pair.files[0].path);
    expect(group_view(pair, review).rows.map((r) => r.hint)).toEqual([null, "Compare copy"]);
    const at = new Date(2024, 0, 2, 9, 30).getTime();
    review = record_check(review, 7, 2, recheck_record(null, at))!;
    const view = group_view(pair, review);
    expect(view.rows.map((r) => r.hint)).toEqual([null, "Review for removal"]);
    expect(view.box).toEqual({ alert: false, text: `All 2 files matched byte for byte at ${new Date(at).toLocaleTimeString()}.` });
  });

  it("counts locked rows as kept", () => {
    const review = toggle_protected(review_of([pair]), "D:\\b\\");
    const view = group_view(pair, review);
    expect(view.status).toBe("1 marked to keep");
    expect(view.rows[1].lock).toEqual({ kind: "folder", folder: "D:\\b\\" });
    expect(view.rows.map((r) => r.hint)).toEqual(["Compare copy", null]);
  });
});

describe("page texts", () => {
  it("names the panel and the review by scope and counts", () => {
    expect(exact_heading("Apple Music")).toBe("Compare downloaded audio");
    expect(exact_heading("All files")).toBe("Find identical files");
    expect(exact_heading("Photos")).toBe("Find identical photos");
    expect(exact_text("Videos", true, "x")).toMatch(/^Choose a folder or scan your computer first\. Files with matching/);
    expect(exact_text("Apple Music", false, "/home/a")).toMatch(
      /^Comparing files in \/home\/a\. Compare local audio files without an XML export\. Cloud-only tracks are excluded\. Files/,
    );
    expect(review_heading(1)).toBe("1 verified group");
    expect(review_heading(0)).toBe("0 verified groups");
    expect(skipped_line(big_page(0))).toBeNull();
    expect(skipped_line({ ...big_page(0), aliases: 2 })).toBe(
      "0 changed or inaccessible comparisons skipped · 2 repeated file identities ignored",
    );
  });
});
