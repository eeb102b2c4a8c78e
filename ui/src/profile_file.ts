// Profile files: a saved profile as a small JSON document that can be kept,
// moved to another PC or shared. The program's command line reads the same
// format (src/lib/profile_file.cpp) and refuses a file in the same words.
//
//   {"format": "kite-profile", "version": 1, "name": "Tournament",
//    "tweaks": ["game_mode", "nagle_off"], "written_by": "1.0.0"}
//
// Readers ignore members they do not know, so later versions can add some.
import { NAME_MAX } from './profiles';
import type { Profile } from './storage';

export const PROFILE_FORMAT = 'kite-profile';
/** Larger files are refused before they are read. */
export const PROFILE_FILE_LIMIT = 1 << 20;
const LISTED_UNKNOWN_MAX = 10;

export function profileFileText(profile: Profile, writtenBy: string): string {
  const file = { format: PROFILE_FORMAT, version: 1, name: profile.name, tweaks: profile.ids, written_by: writtenBy };
  return `${JSON.stringify(file, null, 2)}\n`;
}

export function profileFileName(name: string): string {
  return `${name}.json`;
}

export function tooLargeText(file: string): string {
  return `${file} is larger than 1 MB, too large for a profile.`;
}

export type ReadProfile =
  | { readonly ok: true; readonly name: string; readonly ids: readonly string[] }
  | { readonly ok: false; readonly error: string };

const notAProfile = (file: string, why: string): ReadProfile => ({
  ok: false,
  error: `${file} is not a Kite Zozovovaz profile: ${why}.`,
});

/**
 * Whether an object in `text`, which must be valid JSON, names a member twice: JSON.parse keeps
 * the last, other readers the first, so such a file could mean two different profiles.
 */
export function namesAMemberTwice(text: string): boolean {
  const keys: (Set<string> | null)[] = []; // one entry per open object (a set) or array (null)
  let expectKey = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"') {
      let end = i + 1;
      while (text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      const top = keys[keys.length - 1];
      if (expectKey && top) {
        const key = JSON.parse(text.slice(i, end + 1)) as string;
        if (top.has(key)) return true;
        top.add(key);
      }
      expectKey = false;
      i = end;
    } else if (ch === '{') {
      keys.push(new Set());
      expectKey = true;
    } else if (ch === '[') {
      keys.push(null);
    } else if (ch === '}' || ch === ']') {
      keys.pop();
    } else if (ch === ',') {
      expectKey = keys[keys.length - 1] != null;
    }
  }
  return false;
}

/** The profile in `text`, read from the file the user knows as `file`; `known` tells a toggle of the catalogue. */
export function readProfileFile(file: string, text: string, known: (id: string) => boolean): ReadProfile {
  if (text.length > PROFILE_FILE_LIMIT) return { ok: false, error: tooLargeText(file) };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return notAProfile(file, 'it is not JSON');
  }
  if (namesAMemberTwice(text)) return notAProfile(file, 'it names a member twice');
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return notAProfile(file, 'it is not a JSON object');
  const doc = value as Record<string, unknown>;
  if (doc.format !== PROFILE_FORMAT) return notAProfile(file, 'its format is not "kite-profile"');
  if (typeof doc.version !== 'number' || !Number.isInteger(doc.version) || doc.version < 1) {
    return notAProfile(file, 'its version is not a whole number from 1');
  }
  if (typeof doc.name !== 'string') return notAProfile(file, 'it has no name');
  const name = doc.name.trim();
  if (name.length === 0 || name.length > NAME_MAX) return notAProfile(file, 'its name is not 1 to 30 characters long');
  const tweaks = doc.tweaks;
  if (!Array.isArray(tweaks) || !tweaks.every((id): id is string => typeof id === 'string')) {
    return notAProfile(file, 'its tweaks are not a list of names');
  }
  const ids = new Set<string>();
  const unknown = new Set<string>();
  for (const id of tweaks) (known(id) ? ids : unknown).add(id);
  if (unknown.size > 0) {
    const all = [...unknown];
    const more = all.length > LISTED_UNKNOWN_MAX ? ` and ${all.length - LISTED_UNKNOWN_MAX} more` : '';
    return { ok: false, error: `${file} names tweaks this version doesn't have: ${all.slice(0, LISTED_UNKNOWN_MAX).join(', ')}${more}.` };
  }
  return { ok: true, name, ids: [...ids] };
}
