// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { button, click, deferred, fake_shell, mount, settle, type Handler, type Handlers, type Mounted } from "../../test_support";
import type { MusicLibrary, MusicTrack } from "../../common/types";
import { FileReviewPanel } from "./FileReviewPanel";

const card = (...lines: string[]) => ["BEGIN:VCARD", "VERSION:3.0", ...lines, "END:VCARD"].join("\r\n");

// Cards 1 and 2 share an address (written in two cases); card 3 shares nothing usable.
const EXPORT = [
  card("FN:Ann Lee", "N:Lee;Ann;;;", "EMAIL;TYPE=HOME:ann@example.com", "TEL;TYPE=CELL:+1 555 010 2000"),
  card("FN:Ann M. Lee", "EMAIL:ANN@example.com", "ORG:<img src=x onerror=alert(1)>"),
  card("FN:Bob", "TEL:12345"),
].join("\r\n");

let mounted: Mounted | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => {
  mounted?.unmount();
  mounted = null;
  vi.restoreAllMocks();
});

const q = (selector: string) => mounted!.container.querySelector(selector);
const all = (selector: string) => [...mounted!.container.querySelectorAll(selector)];
const texts = (selector: string) => all(selector).map((e) => e.textContent);
const pressed = (label: string) => q(`button[aria-label="${label}"]`) as HTMLButtonElement | null;
const find = (text: string) => button(mounted!.container, text);

async function choose_file(text: string, name: string) {
  const input = q("input[type=file]") as HTMLInputElement;
  Object.defineProperty(input, "files", { value: [new File([text], name)], configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

async function open_contacts(handlers: Handlers = {}, in_shell = true) {
  fake_shell(handlers, in_shell);
  mounted = await mount(<FileReviewPanel contacts />);
  await choose_file(EXPORT, "contacts.vcf");
}

async function tick_confirmation() {
  const box = q(".contactMerge input[type=checkbox]") as HTMLInputElement;
  await click(box);
}

describe("the contact review", () => {
  it("shows the shared-address set with every card text as text, never as markup", async () => {
    await open_contacts();
    expect(text_of(".reviewResult > p")).toBe("3 cards reviewed");
    expect(texts(".reviewSet h3")).toEqual(["Shared email"]);
    expect(texts(".reviewEntry b")).toEqual(["Ann Lee", "Ann M. Lee"]);
    expect(texts(".reviewEntry small")).toEqual(["Card 1", "Card 2"]);
    expect(texts(".reviewEntry span")[0]).toBe("ann@example.com · +15550102000");
    await click(find("Preview merge"));
    expect(q("dialog[aria-label='Preview merge']")?.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(q("img")).toBeNull();
  });

  it("saves the merged card as the user chose it, only once the pair is confirmed", async () => {
    const saved: string[] = [];
    await open_contacts({ save_contact: ({ data }) => (saved.push(data), true) });
    await click(find("Preview merge"));
    expect(q(".mergedCard h3")?.textContent).toBe("Ann M. Lee");
    expect(q(".mergeCounts")?.textContent).toBe("1 shared · 1 unique · 1 difference");
    expect(texts(".mergeLine.shared small")).toEqual(["Both"]);
    const save = find("Save merged vCard")!;
    expect(save.disabled).toBe(true);

    // The name in conflict: the longer second name is preselected; the first is chosen instead.
    const [first] = all(".mergeLine.conflict button");
    await tick_confirmation();
    await click(first);
    expect((q(".contactMerge input[type=checkbox]") as HTMLInputElement).checked).toBe(false);
    expect(save.disabled).toBe(true);
    await tick_confirmation();
    await click(save);
    await settle();
    expect(saved).toEqual([
      [
        "BEGIN:VCARD",
        "VERSION:3.0",
        "FN:Ann Lee",
        "N:Lee;Ann;;;",
        "ORG:<img src=x onerror=alert(1)>",
        "TEL;TYPE=CELL:+1 555 010 2000",
        "EMAIL;TYPE=HOME:ann@example.com",
        "END:VCARD",
        "",
      ].join("\r\n"),
    ]);
    expect(q(".mergeMessage")?.textContent).toBe("Merged vCard saved. Both originals are unchanged.");
  });

  const outcomes: [string, Handler<"save_contact">, string | null][] = [
    ["a cancelled save dialog", () => false, null],
    ["a refused name", () => Promise.reject("Choose a new .vcf filename."), "Choose a new .vcf filename."],
  ];
  it.each(outcomes)("keeps the dialog and its choices after %s", async (_, answer, message) => {
    await open_contacts({ save_contact: answer });
    await click(find("Preview merge"));
    await click(all(".mergeLine.conflict button")[0]);
    await tick_confirmation();
    await click(find("Save merged vCard"));
    await settle();
    expect(q(".mergeMessage")?.textContent ?? null).toBe(message);
    expect(q("dialog[open]")).not.toBeNull();
    expect(q(".mergedCard h3")?.textContent).toBe("Ann Lee");
  });

  it("holds the dialog open while the save dialog is up", async () => {
    const answer = deferred<boolean>();
    await open_contacts({ save_contact: () => answer.promise });
    await click(find("Preview merge"));
    await tick_confirmation();
    await click(find("Save merged vCard"));
    expect([pressed("Close preview")?.disabled, find("Save merged vCard")?.disabled]).toEqual([true, true]);
    await act(async () => {
      q("dialog")!.dispatchEvent(new Event("cancel", { cancelable: true }));
    });
    expect(q("dialog[open]")).not.toBeNull();
    answer.resolve(true);
    await settle();
    expect([pressed("Close preview")?.disabled, find("Save merged vCard")?.disabled]).toEqual([false, false]);
    await click(pressed("Close preview"));
    expect(q("dialog")).toBeNull();
  });

  it("offers the card as a download outside the desktop app and releases the link after a second", async () => {
    const blobs: Blob[] = [];
    const created = vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => (blobs.push(blob as Blob), "blob:card"));
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    await open_contacts({}, false);
    await click(find("Preview merge"));
    await tick_confirmation();
    await click(find("Save merged vCard"));
    await settle();
    expect(created).toHaveBeenCalledTimes(1);
    expect(blobs[0].type).toBe("text/vcard");
    expect(await blobs[0].text()).toMatch(/^BEGIN:VCARD\r\nVERSION:3\.0\r\nFN:Ann M\. Lee\r\n/);
    expect(names).toEqual(["Merged contact.vcf"]);
    expect(q(".mergeMessage")?.textContent).toBe("Merged vCard saved. Both originals are unchanged.");
    expect(revoked).not.toHaveBeenCalled();
    await settle(1100);
    expect(revoked).toHaveBeenCalledWith("blob:card");
  });

  it("lets either slot of a larger set take another card, never the one in the other slot", async () => {
    fake_shell({});
    mounted = await mount(<FileReviewPanel contacts />);
    const shared = (name: string) => card(`FN:${name}`, "TEL:+44 20 7946 0000");
    await choose_file([shared("Ann"), shared("Bea"), shared("Cy")].join("\r\n"), "three.vcf");
    await click(find("Preview merge"));
    const second = q("select[aria-label='Contact 2']") as HTMLSelectElement;
    expect([...second.options].map((o) => [o.textContent, o.disabled])).toEqual([
      ["Ann · Card 1", true],
      ["Bea · Card 2", false],
      ["Cy · Card 3", false],
    ]);
    await tick_confirmation();
    await act(async () => {
      second.value = "2";
      second.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(q(".mergedCard h3")?.textContent).toBe("Ann");
    expect(texts(".mergeLine.conflict button")).toEqual([" Ann Card 1", " Cy Card 3"]);
    expect((q(".contactMerge input[type=checkbox]") as HTMLInputElement).checked).toBe(false);
  });

  it("shows 30 sets, then 30 more, and an unreadable file as an alert that drops the last result", async () => {
    fake_shell({});
    mounted = await mount(<FileReviewPanel contacts />);
    const pairs = Array.from({ length: 31 }, (_, i) =>
      [card(`FN:A${i}`, `EMAIL:p${i}@example.com`), card(`FN:B${i}`, `EMAIL:p${i}@example.com`)].join("\r\n"),
    );
    await choose_file(pairs.join("\r\n"), "many.vcf");
    expect(all(".reviewSet")).toHaveLength(30);
    await click(find("Show more"));
    expect(all(".reviewSet")).toHaveLength(31);
    expect(find("Show more")).toBeUndefined();
    await choose_file("not a card", "empty.vcf");
    expect(q("[role=alert]")?.textContent).toBe("Choose a vCard export (.vcf) containing your contacts.");
    expect(q(".reviewResult")).toBeNull();
  });
});

function text_of(selector: string) {
  return q(selector)?.textContent ?? null;
}

type TrackFields = Partial<MusicTrack> & { id: number };

function track_xml(t: TrackFields): string {
  const field = (key: string, value: string | number | boolean | undefined, kind: string) => {
    if (value === undefined) return "";
    if (typeof value === "boolean") return value ? `<key>${key}</key><true/>` : "";
    return `<key>${key}</key><${kind}>${value}</${kind}>`;
  };
  return (
    `<key>${t.id}</key><dict><key>Track ID</key><integer>${t.id}</integer>` +
    field("Name", t.name, "string") +
    field("Artist", t.artist, "string") +
    field("Album", t.album, "string") +
    field("Kind", t.kind, "string") +
    field("Total Time", t.duration, "integer") +
    field("Bit Rate", t.bitrate, "integer") +
    field("Purchased", t.purchased, "") +
    field("Protected", t.drm, "") +
    "</dict>"
  );
}

function library_xml(tracks: TrackFields[], playlists: { name: string; items: number[] }[] = []): string {
  const lists = playlists
    .map(
      (p) =>
        `<dict><key>Name</key><string>${p.name}</string><key>Playlist Items</key><array>` +
        p.items.map((id) => `<dict><key>Track ID</key><integer>${id}</integer></dict>`).join("") +
        "</array></dict>",
    )
    .join("");
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n' +
    `<plist version="1.0"><dict><key>Tracks</key><dict>${tracks.map(track_xml).join("")}</dict>` +
    `<key>Playlists</key><array>${lists}</array></dict></plist>`
  );
}

// A plain MP3 against a protected lossless purchase of the same song, 1.9 s apart.
const MP3 = { id: 1, name: "Song ", artist: "The  Band", album: "One", kind: "MPEG audio file", bitrate: 256, duration: 241_000 };
const LOSSLESS = {
  id: 2,
  name: "song",
  artist: "the band",
  album: "One",
  kind: "Apple Lossless audio file",
  bitrate: 1000,
  duration: 242_900,
  purchased: true,
  drm: true,
};

async function open_music(xml: string) {
  fake_shell({});
  mounted = await mount(<FileReviewPanel contacts={false} />);
  await choose_file(xml, "Library.xml");
}

const rows = () =>
  all(".musicSet .trackRow").map((row) => ({
    name: row.querySelector(".trackFacts b")?.textContent,
    chosen: row.classList.contains("chosen"),
    choice: row.querySelector(".trackChoice")?.textContent,
  }));

describe("the music review", () => {
  it("suggests the keeper by the user's order, stores the order and lets the user override it", async () => {
    await open_music(library_xml([MP3, LOSSLESS]));
    expect(text_of(".reviewResult > p")).toBe("2 tracks reviewed");
    expect(text_of(".musicSet h3")).toBe("Same title and artist · Confirm the recording");
    expect(rows()).toEqual([
      { name: "Song", chosen: true, choice: "Suggested keeper" },
      { name: "song", chosen: false, choice: "Keep insteadReview for removal" },
    ]);
    expect(texts(".trackFacts small")).toEqual(["DRM-free file · Track 1", "Protected purchase · Track 2"]);

    await click(pressed("Raise Quality"));
    expect(texts(".priorityEditor li span")).toEqual(["1. Quality", "2. License", "3. Play count"]);
    expect(localStorage.getItem("music.keeperOrder")).toBe('["Quality","License","Play count"]');
    expect(rows().map((r) => r.chosen)).toEqual([false, true]);

    await click(find("Keep instead"));
    expect(rows()[0]).toEqual({ name: "Song", chosen: true, choice: "Your keeperReset" });
    // Reset makes the suggestion the user's keeper: a later change of order leaves it in place.
    await click(find("Reset"));
    expect(rows().map((r) => r.choice)).toEqual(["Keep insteadReview for removal", "Your keeperReset"]);
    await click(pressed("Raise License"));
    expect(rows().map((r) => r.chosen)).toEqual([false, true]);
    expect(q(".priorityNote")).toBeNull();
  });

  it("reads the stored order when shown, and keeps a change for this review when storing fails", async () => {
    localStorage.setItem("music.keeperOrder", '["Play count","Quality","License"]');
    await open_music(library_xml([MP3, LOSSLESS]));
    expect(texts(".priorityEditor li span")).toEqual(["1. Play count", "2. Quality", "3. License"]);
    expect(rows().map((r) => r.chosen)).toEqual([false, true]);
    // restoreAllMocks leaves a spy on the storage object in place: the later tests need it back.
    const refuse = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    onTestFinished(() => refuse.mockRestore());
    await click(pressed("Lower Quality"));
    expect(texts(".priorityEditor li span")).toEqual(["1. Play count", "2. License", "3. Quality"]);
    expect(rows().map((r) => r.chosen)).toEqual([true, false]);
    expect(text_of(".priorityNote")).toBe("Priority changes apply to this review only.");
  });

  it("asks to keep both when the durations differ by more than two seconds", async () => {
    await open_music(library_xml([MP3, { ...LOSSLESS, duration: 243_100 }]));
    expect(text_of(".musicSet h3")).toBe("Check versions · Album or duration differs");
    expect(rows()[1].choice).toBe("Keep insteadCheck duration · keep both");
  });

  it("opens on the playlist repeats when there are no matching sets", async () => {
    const tracks = [
      { id: 7, name: "Road", artist: "Band", duration: 60_000 },
      { id: 9, name: "Other", artist: "Band" },
    ];
    await open_music(library_xml(tracks, [{ name: "Drive", items: [7, 9, 7, 7] }]));
    expect(all(".reviewViews button").map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["Possible matches · 0", "false"],
      ["Playlist repeats · 1", "true"],
    ]);
    expect(text_of(".reviewSet h3")).toBe("Drive");
    expect(text_of(".reviewSet .trackFacts small")).toBe("Positions 1, 3, 4");
    expect(text_of(".reviewSet .trackRow strong")).toBe("3 times");
    await click(find("Possible matches · 0"));
    expect(mounted!.container.textContent).toContain("No matching title and artist pairs found.");
  });

  it.each([
    ['<!DOCTYPE plist [<!ENTITY x "y">]><plist><dict/></plist>', "Choose an unmodified Music or iTunes XML export."],
    ["<plist><dict><key>Tracks</key><array/></dict></plist>", "No track list found. Choose File → Library → Export Library in Music on Mac or iTunes."],
    ["<plist><dict><key>Tracks</key><dict></plist>", "No track list found. Choose File → Library → Export Library in Music on Mac or iTunes."],
  ])("refuses an export it cannot use: %s", async (xml, message) => {
    await open_music(library_xml([MP3, LOSSLESS]));
    await choose_file(xml, "Library.xml");
    expect(text_of("[role=alert]")).toBe(message);
    expect(q(".reviewResult")).toBeNull();
  });
});

describe("the music review on a Mac", () => {
  const library = (tokens: boolean): MusicLibrary => ({
    tracks: [MP3, LOSSLESS].map((t) => ({
      purchased: false,
      drm: false,
      plays: null,
      ...t,
      ...(tokens ? { token: `t${t.id}`, local: true } : {}),
    })),
    playlists: [],
  });

  it("removes a copy with its keeper's token and reads the library again when it changed", async () => {
    const reads: number[] = [];
    const actions: unknown[] = [];
    fake_shell(
      {
        music_library: () => (reads.push(1), library(true)),
        music_action: (args) => (actions.push(args), true),
      },
      true,
      "MacIntel",
    );
    mounted = await mount(<FileReviewPanel contacts={false} />);
    await click(find("Review Mac music library"));
    await settle();
    expect(rows()[1].choice).toBe("Keep insteadRemove from Music…");
    await click(q(".replaceOption input") as HTMLInputElement);
    expect(text_of(".replaceOption p")).toBe(
      "The removed song will also leave its playlists. Changes can sync to other devices. Each removal needs confirmation.",
    );
    await click(find("Remove from Music…"));
    await settle();
    expect(actions).toEqual([{ action: "remove", token: "t2", keeper: "t1", replace: false }]);
    expect(reads).toHaveLength(2);
  });

  it("shows a failed action on its set", async () => {
    fake_shell(
      { music_library: () => library(true), music_action: () => Promise.reject("Requires Music on Mac.") },
      true,
      "MacIntel",
    );
    mounted = await mount(<FileReviewPanel contacts={false} />);
    await click(find("Review Mac music library"));
    await settle();
    await click(all(".musicSet button").find((b) => b.textContent === "Show in Music ↗"));
    await settle();
    expect(text_of(".musicSet [role=alert]")).toBe("Requires Music on Mac.");
  });
});
