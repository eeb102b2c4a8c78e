// "Export" and "Import" on the profiles page: a saved profile to a file the
// user picks, and a profile file into the saved profiles.
import type { App } from './app';
import { findEntry } from './catalogue';
import { errorText } from './client';
import { dangerAccepted, type OpsContext } from './ops';
import { profileFileName, profileFileText, readProfileFile } from './profile_file';
import { withProfile } from './profiles';
import { readProfiles, writeProfiles, type Profile } from './storage';

const isToggle = (id: string): boolean => findEntry(id)?.kind === 'toggle';

export async function exportProfile(ctx: OpsContext, profile: Profile): Promise<void> {
  let saved: string | null;
  try {
    saved = await ctx.client.saveFile(profileFileName(profile.name), profileFileText(profile, __KITE_VERSION__));
  } catch (reason) {
    ctx.notify('error', "Couldn't export profile", errorText(reason));
    return;
  }
  if (saved !== null) ctx.notify('success', `Exported "${profile.name}"`, `Saved as ${saved}.`);
}

/** True when the saved profiles changed. A refused file changes nothing and says why. */
export async function importProfile(ctx: OpsContext): Promise<boolean> {
  let chosen;
  try {
    chosen = await ctx.client.openFile();
  } catch (reason) {
    ctx.notify('error', "Couldn't import profile", errorText(reason));
    return false;
  }
  if (chosen === null) return false;
  const read = readProfileFile(chosen.name, chosen.text, isToggle);
  if (!read.ok) {
    ctx.notify('error', "Couldn't import profile", read.error);
    return false;
  }
  // Read again now: the list may have changed while the dialog was open.
  const profiles = readProfiles(ctx.store);
  if (profiles.some((p) => p.name === read.name)) {
    const replace = await ctx.confirm({
      title: `Replace "${read.name}"?`,
      body: 'A saved profile already has this name. Importing replaces it.',
      confirm: 'Replace',
      cancel: 'Cancel',
    });
    if (!replace) return false;
  }
  // A file may come from anyone: each danger entry it names is asked about as a click would be, and left out on a no.
  const ids: string[] = [];
  const left: string[] = [];
  for (const id of read.ids) {
    const entry = findEntry(id);
    if (entry?.danger === true && !(await dangerAccepted(ctx, entry))) left.push(entry.title);
    else ids.push(id);
  }
  writeProfiles(ctx.store, withProfile(profiles, read.name, ids, new Date()));
  const n = ids.length;
  const leftOut = left.length > 0 ? ` Left out: ${left.join(', ')}.` : '';
  ctx.notify('success', `Imported "${read.name}"`, `${n} tweak${n === 1 ? '' : 's'} · Load it to switch them on.${leftOut}`);
  return true;
}

/** A click on Export (with the profile's position) or Import; the page loads this module only then. */
export async function transferClick(app: App, button: HTMLElement, profiles: readonly Profile[]): Promise<void> {
  const at = button.dataset.export;
  if (at === undefined) {
    if (await importProfile(app.ctx)) app.redraw('profiles');
  } else {
    const profile = profiles[Number(at)];
    if (profile) await exportProfile(app.ctx, profile);
  }
}
