// Keeps the browser's own reload, print and developer keys and menus away
// from a page that is meant to feel like a program.

export interface KeyPress {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
}

export function isSwallowedKey(e: KeyPress): boolean {
  if (e.key === 'F5' || e.key === 'F12') return true;
  if (!(e.ctrlKey || e.metaKey)) return false;
  const key = e.key.toLowerCase();
  if (key === 'r' || key === 'u' || key === 'p') return true;
  return e.shiftKey && (key === 'i' || key === 'j' || key === 'c');
}

const TEXT_INPUTS = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number']);

export function keepsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const field = target.closest('input, textarea, pre');
  if (!field) return false;
  return !(field instanceof HTMLInputElement) || TEXT_INPUTS.has(field.type);
}

export function installInputSuppression(doc: Document): void {
  doc.addEventListener('contextmenu', (e) => {
    if (!keepsContextMenu(e.target)) e.preventDefault();
  });
  doc.addEventListener(
    'keydown',
    (e) => {
      if (isSwallowedKey(e)) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );
}
