// Contact review: the reader of a vCard export, the sets of cards that share an address or a
// number, the preview of two cards merged, and the merged card written as vCard 3.0 text. Every
// text these rules answer is plain text for the views to show as text.
import { normalise_text, parse_music_export, type MusicReviewResult } from "./music_rules";

export interface ContactCard {
  name: string;
  parts: string[];
  organization: string;
  nickname: string;
  title: string;
  birthday: string;
  emails: string[];
  emailLabels: string[];
  phones: string[];
  phoneLabels: string[];
  addresses: string[][];
  urls: string[];
  token?: string;
}

export interface ContactEntry {
  name: string;
  card: ContactCard;
  detail: string;
  reference: string;
  image?: string;
}

export type ContactReason = "Shared email" | "Shared phone";

export interface ContactSet {
  reason: ContactReason;
  entries: ContactEntry[];
}

export interface ContactReviewResult {
  count: number;
  sets: ContactSet[];
}

export type SingleKey = "name" | "nickname" | "organization" | "title" | "birthday";
export type DetailKind = "TEL" | "EMAIL" | "ADR" | "URL";

export interface MergeSingle {
  key: SingleKey;
  values: [string, string];
  selected: 0 | 1;
  conflict: boolean;
  value: string;
}

export interface MergeDetail {
  kind: DetailKind;
  value: string;
  label: string;
  source: 0 | 1 | 2;
  parts?: string[];
}

export interface MergePreview {
  singles: MergeSingle[];
  parts: string[];
  details: MergeDetail[];
  conflicts: number;
}

export type MergeChoices = Partial<Record<SingleKey, 0 | 1>>;

export const UNNAMED = "Unnamed contact";
export const NO_CARDS = "Choose a vCard export (.vcf) containing your contacts.";

export const SINGLE_LABELS: Record<SingleKey, string> = {
  name: "Name",
  nickname: "Nickname",
  organization: "Company",
  title: "Job title",
  birthday: "Birthday",
};

export const DETAIL_LABELS: Record<DetailKind, string> = {
  TEL: "Phone",
  EMAIL: "Email",
  ADR: "Address",
  URL: "Website",
};

const SINGLE_KEYS: SingleKey[] = ["name", "nickname", "organization", "title", "birthday"];
const SINGLE_PROPERTIES: Record<SingleKey, string> = {
  name: "FN",
  nickname: "NICKNAME",
  organization: "ORG",
  title: "TITLE",
  birthday: "BDAY",
};
const TYPE_LABELS = new Set(["home", "work", "mobile", "cell", "fax", "main", "other"]);
const WRITTEN_TYPES = new Set(["HOME", "WORK", "CELL", "FAX", "MAIN", "OTHER"]);
const PHONE_PUNCTUATION = /[ ().-]/g;

export function parse_export(text: string, contacts: true): ContactReviewResult;
export function parse_export(text: string, contacts: false): MusicReviewResult;
export function parse_export(text: string, contacts: boolean): ContactReviewResult | MusicReviewResult;
// The reader of a chosen export file; throws an Error with the text the panel shows.
export function parse_export(text: string, contacts: boolean): ContactReviewResult | MusicReviewResult {
  return contacts ? parse_contacts_export(text) : parse_music_export(text);
}

function unescape_text(text: string): string {
  if (!text.includes("\\")) return text;
  return text.replace(/\\([nN,;\\])/g, (_, c: string) => (c === "n" || c === "N" ? "\n" : c));
}

// Splits at every ";" not escaped by "\", then unescapes each component.
function structured(value: string): string[] {
  if (!value.includes("\\")) return value.split(";");
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i < value.length; i++) {
    if (value[i] === "\\") i++;
    else if (value[i] === ";") {
      parts.push(value.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(value.slice(start));
  return parts.map(unescape_text);
}

interface CardLine {
  name: string;
  labels: string;
  value: string;
}

function read_line(line: string): CardLine | null {
  const colon = line.indexOf(":");
  if (colon <= 0) return null;
  const value = line.slice(colon + 1).trim();
  if (value === "") return null;
  const [first, ...parameters] = line.slice(0, colon).split(";");
  const name = first.slice(first.lastIndexOf(".") + 1).toUpperCase();
  if (parameters.length === 0) return { name, labels: "", value };
  if (parameters.some((p) => /^(encoding|charset)=/i.test(p) && !/^charset=utf-8$/i.test(p))) return null;
  const labels = parameters
    .flatMap((p) => p.replace(/^TYPE=/i, "").split(","))
    .filter((label) => TYPE_LABELS.has(label.toLowerCase()));
  return { name, labels: labels.join(" "), value };
}

function empty_card(): ContactCard {
  return {
    name: "",
    parts: [],
    organization: "",
    nickname: "",
    title: "",
    birthday: "",
    emails: [],
    emailLabels: [],
    phones: [],
    phoneLabels: [],
    addresses: [],
    urls: [],
  };
}

// What a card has read so far beyond its fields: its first FN and whether an N was seen.
interface Reading {
  fn: string;
  seenN: boolean;
}

function add_property(card: ContactCard, line: CardLine, reading: Reading) {
  const { name, labels, value } = line;
  const single = (key: "nickname" | "organization" | "title" | "birthday") => {
    if (card[key] === "") card[key] = unescape_text(value);
  };
  if (name === "FN" && reading.fn === "") reading.fn = unescape_text(value);
  else if (name === "NICKNAME") single("nickname");
  else if (name === "ORG") single("organization");
  else if (name === "TITLE") single("title");
  else if (name === "BDAY") single("birthday");
  else if (name === "N" && !reading.seenN) {
    reading.seenN = true;
    card.parts = structured(value);
  } else if (name === "EMAIL") {
    card.emails.push(unescape_text(value).replace(/^mailto:/i, ""));
    card.emailLabels.push(labels);
  } else if (name === "TEL") {
    card.phones.push(unescape_text(value).replace(/^tel:/i, ""));
    card.phoneLabels.push(labels);
  } else if (name === "ADR") card.addresses.push(structured(value));
  else if (name === "URL") card.urls.push(unescape_text(value));
}

// One card's body (unfolded, LF line ends) as the page reads it.
export function parse_vcard(body: string): ContactCard {
  const card = empty_card();
  const reading: Reading = { fn: "", seenN: false };
  for (const text of body.split("\n")) {
    const line = read_line(text);
    if (line) add_property(card, line, reading);
  }
  const given = [card.parts[1], card.parts[0]].map((p) => (p ?? "").trim()).filter((p) => p !== "");
  card.name = reading.fn || given.join(" ") || card.organization || UNNAMED;
  return card;
}

// Line ends made LF, then folded lines joined (the LF and the one space or tab after it removed).
function unfold(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\n[ \t]/g, "");
}

function card_bodies(text: string): string[] {
  const bodies: string[] = [];
  let start = -1;
  const lines = unfold(text).split("\n");
  lines.forEach((line, i) => {
    if (start < 0) {
      if (/^begin:vcard$/i.test(line)) start = i + 1;
    } else if (/^end:vcard[ \t]*$/i.test(line)) {
      bodies.push(lines.slice(start, i).join("\n"));
      start = -1;
    }
  });
  return bodies;
}

function unique(values: string[]): string[] {
  return [...new Set(values)];
}

export function usable_emails(card: ContactCard): string[] {
  return unique(card.emails.map((e) => normalise_text(e.replace(/^mailto:/i, ""))).filter((e) => e.includes("@")));
}

export function usable_phones(card: ContactCard): string[] {
  const numbers = card.phones.map((p) => p.replace(/^tel:/i, "").replace(PHONE_PUNCTUATION, ""));
  return unique(numbers.filter((p) => /^\+?\d{7,15}$/.test(p)));
}

function join_group(groups: Map<string, ContactEntry[]>, key: string, entry: ContactEntry) {
  const group = groups.get(key);
  if (!group) groups.set(key, [entry]);
  else if (group[group.length - 1] !== entry) group.push(entry);
}

function contact_sets(groups: Map<string, ContactEntry[]>, numbers: Map<ContactEntry, number>): ContactSet[] {
  const sets: ContactSet[] = [];
  const seen = new Set<string>();
  for (const [key, entries] of groups) {
    if (entries.length < 2) continue;
    const signature = entries.map((e) => numbers.get(e)).join(",");
    if (seen.has(signature)) continue;
    seen.add(signature);
    sets.push({ reason: key.slice(0, key.indexOf("|")) as ContactReason, entries });
  }
  return sets;
}

function parse_contacts_export(text: string): ContactReviewResult {
  const bodies = card_bodies(text);
  if (bodies.length === 0) throw new Error(NO_CARDS);
  const groups = new Map<string, ContactEntry[]>();
  const numbers = new Map<ContactEntry, number>();
  bodies.forEach((body, i) => {
    const card = parse_vcard(body);
    const emails = usable_emails(card);
    const phones = usable_phones(card);
    const entry: ContactEntry = {
      name: card.name,
      card,
      detail: [...emails, ...phones].join(" \u00b7 "),
      reference: `Card ${i + 1}`,
    };
    numbers.set(entry, i);
    for (const email of emails) join_group(groups, `Shared email|${email}`, entry);
    for (const phone of phones) join_group(groups, `Shared phone|${phone}`, entry);
  });
  return { count: bodies.length, sets: contact_sets(groups, numbers) };
}

function detail_key(kind: DetailKind, value: string): string {
  if (kind === "TEL") return `${kind}|${value.replace(PHONE_PUNCTUATION, "")}`;
  if (kind === "URL") return `${kind}|${value.trim()}`;
  return `${kind}|${normalise_text(value)}`;
}

function card_details(card: ContactCard): Omit<MergeDetail, "source">[] {
  return [
    ...card.phones.map((value, i) => ({ kind: "TEL" as const, value, label: card.phoneLabels[i] ?? "" })),
    ...card.emails.map((value, i) => ({ kind: "EMAIL" as const, value, label: card.emailLabels[i] ?? "" })),
    ...card.addresses.map((parts) => ({
      kind: "ADR" as const,
      value: parts.filter((p) => p !== "").join(", "),
      label: "",
      parts,
    })),
    ...card.urls.map((value) => ({ kind: "URL" as const, value, label: "" })),
  ].filter((d) => d.value.trim() !== "");
}

function merge_details(a: ContactCard, b: ContactCard): MergeDetail[] {
  const kept = new Map<string, MergeDetail>();
  [a, b].forEach((card, source) => {
    for (const detail of card_details(card)) {
      const key = detail_key(detail.kind, detail.value);
      const first = kept.get(key);
      if (!first) kept.set(key, { ...detail, source: source as 0 | 1 });
      else if (first.source !== source && first.source !== 2) {
        first.source = 2;
        if (first.label === "") first.label = detail.label;
      }
    }
  });
  return [...kept.values()];
}

function single_value(card: ContactCard, key: SingleKey): string {
  const value = card[key].trim();
  return value === UNNAMED ? "" : value;
}

function merge_single(a: ContactCard, b: ContactCard, key: SingleKey, choices: MergeChoices): MergeSingle | null {
  const values: [string, string] = [single_value(a, key), single_value(b, key)];
  if (key !== "name" && values[0] === "" && values[1] === "") return null;
  const conflict = values[0] !== "" && values[1] !== "" && normalise_text(values[0]) !== normalise_text(values[1]);
  let selected: 0 | 1;
  if (!conflict) selected = values[0] !== "" ? 0 : 1;
  else if (choices[key] !== undefined) selected = choices[key];
  else selected = key === "name" && [...values[1]].length > [...values[0]].length ? 1 : 0;
  return { key, values, selected, conflict, value: values[selected] || UNNAMED };
}

// The preview of two cards merged; `choices` holds the user's pick (0 or 1) per conflicting single.
export function merge_cards(a: ContactCard, b: ContactCard, choices: MergeChoices = {}): MergePreview {
  const singles = SINGLE_KEYS.map((key) => merge_single(a, b, key, choices)).filter((s): s is MergeSingle => !!s);
  const name = singles[0];
  return {
    singles,
    parts: (name.selected === 0 ? a : b).parts,
    details: merge_details(a, b),
    conflicts: singles.filter((s) => s.conflict).length,
  };
}

// "s shared · u unique · c differences", as the merged card's summary reads.
export function merge_summary(preview: MergePreview): string {
  const shared = preview.details.filter((d) => d.source === 2).length;
  const unique_count = preview.details.length - shared;
  const c = preview.conflicts;
  return `${shared} shared \u00b7 ${unique_count} unique \u00b7 ${c} ${c === 1 ? "difference" : "differences"}`;
}

// Control characters other than tab and line feed become spaces; tab stays, so the back end's
// check refuses a card that holds one, as it refuses C1 characters.
export function escape_value(text: string): string {
  return text
    .replace(/[\u0000-\u0008\u000B-\u001F\u007F]/g, " ")
    .replace(/[\\\n,;]/g, (c) => (c === "\n" ? "\\n" : `\\${c}`));
}

function components(parts: readonly string[], count: number): string {
  return Array.from({ length: count }, (_, i) => escape_value(parts[i] ?? "")).join(";");
}

function type_parameter(label: string): string {
  const written = label.toUpperCase().replace("MOBILE", "CELL");
  return WRITTEN_TYPES.has(written) ? `;TYPE=${written}` : "";
}

function utf8_length(cp: number): number {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Lines longer than 75 octets continue on lines that begin with one space; a code point is never split.
export function fold_line(line: string): string {
  let out = "";
  let octets = 0;
  for (const ch of line) {
    const size = utf8_length(ch.codePointAt(0)!);
    if (octets + size > 75) {
      out += "\r\n ";
      octets = 1;
    }
    out += ch;
    octets += size;
  }
  return out;
}

// The merged card as vCard 3.0 text: CR LF line ends, folded lines, a final CR LF.
export function write_vcard(preview: MergePreview): string {
  const [name, ...others] = preview.singles;
  const parts = preview.parts.some((p) => p !== "") ? preview.parts : [name.value];
  const lines = ["BEGIN:VCARD", "VERSION:3.0", `FN:${escape_value(name.value)}`, `N:${components(parts, 5)}`];
  for (const single of others) lines.push(`${SINGLE_PROPERTIES[single.key]}:${escape_value(single.value)}`);
  for (const detail of preview.details) {
    const value = detail.kind === "ADR" ? components(detail.parts ?? [], 7) : escape_value(detail.value);
    lines.push(`${detail.kind}${type_parameter(detail.label)}:${value}`);
  }
  lines.push("END:VCARD");
  return lines.map(fold_line).join("\r\n") + "\r\n";
}
