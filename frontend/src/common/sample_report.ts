// The built-in report shown before the first scan and outside the desktop shell.
import type { ScanItem, ScanResult } from "./types";

const SAMPLE_CATEGORIES: [string, number, string, string[]][] = [
  ["Movies & video", 162.8, ".mov", ["Short films", "Camera imports", "Screen recordings", "Final exports", "TV shows"]],
  ["Games", 121.4, ".pak", ["Steam/Terra Nova", "Steam/Drift", "Steam/Atlas", "Epic Games/Summit"]],
  ["Photos", 131.6, ".heic", ["Photos Library", "Iceland", "RAW", "Lightroom", "Exports", "Screenshots"]],
  ["iOS backups", 12.4, ".backup", ["iPhone"]],
  ["Archives & installers", 31.5, ".zip", ["Installers", "Downloads", "Archives"]],
  ["Developer", 23.1, ".bin", ["Projects", "Simulators", "Builds"]],
  ["Music", 12.4, ".flac", ["Albums", "Podcasts", "Recordings"]],
  ["Other", 8.6, ".dat", ["Misc", "Inbox", "Notes"]],
];

// Each sub-folder's share falls off as 1 / (p + 1.8); inside a folder the items shrink linearly,
// and the factors 2(y - g) / (y (y + 1)) of one folder add up to 1.
export function build_sample_report(): ScanResult {
  const items: ScanItem[] = [];
  SAMPLE_CATEGORIES.forEach(([cat, gb, ext, folders], r) => {
    const w = (p: number) => 1 / (p + 1.8);
    const W = folders.reduce((sum, _f, p) => sum + w(p), 0);
    folders.forEach((folder, p) => {
      const y = 3 + ((p + r) % 6);
      for (let g = 0; g < y; g++) {
        const size = Math.floor(((gb * 10 ** 9 * w(p)) / W) * 2 * (y - g) / y / (y + 1) + 0.5);
        items.push({ path: `Sample Mac/${folder}/Item ${g + 1}${ext}`, size, cat });
      }
    });
  });
  items.sort((a, b) => b.size - a.size);
  return { root: "Sample Mac", items };
}

export const SAMPLE_REPORT: ScanResult = build_sample_report();
