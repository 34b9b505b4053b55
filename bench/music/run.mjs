#!/usr/bin/env node
// The page's export readers on exports of one size: a real-shaped music library export and a
// real-shaped vCard export (the floors), against exports built to cost a pass over the text per
// piece of markup. Each figure is the median of --rounds reads, in ms, with its ratio to the floor
// of its reader; a reader that is linear keeps every ratio near 1 at any --mb.
//
//   bench/music/run.mjs [--mb 4] [--rounds 5]
//
// Target: every hostile export within 3 times its floor. Needs frontend/node_modules.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const frontend = path.join(top, "frontend");

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}
const bytes = Math.round(option("mb", 4) * 1e6);
const rounds = option("rounds", 5);

// The readers as the page has them, through Vite's module runner (they are TypeScript).
async function load_readers() {
  const vite = await import(pathToFileURL(createRequire(path.join(frontend, "package.json")).resolve("vite")).href);
  const { module } = await vite.runnerImport(path.join(frontend, "src/pages/duplicates/contacts_rules.ts"), {
    root: frontend,
    configFile: false,
    logLevel: "error",
  });
  return module;
}

// Repeats `piece(i)` until the text is at least `size` long.
function filled(size, piece, head = "", tail = "") {
  const parts = [head];
  let length = head.length + tail.length;
  for (let i = 0; length < size; i++) {
    const p = piece(i);
    parts.push(p);
    length += p.length;
  }
  parts.push(tail);
  return parts.join("");
}

const PLIST_HEAD =
  '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n' +
  '<plist version="1.0">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n';
const PLIST_TAIL = "\t</dict>\n</dict>\n</plist>\n";

function music_track(i) {
  return (
    `\t\t<key>${i}</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>${i}</integer>\n` +
    `\t\t\t<key>Name</key><string>Song ${i % 5000}</string>\n\t\t\t<key>Artist</key><string>Band ${i % 700}</string>\n` +
    `\t\t\t<key>Album</key><string>Album ${i % 900}</string>\n\t\t\t<key>Kind</key><string>MPEG audio file</string>\n` +
    `\t\t\t<key>Total Time</key><integer>${200000 + (i % 90000)}</integer>\n\t\t\t<key>Bit Rate</key><integer>256</integer>\n` +
    `\t\t\t<key>Play Count</key><integer>${i % 40}</integer>\n\t\t</dict>\n`
  );
}

function vcard(i) {
  return (
    `BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person ${i}\r\nN:Family ${i};Given;;;\r\n` +
    `EMAIL;TYPE=HOME:person${i % 10000}@example.org\r\nTEL;TYPE=CELL:+44 20 7946 ${String(i % 100000).padStart(5, "0")}\r\n` +
    `ADR;TYPE=HOME:;;1 High Street;Town;;AB1 2CD;UK\r\nEND:VCARD\r\n`
  );
}

function nested(size, head, tail) {
  const depth = Math.floor((size - head.length - tail.length) / 7);
  return head + "<a>".repeat(depth) + "x" + "</a>".repeat(depth) + tail;
}

const CASES = [
  ["music: real-shaped export", false, () => filled(bytes, music_track, PLIST_HEAD, PLIST_TAIL)],
  ["music: <!DOCTYPE without an end", false, () => filled(bytes, () => "<!DOCTYPE")],
  [
    "music: one declaration over many",
    false,
    () => PLIST_HEAD.replace("<!DOCTYPE", filled(bytes, () => "<!DOCTYPE")) + music_track(1) + PLIST_TAIL,
  ],
  [
    "music: a name nested deep",
    false,
    () => nested(bytes, PLIST_HEAD + "<key>1</key><dict><key>Name</key><string>", "</string></dict>" + PLIST_TAIL),
  ],
  ["contacts: real-shaped export", true, () => filled(bytes, vcard)],
  ["contacts: card starts without an end", true, () => filled(bytes, () => "BEGIN:VCARD\n")],
  ["contacts: a line folded over and over", true, () => filled(bytes, () => "\r\n y", "BEGIN:VCARD\r\nNOTE:x", "\r\nEND:VCARD\r\n")],
];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time_read(read, text, contacts) {
  const times = [];
  let outcome = "";
  for (let r = 0; r < rounds; r++) {
    const start = performance.now();
    try {
      const review = read(text, contacts);
      outcome = `${review.count} ${contacts ? "cards" : "tracks"}`;
    } catch (error) {
      outcome = `refused: ${String(error.message).slice(0, 40)}`;
    }
    times.push(performance.now() - start);
  }
  return { ms: median(times), outcome };
}

const { parse_export } = await load_readers();
console.log(`node ${process.version}, exports of ${(bytes / 1e6).toFixed(2)} MB, median of ${rounds}`);
const floors = {};
for (const [name, contacts, make] of CASES) {
  const text = make();
  const { ms, outcome } = time_read(parse_export, text, contacts);
  floors[contacts] ??= ms;
  const ratio = ms / floors[contacts];
  console.log(`${name.padEnd(40)} ${(text.length / 1e6).toFixed(2).padStart(6)} MB ${ms.toFixed(1).padStart(9)} ms  x${ratio.toFixed(2)}  ${outcome}`);
}
