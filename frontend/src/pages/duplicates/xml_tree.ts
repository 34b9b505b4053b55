// A small strict XML reader for library exports. A browser DOM of a large export costs seconds and
// gigabytes; this keeps only elements and their text, and refuses any text that is not well formed.
// Document type declarations are not read (the caller removes the one an export carries), so the
// only entity references are the five predefined ones and character references.

export interface XmlElement {
  readonly name: string;
  readonly children: readonly XmlElement[];
  // Text and child elements in document order, for the element's text content.
  readonly nodes: readonly (string | XmlElement)[];
}

// An element while it is read; a shared empty list stands in until its first child or text.
interface OpenElement extends XmlElement {
  children: XmlElement[];
  nodes: (string | XmlElement)[];
}

class NotWellFormed extends Error {}

const NAME_START =
  ":A-Z_a-z\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u037D\\u037F-\\u1FFF\\u200C\\u200D\\u2070-\\u218F" +
  "\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFFD\\u{10000}-\\u{EFFFF}";
const NAME_START_CHAR = new RegExp(`[${NAME_START}]`, "u");
const NAME_CHAR = new RegExp(`[${NAME_START}\\-.0-9\\u00B7\\u0300-\\u036F\\u203F\\u2040]`, "u");
const ATTRIBUTE_VALUE = /[ \t\r\n]*=[ \t\r\n]*("[^"<]*"|'[^'<]*')/y;
const BAD_CHARACTER = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;
const REFERENCE = /&(?:(amp|lt|gt|quot|apos)|#([0-9]+)|#x([0-9A-Fa-f]+));/y;
const PREDEFINED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const BLANK = /^[ \t\r\n]*$/;
const EMPTY: never[] = [];

function is_space(c: number): boolean {
  return c === 0x20 || c === 0x9 || c === 0xa || c === 0xd;
}

function is_ascii_name_char(c: number, first: boolean): boolean {
  if ((c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || c === 0x5f || c === 0x3a) return true;
  return !first && ((c >= 0x30 && c <= 0x39) || c === 0x2d || c === 0x2e);
}

// The end of the XML name that starts at `at`, or `at` itself when none starts there.
function name_end(text: string, at: number): number {
  let i = at;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c < 0x80) {
      if (!is_ascii_name_char(c, i === at)) break;
      i++;
      continue;
    }
    const cp = text.codePointAt(i)!;
    const ch = String.fromCodePoint(cp);
    if (!(i === at ? NAME_START_CHAR : NAME_CHAR).test(ch)) break;
    i += ch.length;
  }
  return i;
}

function fail(): never {
  throw new NotWellFormed();
}

function allowed_code_point(cp: number): boolean {
  if (cp === 0x9 || cp === 0xa || cp === 0xd) return true;
  if (cp < 0x20 || cp === 0xfffe || cp === 0xffff) return false;
  return cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
}

function decode_references(raw: string): string {
  if (!raw.includes("&")) return raw;
  let out = "";
  let from = 0;
  for (let amp = raw.indexOf("&"); amp >= 0; amp = raw.indexOf("&", from)) {
    REFERENCE.lastIndex = amp;
    const m = REFERENCE.exec(raw) ?? fail();
    let value: string;
    if (m[1]) value = PREDEFINED[m[1]];
    else {
      const cp = m[2] ? Number.parseInt(m[2], 10) : Number.parseInt(m[3], 16);
      if (!allowed_code_point(cp)) fail();
      value = String.fromCodePoint(cp);
    }
    out += raw.slice(from, amp) + value;
    from = REFERENCE.lastIndex;
  }
  return out + raw.slice(from);
}

// Character data between two pieces of markup: checked, line ends normalised, references decoded.
function char_data(raw: string): string {
  if (BAD_CHARACTER.test(raw) || raw.includes("]]>")) fail();
  const text = raw.includes("\r") ? raw.replace(/\r\n?/g, "\n") : raw;
  return decode_references(text);
}

class Reader {
  private i = 0;
  private readonly stack: OpenElement[] = [];
  private root: XmlElement | null = null;

  constructor(private readonly text: string) {
    if (text.startsWith("\uFEFF")) this.i = 1;
  }

  read(): XmlElement {
    const { text } = this;
    const first = this.i;
    while (this.i < text.length) {
      const lt = text.indexOf("<", this.i);
      const end = lt < 0 ? text.length : lt;
      if (end > this.i) this.add_text(text.slice(this.i, end));
      if (lt < 0) break;
      this.i = lt;
      this.markup(lt === first);
    }
    if (this.stack.length > 0 || !this.root) fail();
    return this.root;
  }

  private add_text(raw: string) {
    const parent = this.stack[this.stack.length - 1];
    if (!parent) {
      if (!BLANK.test(raw)) fail();
      return;
    }
    push_node(parent, char_data(raw));
  }

  private markup(at_start: boolean) {
    const { text } = this;
    if (text.startsWith("<!--", this.i)) this.comment();
    else if (text.startsWith("<![CDATA[", this.i)) this.cdata();
    else if (text.startsWith("<?", this.i)) this.instruction(at_start);
    else if (text.startsWith("</", this.i)) this.end_tag();
    else if (text.startsWith("<!", this.i)) fail();
    else this.start_tag();
  }

  private skip_past(close: string, from: number): string {
    const at = this.text.indexOf(close, from);
    if (at < 0) fail();
    const body = this.text.slice(from, at);
    if (BAD_CHARACTER.test(body)) fail();
    this.i = at + close.length;
    return body;
  }

  private comment() {
    const body = this.skip_past("-->", this.i + 4);
    if (body.includes("--") || body.endsWith("-")) fail();
  }

  private cdata() {
    const parent = this.stack[this.stack.length - 1] ?? fail();
    const body = this.skip_past("]]>", this.i + 9);
    push_node(parent, body.replace(/\r\n?/g, "\n"));
  }

  private name_at(at: number): string {
    const end = name_end(this.text, at);
    if (end === at) fail();
    return this.text.slice(at, end);
  }

  private skip_spaces(at: number): number {
    while (at < this.text.length && is_space(this.text.charCodeAt(at))) at++;
    return at;
  }

  // The XML declaration may stand only at the very start; any other target named "xml" is reserved.
  private instruction(at_start: boolean) {
    const target = this.name_at(this.i + 2);
    const after = this.i + 2 + target.length;
    if (!this.text.startsWith("?>", after) && !is_space(this.text.charCodeAt(after))) fail();
    if (target.toLowerCase() === "xml" && (target !== "xml" || !at_start)) fail();
    this.skip_past("?>", after);
  }

  private end_tag() {
    const open = this.stack.pop() ?? fail();
    const at = this.i + 2;
    if (name_end(this.text, at) !== at + open.name.length || !this.text.startsWith(open.name, at)) fail();
    const close = this.skip_spaces(at + open.name.length);
    if (this.text.charCodeAt(close) !== 0x3e) fail();
    this.i = close + 1;
  }

  // Attributes are checked for well-formedness and otherwise not kept.
  private attributes(at: number): number {
    const { text } = this;
    let seen: Set<string> | null = null;
    for (;;) {
      const start = this.skip_spaces(at);
      if (start === at || name_end(text, start) === start) return start;
      const name = this.name_at(start);
      ATTRIBUTE_VALUE.lastIndex = start + name.length;
      const m = ATTRIBUTE_VALUE.exec(text) ?? fail();
      seen ??= new Set();
      if (seen.has(name)) fail();
      seen.add(name);
      char_data(m[1].slice(1, -1));
      at = ATTRIBUTE_VALUE.lastIndex;
    }
  }

  private start_tag() {
    const { text } = this;
    const name = this.name_at(this.i + 1);
    const at = this.attributes(this.i + 1 + name.length);
    const empty = text.startsWith("/>", at);
    if (!empty && text.charCodeAt(at) !== 0x3e) fail();
    this.i = at + (empty ? 2 : 1);
    const element: OpenElement = { name, children: EMPTY, nodes: EMPTY };
    const parent = this.stack[this.stack.length - 1];
    if (parent) {
      push_node(parent, element);
      if (parent.children === EMPTY) parent.children = [element];
      else parent.children.push(element);
    } else if (this.root) fail();
    else this.root = element;
    if (!empty) this.stack.push(element);
  }
}

// Most elements hold one text or nothing, so their lists are made only when needed.
function push_node(parent: OpenElement, node: string | XmlElement) {
  if (parent.nodes === EMPTY) parent.nodes = [node];
  else parent.nodes.push(node);
}

// The root element of a well-formed document, or null when the text is not well-formed XML.
export function parse_xml(text: string): XmlElement | null {
  try {
    return new Reader(text).read();
  } catch (error) {
    if (error instanceof NotWellFormed) return null;
    throw error;
  }
}

// The concatenated text of the element and everything inside it. The nodes still to visit are
// kept on a list of its own, so an element nested a million deep costs no deeper call stack.
export function text_content(element: XmlElement): string {
  if (element.children.length === 0) return element.nodes.join("");
  const parts: string[] = [];
  const pending: (string | XmlElement)[] = [element];
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (typeof node === "string") parts.push(node);
    else for (let i = node.nodes.length - 1; i >= 0; i--) pending.push(node.nodes[i]);
  }
  return parts.join("");
}
