import { describe, expect, it } from 'vitest';
import { squeezeMarkup } from '../scripts/squeeze-markup';

describe('squeezeMarkup', () => {
  it.each([
    ['a line break and its indentation', 'html`<div>\n    <p>a</p>\n  </div>`', 'html`<div> <p>a</p> </div>`'],
    ['trailing spaces before the break', 'html`<p>a</p>   \n\t  <p>b</p>`', 'html`<p>a</p> <p>b</p>`'],
    ['every literal part around substitutions', 'html`<ul>\n  ${x}\n</ul>\n`', 'html`<ul> ${x} </ul> `'],
    ['templates nested in substitutions', 'html`<a>\n  ${items.map((i) => html`<b>\n    ${i}\n  </b>`)}\n</a>`',
      'html`<a> ${items.map((i) => html`<b> ${i} </b>`)} </a>`'],
    ['spaces with no break, kept', 'html`<p>a  b</p>`', 'html`<p>a  b</p>`'],
  ])('squeezes %s', (_, code, squeezed) => {
    expect(squeezeMarkup(code)).toBe(squeezed);
  });

  it('leaves other template literals, strings and escapes as they are', () => {
    const code = [
      'const rows = `\n# Power\nid|A|High|Title|Text\n`;',
      "const text = 'a\\n  b';",
      'const tagged = css`\n  color: red;\n`;',
      'const escaped = html`<p>one\\n  two</p>`;',
      'const kept = html`<pre>\n  indented\n</pre>`;',
    ].join('\n');
    expect(squeezeMarkup(code)).toBe(code);
  });
});
