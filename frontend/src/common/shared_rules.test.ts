import { describe, expect, it } from "vitest";
import { SAMPLE_REPORT } from "./sample_report";
import { base_name, file_badge, format_size, group_items, is_volume_root, location_name } from "./shared_rules";
import type { ScanItem } from "./types";

describe("format_size", () => {
  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1_500_000, "1.5 MB"],
    [999_999, "1000 KB"],
    [1_250_000_000, "1.3 GB"],
    [503_800_000_000, "503.8 GB"],
    [2e15, "2 PB"],
    [3e18, "3000 PB"],
  ])("%d bytes read %s", (bytes, text) => expect(format_size(bytes)).toBe(text));
});

describe("base_name", () => {
  it.each([
    ["C:\\Users\\ann\\movie.mov", "movie.mov"],
    ["/home/ann/notes.txt", "notes.txt"],
    ["C:\\", "C:\\"],
    ["/home/ann/", "/home/ann/"],
    ["plain", "plain"],
  ])("%s → %s", (path, name) => expect(base_name(path)).toBe(name));
});

const item = (path: string, cat = "Other", size = 1): ScanItem => ({ path, cat, size });

describe("file_badge", () => {
  it.each([
    [item("C:\\vm\\Docker.raw"), "Docker Desktop virtual disk", "docker"],
    [item("C:\\vm\\Win.pvm\\disk.hdd"), "Parallels virtual disk", "parallels"],
    [item("C:\\vm\\disk.hdd"), "HDD file", null],
    [item("C:\\vm\\Win.pvm\\config.pvs"), "Parallels virtual machine data", "parallels"],
    [item("C:\\a\\Ostrel.Versions\\x", "iOS backups"), "Ostrel snapshot data", "ostrel"],
    [item("C:\\a\\MobileSync\\Backup\\x", "iOS backups"), "Apple device backup data", "finder"],
    [item("C:\\a\\Vantrix\\x", "iOS backups"), "Vantrix backup data", "vantrix"],
    [item("C:\\a\\x.mov", "iOS backups"), "iOS backup data", null],
    [item("C:\\cam\\clip.insv"), "Insta360 video", "insta360"],
    [item("C:\\steam\\steamapps\\common\\x.pak"), "Steam game data", "steam"],
    [item("C:\\disk.vhd"), "VHD virtual disk", null],
    [item("C:\\mac.dmg"), "Mac disk image", null],
    [item("C:\\linux.iso"), "ISO disk image", null],
    [item("C:\\backup.TAR.GZ"), "GZ archive", null],
    [item("C:\\movie.mkv"), "MKV video", null],
    [item("C:\\photo.jpeg"), "JPEG image", null],
    [item("C:\\song.flac"), "FLAC audio", null],
    [item("C:\\app.sqlite3"), "Database file", null],
    [item("C:\\paper.pdf"), "PDF document", null],
    [item("C:\\repo\\.git\\objects\\pack\\p.pack"), "Git object archive", null],
    [item("C:\\AppData\\Caches\\blob"), "Cached app data", null],
    [item("C:\\notes.md"), "MD file", null],
    [item("C:\\file.abcdefgh", "Documents"), "Documents", null],
    [item("C:\\file.1st", "Documents"), "Documents", null],
    [item("C:\\file.abcdefgh"), "Data file", null],
    [item("C:\\noext", "Music"), "Music", null],
  ])("%o reads %s", (it_, kind, key) => {
    const badge = file_badge(it_);
    expect(badge.kind).toBe(kind);
    expect(badge.key).toBe(key);
  });
});

describe("group_items", () => {
  const items = [
    item("C:\\root\\big\\a.bin", "Developer", 50),
    item("C:\\root\\loose.mov", "Movies & video", 30),
    item("C:\\root\\big\\deep\\b.bin", "Developer", 20),
    item("C:\\root\\small\\c.txt", "Documents", 30),
  ];

  it("groups by first component under the prefix, largest first, ties in first-seen order", () => {
    const rows = group_items(items, "C:\\root", false);
    expect(rows.map((r) => [r.label, r.bytes, r.leaf, r.files.length])).toEqual([
      ["big", 70, false, 2],
      ["loose.mov", 30, true, 1],
      ["small", 30, false, 1],
    ]);
    expect(rows[0].color).toBe("#e47f98");
  });

  it("groups by category at the top, never as leaves", () => {
    const rows = group_items(items, "C:\\root", true);
    expect(rows.map((r) => [r.label, r.bytes, r.leaf])).toEqual([
      ["Developer", 70, false],
      ["Movies & video", 30, false],
      ["Documents", 30, false],
    ]);
  });

  it("accepts a prefix written with a trailing separator", () => {
    expect(group_items(items, "C:\\root\\", false)[0].label).toBe("big");
  });
});

describe("volume roots", () => {
  const windows = ["C:\\", "D:\\"];
  const linux = ["/", "/home", "/mnt/data disk"];
  it.each([
    ["/System/Volumes/Data", [], true, "This Mac"],
    ["C:", windows, true, "Drive C:"],
    ["d:\\", windows, true, "Drive d:"],
    // A drive letter is a drive by its form, listed or not.
    ["\\\\?\\E:\\", windows, true, "Drive E:"],
    ["\\\\?\\E:", [], true, "Drive E:"],
    ["C:\\\\", windows, false, "C:\\\\"],
    ["CD:", windows, false, "CD:"],
    ["C:\\Users\\ann", windows, false, "ann"],
    ["/home/ann", windows, false, "ann"],
    // Mount points are drives only when the back end listed them, and are named by their path.
    ["/", linux, true, "/"],
    ["/home", linux, true, "/home"],
    ["/home/", linux, true, "/home"],
    ["/mnt/data disk", linux, true, "/mnt/data disk"],
    ["/home", [], false, "home"],
    ["/home/ann", linux, false, "ann"],
    ["/homework", linux, false, "homework"],
    ["/mnt", linux, false, "mnt"],
  ])("%s", (root, drives, volume, name) => {
    expect(is_volume_root(root, drives)).toBe(volume);
    expect(location_name(root, drives)).toBe(name);
  });
});

describe("SAMPLE_REPORT", () => {
  it("holds 146 items totalling 503.8 GB, largest first", () => {
    const { items } = SAMPLE_REPORT;
    expect(items).toHaveLength(146);
    expect(items.reduce((sum, i) => sum + i.size, 0)).toBe(503_800_000_000);
    expect(items[0].path).toBe("Sample Mac/Short films/Item 1.mov");
    for (let i = 1; i < items.length; i++) expect(items[i - 1].size).toBeGreaterThanOrEqual(items[i].size);
  });

  it("adds up each category to its figure and carries only root and items", () => {
    const totals = new Map<string, number>();
    for (const i of SAMPLE_REPORT.items) totals.set(i.cat, (totals.get(i.cat) ?? 0) + i.size);
    expect(Math.abs(totals.get("Movies & video")! - 162.8e9)).toBeLessThan(10);
    expect(Math.abs(totals.get("Other")! - 8.6e9)).toBeLessThan(10);
    expect(Object.keys(SAMPLE_REPORT).sort()).toEqual(["items", "root"]);
    expect(SAMPLE_REPORT.items.filter((i) => i.path.startsWith("Sample Mac/iPhone/"))).toHaveLength(6);
  });
});
