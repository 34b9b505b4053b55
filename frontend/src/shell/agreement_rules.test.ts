import { describe, expect, it } from "vitest";
import { agreement_accepted, text_blocks } from "./agreement_rules";

describe("agreement", () => {
  it("cuts blocks at blank lines of either line end and strips heading marks", () => {
    expect(text_blocks("# Title\r\n\r\nFirst line\nsame block\n\n## Sub\n\nLast")).toEqual([
      { heading: true, text: "Title" },
      { heading: false, text: "First line\nsame block" },
      { heading: true, text: "Sub" },
      { heading: false, text: "Last" },
    ]);
  });

  it("counts only the exact value yes as accepted", () => {
    expect(agreement_accepted("yes")).toBe(true);
    expect(agreement_accepted("true")).toBe(false);
    expect(agreement_accepted(null)).toBe(false);
  });
});
