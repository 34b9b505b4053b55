import { describe, expect, it } from "vitest";
import { parse_xml, text_content } from "./xml_tree";

describe("parse_xml", () => {
  it("keeps elements in order with their text, references decoded and line ends normalised", () => {
    const root = parse_xml(
      '\uFEFF<?xml version="1.0" encoding="UTF-8"?>\n<!-- export -->\n<plist version="1.0">' +
        "<dict><key>Name</key><string>Tom &amp; Jerry &#233;&#x1F3B5;</string>" +
        "<key>Notes</key><string>a\r\nb<![CDATA[<raw> & ]]></string><true/></dict></plist>\n",
    );
    expect(root?.name).toBe("plist");
    const dict = root!.children[0];
    expect(dict.children.map((c) => c.name)).toEqual(["key", "string", "key", "string", "true"]);
    expect(text_content(dict.children[1])).toBe("Tom & Jerry \u00e9\u{1F3B5}");
    expect(text_content(dict.children[3])).toBe("a\nb<raw> & ");
    expect(text_content(root!)).toBe("NameTom & Jerry \u00e9\u{1F3B5}Notesa\nb<raw> & ");
  });

  it("reads names beyond ASCII and attributes in both quotes", () => {
    const root = parse_xml("<r\u00e9sum\u00e9 a='1' b = \"x&lt;\" ><n\u00b7a.b-c/></r\u00e9sum\u00e9 >");
    expect(root?.name).toBe("r\u00e9sum\u00e9");
    expect(root?.children[0].name).toBe("n\u00b7a.b-c");
  });

  it.each([
    ["an unclosed element", "<plist><dict></plist>"],
    ["a truncated file", "<plist><dict><key>Tracks</key><dict>"],
    ["mismatched tags", "<a></b>"],
    ["two roots", "<plist/><plist/>"],
    ["text after the root", "<plist/>trailing"],
    ["no element", "not xml at all"],
    ["an empty text", ""],
    ["an undeclared entity", "<plist>&foo;</plist>"],
    ["a bare ampersand", "<plist>Tom & Jerry</plist>"],
    ["a bare less-than", "<plist>a < b</plist>"],
    ["a control character", "<plist>\u0001</plist>"],
    ["a reference to a control character", "<plist>&#1;</plist>"],
    ["an unquoted attribute", "<plist version=1.0/>"],
    ["an unterminated attribute", '<plist a="1></plist>'],
    ["a repeated attribute", '<plist a="1" a="2"/>'],
    ["a declaration after the start", ' <?xml version="1.0"?><plist/>'],
    ["a document type left in", "<!DOCTYPE plist><plist/>"],
    ["a double hyphen in a comment", "<plist><!-- a -- b --></plist>"],
    ["a CDATA end in text", "<plist>]]></plist>"],
    ["attributes without a space between them", '<plist a="1"b="2"/>'],
    ["a name that starts with a digit", "<1plist/>"],
  ])("refuses %s", (_, text) => {
    expect(parse_xml(text)).toBeNull();
  });
});
