// Inputs for the property tests of the export readers: the real exports that the back end's tests
// keep (tests/fixtures), with random edits of the kinds that break a reader: markup of the format
// cut, doubled, moved or dropped in, and arbitrary text.
import fc from "fast-check";

type Edit =
  | { kind: "insert"; at: number; text: string }
  | { kind: "delete" | "double"; at: number; length: number }
  | { kind: "move"; at: number; length: number; to: number };

function edit_arbitrary(tokens: readonly string[]): fc.Arbitrary<Edit> {
  const at = fc.nat();
  const length = fc.integer({ min: 1, max: 64 });
  const text = fc.oneof(fc.constantFrom(...tokens), fc.string({ unit: "grapheme", maxLength: 12 }), fc.string({ unit: "binary", maxLength: 4 }));
  return fc.oneof(
    fc.record({ kind: fc.constant("insert" as const), at, text }),
    fc.record({ kind: fc.constantFrom("delete" as const, "double" as const), at, length }),
    fc.record({ kind: fc.constant("move" as const), at, length, to: fc.nat() }),
  );
}

function apply(text: string, edit: Edit): string {
  const at = edit.at % (text.length + 1);
  if (edit.kind === "insert") return text.slice(0, at) + edit.text + text.slice(at);
  const piece = text.slice(at, at + edit.length);
  const rest = text.slice(0, at) + text.slice(at + edit.length);
  if (edit.kind !== "move") return edit.kind === "delete" ? rest : text.slice(0, at) + piece + text.slice(at);
  const to = edit.to % (rest.length + 1);
  return rest.slice(0, to) + piece + rest.slice(to);
}

// One of `seeds` with up to `most` edits, the edits drawn with `tokens` of its format.
export function mutated(seeds: readonly string[], tokens: readonly string[], most = 8): fc.Arbitrary<string> {
  return fc
    .tuple(fc.constantFrom(...seeds), fc.array(edit_arbitrary(tokens), { maxLength: most }))
    .map(([seed, edits]) => edits.reduce(apply, seed));
}
