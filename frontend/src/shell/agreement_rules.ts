// The agreement is Markdown cut into blocks at blank lines: "#" blocks are subheadings, the rest
// paragraphs.
export const AGREEMENT_KEY = "sorvane.eula.2026-12-15";

export interface TextBlock {
  heading: boolean;
  text: string;
}

export function text_blocks(markdown: string): TextBlock[] {
  return markdown
    .split(/\r?\n[ \t]*\r?\n/)
    .map((block) => block.trim())
    .filter((block) => block.length > 0)
    .map((block) =>
      block.startsWith("#") ? { heading: true, text: block.replace(/^#+ ?/, "") } : { heading: false, text: block },
    );
}

export function agreement_accepted(stored: string | null): boolean {
  return stored === "yes";
}
