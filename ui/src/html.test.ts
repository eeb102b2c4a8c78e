import { describe, expect, it } from 'vitest';
import { escapeHtml, html, trusted } from './html';

describe('escapeHtml', () => {
  it.each([
    ['<b class="x">Tom & Jerry\'s</b>', '&lt;b class=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/b&gt;'],
    ['&amp;', '&amp;amp;'],
    ['plain', 'plain'],
    [undefined, ''],
    [null, ''],
    [42, '42'],
  ])('%s', (input, out) => {
    expect(escapeHtml(input)).toBe(out);
  });
});

describe('html templates', () => {
  it('escapes every interpolation, nested lists included', () => {
    const evil = '<img src=x onerror=alert(1)>';
    const m = html`<p title="${evil}">${evil}${[evil, html`<i>${evil}</i>`]}</p>`;
    expect(m.__markup).not.toContain('<img');
    expect(m.__markup).toBe(
      '<p title="&lt;img src=x onerror=alert(1)&gt;">&lt;img src=x onerror=alert(1)&gt;' +
        '&lt;img src=x onerror=alert(1)&gt;<i>&lt;img src=x onerror=alert(1)&gt;</i></p>',
    );
  });

  it('leaves out false, null and undefined but keeps 0', () => {
    expect(html`${false}${null}${undefined}${0}`.__markup).toBe('0');
  });

  it('passes markup made here through unchanged', () => {
    expect(html`<div>${trusted('<b>x</b>')}</div>`.__markup).toBe('<div><b>x</b></div>');
  });
});
