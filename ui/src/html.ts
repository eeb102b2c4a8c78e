// Markup is only ever built through `html`, so every interpolated value is
// escaped unless it is itself markup made here.

export interface Markup {
  readonly __markup: string;
}

export function escapeHtml(value: unknown): string {
  if (value === undefined || value === null) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

function isMarkup(value: unknown): value is Markup {
  return typeof value === 'object' && value !== null && '__markup' in value;
}

function part(value: unknown): string {
  if (value === false || value === undefined || value === null) return '';
  if (isMarkup(value)) return value.__markup;
  if (Array.isArray(value)) return value.map(part).join('');
  return escapeHtml(value);
}

export function html(strings: TemplateStringsArray, ...values: readonly unknown[]): Markup {
  let out = strings[0] ?? '';
  values.forEach((value, i) => {
    out += part(value) + (strings[i + 1] ?? '');
  });
  return { __markup: out };
}

/** Marks text that is already markup, written in this program (an icon's drawing). */
export function trusted(markup: string): Markup {
  return { __markup: markup };
}

export function render(target: Element, markup: Markup): void {
  target.innerHTML = markup.__markup;
}

/** Parses markup into a fragment, for drawing one part of a page again. */
export function fragment(markup: Markup): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = markup.__markup;
  return template.content;
}
