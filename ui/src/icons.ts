import { html, trusted, type Markup } from './html';

// Line drawings in a 24 by 24 box; stroke, caps and joins come from icon().
export const ICONS = {
  home: '<path d="M3 10.5 12 3l9 7.5M5 9v11h14V9M10 20v-6h4v6"/>',
  gauge: '<path d="M3 17a9 9 0 0 1 18 0M12 17l4.5-5"/><circle cx="12" cy="17" r="1.2"/><path d="M6.2 12.5l1.2.9M12 8v1.4M17.8 12.5l-1.2.9"/>',
  monitor: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M12 16v4M8 20h8"/>',
  wifi: '<path d="M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 13 0M8.5 16a5 5 0 0 1 7 0"/><circle cx="12" cy="19.3" r="1"/>',
  bolt: '<path d="M13 2 4 14h7l-1 8 9-12h-7l1-8z"/>',
  layers: '<path d="M12 3 2.5 8 12 13l9.5-5L12 3zM2.5 13 12 18l9.5-5"/>',
  settings: '<path d="M19.1 10l2.3.2v3.6l-2.3.2-.6 1.6 1.5 1.8-2.6 2.6-1.8-1.5-1.6.6-.2 2.3h-3.6l-.2-2.3-1.6-.6-1.8 1.5-2.6-2.6 1.5-1.8-.6-1.6-2.3-.2v-3.6l2.3-.2.6-1.6-1.5-1.8 2.6-2.6 1.8 1.5 1.6-.6.2-2.3h3.6l.2 2.3 1.6.6 1.8-1.5 2.6 2.6-1.5 1.8z"/><circle cx="12" cy="12" r="3"/>',
  shield: '<path d="M12 3 4.5 6v5.5c0 4.6 3.2 8.3 7.5 9.5 4.3-1.2 7.5-4.9 7.5-9.5V6L12 3z"/><path d="m8.8 12.2 2.2 2.2 4.3-4.5"/>',
  cpu: '<rect x="6" y="6" width="12" height="12" rx="1.5"/><rect x="9.5" y="9.5" width="5" height="5"/><path d="M9 2.5V6M15 2.5V6M9 18v3.5M15 18v3.5M2.5 9H6M2.5 15H6M18 9h3.5M18 15h3.5"/>',
  gpu: '<rect x="2.5" y="6" width="19" height="11" rx="1.5"/><circle cx="8" cy="11.5" r="2.6"/><circle cx="16" cy="11.5" r="2.6"/><path d="M5 17v2.5M9 17v2.5M13 17v2.5"/>',
  ram: '<rect x="2.5" y="7" width="19" height="9" rx="1"/><path d="M6 10v3M10 10v3M14 10v3M18 10v3M5 16v2.5M8 16v2.5M11 16v2.5M14 16v2.5M17 16v2.5"/>',
  chip: '<rect x="5" y="5" width="14" height="14" rx="2"/><rect x="9" y="9" width="6" height="6" rx="0.5"/><path d="M9 2v3M12 2v3M15 2v3M9 19v3M12 19v3M15 19v3M2 9h3M2 12h3M2 15h3M19 9h3M19 12h3M19 15h3"/>',
  trash: '<path d="M4 7h16M9 7V4.5h6V7M6 7l1 13h10l1-13M10 11v5.5M14 11v5.5"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  x: '<path d="M6 6l12 12M18 6 6 18"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><circle cx="12" cy="7.8" r="0.6"/>',
  alert: '<path d="M12 3.5 2.5 20h19L12 3.5zM12 10v4.5"/><circle cx="12" cy="17.3" r="0.6"/>',
  list: '<path d="M9 6.5h11M9 12h11M9 17.5h11"/><circle cx="4.5" cy="6.5" r="1"/><circle cx="4.5" cy="12" r="1"/><circle cx="4.5" cy="17.5" r="1"/>',
  sparkle: '<path d="M12 3v4.5M12 16.5V21M3 12h4.5M16.5 12H21M5.6 5.6l3.2 3.2M15.2 15.2l3.2 3.2M5.6 18.4l3.2-3.2M15.2 8.8l3.2-3.2"/><circle cx="12" cy="12" r="1.2"/>',
  discord: '<path d="M8.5 5.5c-1.7.3-3.2.9-4.5 1.8C2.2 10.5 1.7 13.7 2 16.8c1.5 1.2 3.3 2 5 2.4l1.2-2M15.5 5.5c1.7.3 3.2.9 4.5 1.8 1.8 3.2 2.3 6.4 2 9.5-1.5 1.2-3.3 2-5 2.4l-1.2-2M6.5 16.3c3.5 1.6 7.5 1.6 11 0M8.5 5.5 9.2 7c1.9-.3 3.7-.3 5.6 0l.7-1.5"/><circle cx="9" cy="12.5" r="1.4"/><circle cx="15" cy="12.5" r="1.4"/>',
  play: '<path d="M7 4.5v15l12-7.5-12-7.5z"/>',
  mouse: '<rect x="6" y="3" width="12" height="18" rx="6"/><path d="M12 6.5v4"/>',
  broom: '<path d="M19.5 3.5 12.8 10.2M10.5 9 15 13.5l-1.5 1.5c-1 3-3 5-6.5 6L3 17c1-3.5 3-5.5 6-6.5L10.5 9zM7.5 15.5 5 18"/>',
  save: '<path d="M5 3.5h11l3.5 3.5v12a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5zM8 3.5V8h7V3.5"/><rect x="7.5" y="13" width="9" height="7.5"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="m15.5 15.5 5 5"/>',
  volume: '<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4v-5zM15.5 9a4.5 4.5 0 0 1 0 6M18 6.5a8 8 0 0 1 0 11"/>',
} as const satisfies Record<string, string>;

export type IconName = keyof typeof ICONS;

export function icon(name: IconName, size = 18): Markup {
  return html`<svg class="icon" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${trusted(ICONS[name])}</svg>`;
}
