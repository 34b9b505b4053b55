import fc from "fast-check";
import { describe, expect, it } from "vitest";
import library_export from "../../../../tests/fixtures/music/library.xml?raw";
import { mutated } from "./export_mutations";
import {
  ENTITY_REFUSED,
  KEEPER_CRITERIA,
  KEEPER_ORDER_KEY,
  NO_TRACK_LIST,
  format_duration,
  initial_music_view,
  keeper_order,
  load_keeper_order,
  move_criterion,
  music_keeper,
  music_set_heading,
  music_sets,
  other_track_choice,
  parse_music_export,
  read_library_export,
  rights_class,
  same_recording,
  track_entry,
  track_rights_line,
  type KeeperCriterion,
  type MusicLibrary,
  type MusicTrack,
  store_keeper_order,
} from "./music_rules";

type Value = string | number | boolean;

function plist_value(value: Value): string {
  if (typeof value === "boolean") return value ? "<true/>" : "<false/>";
  if (typeof value === "number") return `<integer>${value}</integer>`;
  return `<string>${value}</string>`;
}

function dict(entries: Record<string, Value | string[]>): string {
  const body = Object.entries(entries).map(([key, value]) =>
    Array.isArray(value) ? `<key>${key}</key>${value.join("")}` : `<key>${key}</key>${plist_value(value)}`,
  );
  return `<dict>${body.join("\n")}</dict>`;
}

interface ExportPlaylist {
  name?: string;
  items: (number | null)[];
  extra?: Record<string, Value>;
}

function library_xml(tracks: Record<string, Record<string, Value>>, playlists: ExportPlaylist[] = []): string {
  const track_list = Object.entries(tracks).map(([id, fields]) => `<key>${id}</key>${dict(fields)}`);
  const lists = playlists.map((p) =>
    dict({
      ...(p.name === undefined ? {} : { Name: p.name }),
      ...p.extra,
      "Playlist Items": [
        `<array>${p.items.map((id) => (id === null ? "<dict></dict>" : dict({ "Track ID": id }))).join("")}</array>`,
      ],
    }),
  );
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n' +
    `<plist version="1.0">\n<dict><key>Major Version</key><integer>1</integer>` +
    `<key>Tracks</key><dict>${track_list.join("\n")}</dict>` +
    `<key>Playlists</key><array>${lists.join("\n")}</array></dict>\n</plist>\n`
  );
}

function track(id: number, fields: Partial<MusicTrack> = {}): MusicTrack {
  return {
    id,
    name: "Song",
    artist: "Band",
    album: "Album",
    duration: 241_000,
    kind: "MPEG audio file",
    purchased: false,
    drm: false,
    bitrate: 256,
    plays: null,
    ...fields,
  };
}

describe("read_library_export", () => {
  it("reads every field of a track", () => {
    const xml = library_xml({
      "12": {
        "Track ID": 12,
        Name: " Tom &amp; Jerry ",
        Artist: "Duo",
        Album: "Live",
        Kind: "Purchased AAC audio file",
        "Total Time": 241000,
        "Bit Rate": 256,
        "Play Count": 4,
        Purchased: true,
        Protected: false,
      },
      "13": { Name: "Bare" },
    });
    expect(read_library_export(xml).tracks).toEqual([
      {
        id: 12,
        name: "Tom & Jerry",
        artist: "Duo",
        album: "Live",
        kind: "Purchased AAC audio file",
        duration: 241000,
        bitrate: 256,
        purchased: true,
        drm: false,
        plays: 4,
      },
      {
        id: 13,
        name: "Bare",
        artist: "",
        album: "",
        kind: "",
        duration: 0,
        bitrate: 0,
        purchased: false,
        drm: false,
        plays: null,
      },
    ]);
  });

  it("keeps only tracks whose key is a safe whole number and whose value is a dictionary", () => {
    const xml = library_xml({ "1": { Name: "a" }, "1.5": { Name: "b" }, "9007199254740993": { Name: "c" }, x: {} });
    const odd = xml.replace("<key>Tracks</key><dict>", "<key>Tracks</key><dict><key>7</key><string>no</string>");
    expect(read_library_export(odd).tracks.map((t) => t.id)).toEqual([1]);
  });

  it("reads regular playlists only, with missing track ids as not-a-number", () => {
    const xml = library_xml({ "1": { Name: "a" } }, [
      { name: "Library", items: [1], extra: { Master: true } },
      { name: "Smart", items: [1], extra: { "Smart Info": "x" } },
      { name: "Music", items: [1], extra: { "Distinguished Kind": 4 } },
      { name: "Not master", items: [1], extra: { Master: false } },
      { items: [1, null, 1] },
    ]);
    const { playlists } = read_library_export(xml);
    expect(playlists.map((p) => p.name)).toEqual(["Not master", "Untitled playlist"]);
    expect(playlists[1].items).toEqual([1, Number.NaN, 1]);
  });

  it.each([
    ["an entity declaration in any case", '<!doctype plist [<!entity x "y">]><plist/>', ENTITY_REFUSED],
    ["text that is not XML", "<plist><dict><key>Tracks</key><dict></plist>", NO_TRACK_LIST],
    ["an undeclared entity", "<plist><dict><key>Tracks</key><dict>&x;</dict></dict></plist>", NO_TRACK_LIST],
    ["another root", "<array><dict><key>Tracks</key><dict/></dict></array>", NO_TRACK_LIST],
    ["no Tracks key", "<plist><dict><key>Playlists</key><array/></dict></plist>", NO_TRACK_LIST],
    ["Tracks that is not a dictionary", "<plist><dict><key>Tracks</key><array/></dict></plist>", NO_TRACK_LIST],
    ["a document type that swallows the start of the root", "<!DOCTYPE plist <plist><dict><key>Tracks</key><dict/></dict>", NO_TRACK_LIST],
  ])("refuses %s", (_, text, message) => {
    expect(() => read_library_export(text)).toThrow(message);
  });

  // Exports of a few megabytes made to cost a pass over the text per piece of markup: each must be
  // read in one pass, or it does not finish within the test's time.
  const REPEATS = 400_000;
  const nested = (inner: string) => "<a>".repeat(REPEATS) + inner + "</a>".repeat(REPEATS);
  const one_track = (name: string) => library_xml({ 7: { Name: name, Artist: "Band" } });
  it.each([
    ["document type declarations without an end", "<!DOCTYPE".repeat(REPEATS), null],
    ["one declaration that runs over them to its end", one_track("Song").replace("<!DOCTYPE", "<!doctype".repeat(REPEATS)), "Song"],
    ["a track name nested deep in elements", one_track(nested("Deep")), "Deep"],
    ["a key nested deep in elements", one_track("Song").replace("<key>Artist</key>", `<key>${nested("Artist")}</key>`), "Song"],
  ])("reads %s in one pass", (_, text, name) => {
    expect(text.length).toBeGreaterThan(2_000_000);
    if (name === null) expect(() => read_library_export(text)).toThrow(NO_TRACK_LIST);
    else expect(read_library_export(text).tracks.map((t) => t.name)).toEqual([name]);
  });

  it("reads an empty track list", () => {
    expect(parse_music_export("<plist><dict><key>Tracks</key><dict/></dict></plist>")).toEqual({
      count: 0,
      sets: [],
      repeats: [],
    });
  });
});

describe("read_library_export on generated inputs", () => {
  it("reads the real export that the generated inputs start from", () => {
    const review = parse_music_export(library_export);
    expect(review.count).toBe(4);
    expect(review.sets.map((s) => s.entries.map((e) => e.track.id))).toEqual([[101, 102]]);
    expect(review.repeats.map((r) => [r.playlist, r.song.track.id, r.positions])).toEqual([["Road trip", 101, [1, 3, 4]]]);
  });

  const TOKENS = [
    "<", ">", "</", "/>", "&", "&amp;", "&#x1F3B5;", "&#0;", "<!DOCTYPE", "<!doctype plist", "<!ENTITY", "<![CDATA[",
    "]]>", "<!--", "-->", "<?xml version=\"1.0\"?>", "<dict>", "</dict>", "<key>", "</key>", "<key>Tracks</key>",
    "<array>", "</array>", "<string>", "</string>", "<integer>", "</integer>", "<true/>", "<key>Master</key>",
    "<key>Playlist Items</key>", "<key>Track ID</key>", "\r\n", "\uFEFF", "\u0000", "\uD800",
  ];

  it("answers a review or one of its two refusals for any edit of a real export", () => {
    fc.assert(
      fc.property(mutated([library_export], TOKENS), (text) => {
        let review;
        try {
          review = parse_music_export(text);
        } catch (error) {
          expect([ENTITY_REFUSED, NO_TRACK_LIST]).toContain((error as Error).message);
          return;
        }
        for (const set of review.sets) expect(set.entries.length).toBeGreaterThan(1);
        for (const repeat of review.repeats) {
          expect(repeat.positions.length).toBeGreaterThan(1);
          expect([...repeat.positions].sort((a, b) => a - b)).toEqual(repeat.positions);
        }
      }),
      { numRuns: 300 },
    );
  });

  // Any text XML can hold: no control character but tab and line feed (a CR reads back as LF).
  const xml_text = fc
    .string({ unit: "grapheme", maxLength: 16 })
    .map((s) => s.replace(/[\u0000-\u0008\u000B-\u001F\uFFFE\uFFFF]/g, ""));
  const escaped = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  const library_arbitrary: fc.Arbitrary<MusicLibrary> = fc
    .uniqueArray(
      fc.record({
        id: fc.integer({ min: 0, max: 2 ** 31 }),
        name: xml_text,
        artist: xml_text,
        album: xml_text,
        kind: xml_text,
        duration: fc.nat(),
        bitrate: fc.nat(),
        purchased: fc.boolean(),
        drm: fc.boolean(),
        plays: fc.option(fc.nat()),
      }),
      { selector: (t) => t.id, maxLength: 8 },
    )
    .chain((tracks) =>
      fc.record({
        tracks: fc.constant(tracks),
        playlists: fc.array(
          fc.record({ name: xml_text, items: fc.array(fc.oneof(fc.constantFrom(-1, ...tracks.map((t) => t.id)), fc.nat())) }),
          { maxLength: 3 },
        ),
      }),
    );

  function export_of(library: MusicLibrary): string {
    const tracks = Object.fromEntries(
      library.tracks.map((t) => [
        t.id,
        {
          Name: escaped(t.name),
          Artist: escaped(t.artist),
          Album: escaped(t.album),
          Kind: escaped(t.kind),
          "Total Time": t.duration,
          "Bit Rate": t.bitrate,
          Purchased: t.purchased,
          Protected: t.drm,
          ...(t.plays === null ? {} : { "Play Count": t.plays }),
        },
      ]),
    );
    return library_xml(tracks, library.playlists.map((p) => ({ name: escaped(p.name), items: p.items })));
  }

  it("reads back every track and playlist of a generated library as it was written", () => {
    fc.assert(
      fc.property(library_arbitrary, (library) => {
        const read = read_library_export(export_of(library));
        const trimmed = (t: MusicTrack) => ({ ...t, name: t.name.trim(), artist: t.artist.trim(), album: t.album.trim(), kind: t.kind.trim() });
        // Track keys that are whole numbers come out of the writer's object in ascending order.
        expect(read.tracks).toEqual([...library.tracks].sort((a, b) => a.id - b.id).map(trimmed));
        expect(read.playlists).toEqual(library.playlists.map((p) => ({ name: p.name.trim() || "Untitled playlist", items: p.items })));
      }),
      { numRuns: 200 },
    );
  });
});

describe("music_sets", () => {
  it("groups by normalised title and artist and never groups a track without an artist", () => {
    const result = music_sets({
      tracks: [
        track(1, { name: "Song ", artist: "The  Band" }),
        track(2, { name: "Other", artist: "X" }),
        track(3, { name: "song", artist: "the band" }),
        track(4, { name: "Other", artist: "" }),
        track(5, { name: "Other", artist: " " }),
      ],
      playlists: [],
    });
    expect(result.count).toBe(5);
    expect(result.sets.map((s) => s.entries.map((e) => e.track.id))).toEqual([[1, 3]]);
    expect(result.sets[0].reason).toBe("Same title and artist");
  });

  it("lets a later track with the same id replace the earlier one in its place", () => {
    const result = music_sets({
      tracks: [track(1, { name: "A" }), track(2, { name: "B" }), track(1, { name: "B" })],
      playlists: [],
    });
    expect(result.count).toBe(2);
    expect(result.sets[0].entries.map((e) => [e.track.id, e.name])).toEqual([
      [1, "B"],
      [2, "B"],
    ]);
  });

  it("lists playlist membership once per playlist and finds repeats with their positions", () => {
    const result = music_sets({
      tracks: [track(7), track(9, { name: "Other" }), track(8)],
      playlists: [
        { name: "Road", items: [7, 9, 7, 7, 9] },
        { name: "Gym", items: [Number.NaN, 8, 3, 8] },
      ],
    });
    expect(result.sets[0].entries.map((e) => [e.track.id, e.lists])).toEqual([
      [7, ["Road"]],
      [8, ["Gym"]],
    ]);
    expect(result.repeats.map((r) => [r.playlist, r.song.track.id, r.positions])).toEqual([
      ["Road", 7, [1, 3, 4]],
      ["Road", 9, [2, 5]],
      ["Gym", 8, [2, 4]],
    ]);
  });

  it("reads a 50,000-track library with playlists", () => {
    const tracks: Record<string, Record<string, Value>> = {};
    for (let i = 1; i <= 50_000; i++)
      tracks[String(i)] = {
        "Track ID": i,
        Name: `Song ${i % 25_000}`,
        Artist: `Artist ${i % 25_000}`,
        Album: "Album",
        Kind: "MPEG audio file",
        "Total Time": 200_000 + i,
        "Bit Rate": 256,
        "Play Count": i % 7,
      };
    const items = Array.from({ length: 5_000 }, (_, i) => (i % 2500) + 1);
    const result = parse_music_export(library_xml(tracks, [{ name: "All", items }]));
    expect(result.count).toBe(50_000);
    expect(result.sets).toHaveLength(25_000);
    expect(result.sets[0].entries.map((e) => e.track.id)).toEqual([1, 25_001]);
    expect(result.repeats).toHaveLength(2_500);
    expect(result.repeats[0].positions).toEqual([1, 2501]);
    // A few seconds alone; the test command runs many test files side by side.
  }, 60_000);
});

describe("track entries", () => {
  it.each([
    [track(3), "Song", "Band \u00b7 Album \u00b7 4:01 \u00b7 MPEG audio file \u00b7 256 kbps"],
    [
      track(3, { name: "", plays: 0, bitrate: 0 }),
      "Untitled",
      "Band \u00b7 Album \u00b7 4:01 \u00b7 MPEG audio file \u00b7 0 plays",
    ],
    [track(3, { artist: "", album: "", kind: "", duration: 4_500_999, plays: -1 }), "Song", "75:00 \u00b7 256 kbps"],
  ])("shows the track's detail", (t, name, detail) => {
    expect(track_entry(t)).toMatchObject({ name, detail, reference: "Track 3" });
  });

  it("formats durations in whole seconds without wrapping minutes", () => {
    expect([59_999, 60_000, 241_900, 3_600_000].map(format_duration)).toEqual(["0:59", "1:00", "4:01", "60:00"]);
  });

  it("names the rights class, reference and playlist count", () => {
    expect(track_rights_line(track_entry(track(4), ["Road"]))).toBe("DRM-free file \u00b7 Track 4 \u00b7 1 playlists");
    expect(track_rights_line(track_entry(track(4), []))).toBe("DRM-free file \u00b7 Track 4");
  });
});

describe("rights_class", () => {
  it.each<[Partial<MusicTrack>, string]>([
    [{ kind: "Apple Music AAC audio file", drm: true, purchased: true }, "Subscription"],
    [{ kind: "Subscription" }, "Subscription"],
    [{ kind: "AAC audio file", drm: true, purchased: true }, "Protected purchase"],
    [{ kind: "Protected AAC audio file" }, "Protected purchase"],
    [{ kind: "Protected MPEG-4 video file" }, "Protected"],
    [{ kind: "AAC audio file", drm: true }, "Protected"],
    [{ kind: "Purchased AAC audio file" }, "DRM-free purchase"],
    [{ kind: "AAC audio file", purchased: true }, "DRM-free purchase"],
    [{ kind: "AAC audio file", local: true }, "DRM-free file"],
    [{ kind: "MP3 file" }, "DRM-free file"],
    [{ kind: "Apple Lossless audio file" }, "DRM-free file"],
    [{ kind: "WAV file" }, "DRM-free file"],
    [{ kind: "AAC audio file" }, "License unknown"],
    [{ kind: "AAC audio file", local: false }, "License unknown"],
  ])("%j is %s", (fields, expected) => {
    expect(rights_class(track(1, fields))).toBe(expected);
  });
});

describe("music_keeper", () => {
  const a = track(1, { kind: "MPEG audio file", bitrate: 256 });
  const b = track(2, { kind: "Apple Lossless audio file", drm: true, purchased: true, bitrate: 1000 });

  it("lets the first differing criterion decide", () => {
    expect(music_keeper([b, a], ["License", "Quality", "Play count"]).id).toBe(1);
    expect(music_keeper([a, b], ["Quality", "License", "Play count"]).id).toBe(2);
    const played = track(3, { plays: 9 });
    expect(music_keeper([a, played], ["Play count", "License", "Quality"]).id).toBe(3);
  });

  it("prefers a local track, then the lower id, when every criterion is equal", () => {
    expect(music_keeper([track(9), track(4)], [...KEEPER_CRITERIA]).id).toBe(4);
    expect(music_keeper([track(4), track(9, { local: true })], [...KEEPER_CRITERIA]).id).toBe(9);
  });

  it("scores quality by lossless kinds and bit rate", () => {
    const quality = (kind: string, bitrate = 0) =>
      music_keeper([track(1, { kind, bitrate: 900 }), track(2, { kind, bitrate })], ["Quality"]).id;
    const lossless = ["FLAC audio", "AIFF audio file", "Wave audio", "WAV audio file", "wav file"];
    expect(lossless.map((k) => quality(k, 1000))).toEqual([2, 2, 2, 2, 2]);
    expect(
      music_keeper([track(1, { kind: "AAC audio file", bitrate: 99_999 }), track(2, { kind: "FLAC", bitrate: 0 })], [
        "Quality",
      ]).id,
    ).toBe(2);
  });
});

describe("same recording and the set's heading", () => {
  const keeper = track(1, { duration: 241_000 });

  it.each([
    [241_000, 242_900, true],
    [241_000, 243_000, true],
    [241_000, 243_100, false],
    [0, 0, false],
  ])("%i ms and %i ms: %s", (x, y, same) => {
    expect(same_recording(track(1, { duration: x }), track(2, { duration: y }))).toBe(same);
  });

  it("asks for a check when an album or duration differs, the keeper included", () => {
    const near = track(2, { duration: 242_900 });
    expect(music_set_heading([keeper, near], keeper)).toBe("Same title and artist \u00b7 Confirm the recording");
    expect(music_set_heading([keeper, track(2, { duration: 243_100 })], keeper)).toBe(
      "Check versions \u00b7 Album or duration differs",
    );
    expect(music_set_heading([keeper, track(2, { album: "Live" })], keeper)).toMatch(/^Check versions/);
    const silent = track(3, { duration: 0 });
    expect(music_set_heading([silent], silent)).toMatch(/^Check versions/);
  });

  it("offers removal only for the same recording, and the action only with a token", () => {
    expect(other_track_choice(track(2, { duration: 242_900, token: "t" }), keeper)).toBe("Remove from Music\u2026");
    expect(other_track_choice(track(2, { duration: 242_900 }), keeper)).toBe("Review for removal");
    expect(other_track_choice(track(2, { duration: 243_100, token: "t" }), keeper)).toBe(
      "Check duration \u00b7 keep both",
    );
  });
});

describe("the review's view and keeper order", () => {
  it("opens on playlist repeats only when there are repeats and no sets", () => {
    const only_repeats = parse_music_export(
      library_xml({ "7": { Name: "a", Artist: "b" }, "9": { Name: "c", Artist: "d" } }, [
        { name: "P", items: [7, 9, 7] },
      ]),
    );
    expect(initial_music_view(only_repeats)).toBe("repeats");
    expect(initial_music_view({ count: 0, sets: [], repeats: [] })).toBe("matches");
  });

  it.each([
    [null, KEEPER_CRITERIA],
    ['["Quality","Play count","License"]', ["Quality", "Play count", "License"]],
    ['["Quality","Playcount","License"]', KEEPER_CRITERIA],
    ['["Quality","License"]', KEEPER_CRITERIA],
    ['["Quality","License","License"]', KEEPER_CRITERIA],
    ['["Quality","Play count","License","License"]', KEEPER_CRITERIA],
    ['{"0":"Quality"}', KEEPER_CRITERIA],
    ["not json", KEEPER_CRITERIA],
  ])("reads the stored order %s", (stored, expected) => {
    expect(keeper_order(stored)).toEqual(expected);
  });

  it("stores the order and says when storing fails", () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    };
    const order: KeeperCriterion[] = ["Play count", "License", "Quality"];
    expect(store_keeper_order(storage, order)).toBe(true);
    expect(store.get(KEEPER_ORDER_KEY)).toBe('["Play count","License","Quality"]');
    expect(load_keeper_order(storage)).toEqual(order);
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
    };
    expect(store_keeper_order(refusing, order)).toBe(false);
    expect(load_keeper_order(refusing)).toEqual([...KEEPER_CRITERIA]);
  });

  it("moves a criterion to the row it is dropped on, or one step", () => {
    const order = [...KEEPER_CRITERIA];
    expect(move_criterion(order, 2, 0)).toEqual(["Play count", "License", "Quality"]);
    expect(move_criterion(order, 0, 2)).toEqual(["Quality", "Play count", "License"]);
    expect(move_criterion(order, 1, 0)).toEqual(["Quality", "License", "Play count"]);
    expect(move_criterion(order, 0, -1)).toEqual(order);
    expect(order).toEqual([...KEEPER_CRITERIA]);
  });
});
