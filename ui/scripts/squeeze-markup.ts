// The page's markup is written as indented html`` templates. Every run of white space that holds
// a line break becomes one space in the built script: the browser collapses such a run to one
// space anyway, so what is drawn stays the same. A template that holds preformatted text
// (<pre>, <textarea>) keeps its white space.
import ts from 'typescript';
import type { Plugin } from 'vite';

/** The template with its line-broken white-space runs squeezed, for each html`` in `code`. */
export function squeezeMarkup(code: string, fileName = 'page.ts'): string {
  const file = ts.createSourceFile(fileName, code, ts.ScriptTarget.Latest, true);
  const spans: [number, number][] = [];
  const visit = (node: ts.Node): void => {
    if (ts.isTaggedTemplateExpression(node) && ts.isIdentifier(node.tag) && node.tag.text === 'html' &&
        !/<(pre|textarea)\b/i.test(node.template.getText(file))) {
      const t = node.template;
      if (ts.isNoSubstitutionTemplateLiteral(t)) spans.push([t.getStart(file) + 1, t.getEnd() - 1]);
      else {
        spans.push([t.head.getStart(file) + 1, t.head.getEnd() - 2]);
        for (const { literal } of t.templateSpans) {
          spans.push([literal.getStart(file) + 1, literal.getEnd() - (ts.isTemplateTail(literal) ? 1 : 2)]);
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  let out = '';
  let at = 0;
  for (const [start, end] of spans.sort((a, b) => a[0] - b[0])) {
    out += code.slice(at, start) + code.slice(start, end).replace(/[ \t]*\n\s*/g, ' ');
    at = end;
  }
  return out + code.slice(at);
}

export function squeezeMarkupPlugin(): Plugin {
  return {
    name: 'kite-squeeze-markup',
    enforce: 'pre',
    transform(code, id) {
      if (!id.endsWith('.ts') || !code.includes('html`')) return null;
      return { code: squeezeMarkup(code, id), map: null };
    },
  };
}
