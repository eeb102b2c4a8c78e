// The desktop program end to end: kite under Xvfb against a fresh sandbox, driven through its
// window with real pointer events (xdotool); the page's state is read through WebKit's remote
// inspector. Switches "Windows Game Mode" on and off, runs the one-click boost and switches its
// power plan off again, and checks the sandbox after each step.
//   node kite_window_e2e.mjs KITE_EXE SCREENSHOT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inspect } from './inspector.mjs';

const [kiteExe, shotDir] = process.argv.slice(2);
if (!kiteExe || !shotDir) {
  console.error('usage: node kite_window_e2e.mjs KITE_EXE SCREENSHOT_DIR');
  process.exit(2);
}
const started = Date.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failures = 0;
let passes = 0;
function check(ok, what, detail = '') {
  if (ok) { passes++; console.log(`ok: ${what}`); } else { failures++; console.log(`FAILED: ${what}${detail ? ` (${detail})` : ''}`); }
  return ok;
}
async function until(what, probe, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try { last = await probe(); if (last) return last; } catch (error) { last = error.message; }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(100);
  }
}
const freePort = () => new Promise((resolve) => {
  const server = createServer().listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
});

function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ xvfb, display: `:${text.trim()}` });
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// regedit's export is UTF-16LE with a byte-order mark; a hand-made one may be UTF-8.
function readRegistry(folder) {
  const bytes = readFileSync(join(folder, 'registry.reg'));
  return bytes[0] === 0xff && bytes[1] === 0xfe ? bytes.subarray(2).toString('utf16le') : bytes.toString('utf8');
}
function section(registry, key) {
  const lines = registry.split(/\r?\n/);
  const at = lines.findIndex((line) => line.toLowerCase() === `[${key}]`.toLowerCase());
  if (at < 0) return null;
  const out = [];
  for (let i = at + 1; i < lines.length && !lines[i].startsWith('['); i++) if (lines[i]) out.push(lines[i]);
  return out;
}

const work = mkdtempSync(join(tmpdir(), 'kite-e2e-'));
const sandbox = join(work, 'sandbox');
mkdirSync(shotDir, { recursive: true });
for (const old of readdirSync(shotDir)) if (old.endsWith('.png')) rmSync(join(shotDir, old));
let xvfb;
let kite;
let page;
try {
  // Without a display the program says so in one line and stops.
  const env0 = { ...process.env, KITE_SANDBOX: sandbox, KITE_SANDBOX_ADMIN: '1', HOME: join(work, 'home') };
  delete env0.DISPLAY; delete env0.WAYLAND_DISPLAY;
  try {
    execFileSync(kiteExe, [], { env: env0, stdio: ['ignore', 'pipe', 'pipe'], timeout: 20000 });
    check(false, 'kite without a display stops with an error');
  } catch (error) {
    const said = String(error.stderr).trim();
    check(error.status === 101 && said.split('\n').length === 1 && /display/i.test(said),
      'kite without a display stops with one line about the display', `status ${error.status}: ${said}`);
  }

  ({ xvfb, display: process.env.KITE_E2E_DISPLAY } = await startXvfb());
  const display = process.env.KITE_E2E_DISPLAY;
  const port = await freePort();
  const env = {
    ...env0,
    DISPLAY: display,
    XDG_CACHE_HOME: join(work, 'cache'), XDG_CONFIG_HOME: join(work, 'config'), XDG_DATA_HOME: join(work, 'data'),
    // The test reads the page's state through WebKit's own inspector; the program is unchanged.
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
    // The file chooser keeps its settings in memory: there is no settings service here.
    GSETTINGS_BACKEND: 'memory',
  };
  const grab = (file) => execFileSync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
  // The screen shows a change only once the browser has drawn it: wait for two animation frames,
  // then for two grabs in a row that agree.
  const shot = async (name) => {
    await ev(`(window.__framed = false, requestAnimationFrame(() => requestAnimationFrame(() => { window.__framed = true; })), 0)`);
    await until('a drawn frame', () => ev('window.__framed'));
    const file = join(shotDir, name);
    let previous = null;
    for (let i = 0; i < 10; i++) {
      await sleep(150);
      grab(file);
      const bytes = readFileSync(file);
      if (previous && previous.equals(bytes)) return;
      previous = bytes;
    }
  };
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } }).toString();

  // The user's default handler for web addresses, as the desktop finds it: a recorder.
  const opened = join(work, 'opened.txt');
  const recorder = join(work, 'record-url.sh');
  writeFileSync(recorder, `#!/bin/sh\necho "$1" >> '${opened}'\n`, { mode: 0o755 });
  mkdirSync(join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(join(env.XDG_DATA_HOME, 'applications', 'kite-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/ftp;\n`);
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=kite-test-opener.desktop\nx-scheme-handler/https=kite-test-opener.desktop\nx-scheme-handler/ftp=kite-test-opener.desktop\n');
  const openedUrls = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  const launched = Date.now();
  kite = spawn(kiteExe, [], { env, stdio: ['ignore', 'inherit', 'inherit'] });
  const exited = new Promise((resolve) => kite.on('exit', (code, signal) => resolve({ code, signal })));

  // First frame of the application: the first grab that shows the active Dashboard item's
  // accent bar in the sidebar (neither the empty window's light grey nor the bare screen's black).
  const firstFrameMs = await until('the first frame', () => {
    let id = '';
    try { id = xdo('search', '--onlyvisible', '--name', '^Kite Vuvovod Zozovovaz$').trim().split('\n')[0]; } catch { return null; }
    const geo = Object.fromEntries(xdo('getwindowgeometry', '--shell', id).trim().split('\n').map((line) => line.split('=')));
    const pixel = execFileSync('import', ['-window', 'root', '-crop', `1x1+${Number(geo.X) + 13}+${Number(geo.Y) + 240}`, '-depth', '8', 'txt:-'],
      { env: { ...process.env, DISPLAY: display } }).toString();
    const rgb = /\((\d+),(\d+),(\d+)/.exec(pixel);
    return rgb && Number(rgb[2]) - Number(rgb[1]) > 40 && Number(rgb[3]) - Number(rgb[1]) > 40 ? Date.now() - launched : null;
  }, 30000);
  console.log(`figure: dashboard on screen ${firstFrameMs} ms after start`);
  page = await inspect(port);
  // Follows the page of the run that is on, so the helpers below serve every later start too.
  const ev = (expression) => page.evaluate(expression);
  await until('the dashboard', () => ev(`document.querySelector('[data-nav="dashboard"].active') !== null && /Dashboard/.test(document.querySelector('#content')?.textContent ?? '')`));
  console.log(`figure: dashboard in the page ${Date.now() - launched} ms after start`);
  await shot('01-dashboard.png');

  // The window: one, titled, 1280 by 820, centred on the 1600 by 1000 screen.
  const ids = xdo('search', '--onlyvisible', '--name', '^Kite Vuvovod Zozovovaz$').trim().split('\n');
  check(ids.length === 1, 'one window named "Kite Vuvovod Zozovovaz"', ids.join(','));
  const geometry = xdo('getwindowgeometry', '--shell', ids[0]);
  const g = Object.fromEntries(geometry.trim().split('\n').map((line) => line.split('=')));
  const [wx, wy, ww, wh] = [g.X, g.Y, g.WIDTH, g.HEIGHT].map(Number);
  check(ww === 1280 && wh === 820, 'the window is 1280 by 820', `${ww}x${wh}`);
  check(wx === 160 && wy === 90, 'the window is centred', `${wx},${wy}`);
  check(await ev(`typeof window.__KITE_IPC__.invoke === 'function'`), 'the page sees the host bridge');

  const clickAt = async (selector) => {
    const rect = await until(`${selector} on screen`, () => ev(`(() => { const r = document.querySelector(${JSON.stringify(selector)})?.getBoundingClientRect(); return r && r.width > 0 && r.top >= 0 && r.bottom <= innerHeight ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null; })()`));
    xdo('mousemove', String(Math.round(wx + rect.x)), String(Math.round(wy + rect.y)));
    await sleep(80);
    xdo('click', '1');
  };
  // Scrolls the content with the mouse wheel until the element is in view: below the page head,
  // above the band the content area leaves the notices.
  const wheelTo = async (selector) => {
    for (let i = 0; i < 40; i++) {
      const where = await ev(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect(); const head = document.querySelector('.page-head').getBoundingClientRect(); const view = document.getElementById('content').getBoundingClientRect(); return r.top < head.bottom ? 'up' : r.bottom > view.bottom - 10 ? 'down' : 'ok'; })()`);
      if (where === 'ok') return;
      xdo('mousemove', String(wx + 700), String(wy + 400));
      xdo('click', where === 'down' ? '5' : '4');
      await sleep(120);
    }
    throw new Error(`${selector} never scrolled into view`);
  };

  const registryBefore = readRegistry(sandbox);
  const gameBarBefore = section(registryBefore, 'HKEY_CURRENT_USER\\Software\\Microsoft\\GameBar');
  const backup = join(sandbox, 'Users/player/AppData/Local/KiteZozovovaz/backups/game_mode.json');
  check(existsSync(join(sandbox, 'Users/player/AppData/Local/KiteZozovovaz/WebView2')),
    'the browser keeps its data in the local application-data candidate');

  await clickAt('[data-nav="performance"]');
  await until('the Performance page', () => ev(`document.querySelector('[data-nav="performance"].active') !== null && document.querySelector('[data-entry="game_mode"]') !== null`));
  await shot('02-performance.png');

  const toggle = '[data-entry="game_mode"]';
  await wheelTo(toggle);
  await clickAt(toggle);
  await until('the restore-point question', () => ev(`/restore point/i.test(document.querySelector('#modal-root')?.textContent ?? '')`));
  await shot('03-restore-point-question.png');
  await clickAt('#modal-root [data-answer="no"]');
  await until('the switch on', () => ev(`document.querySelector(${JSON.stringify(toggle)}).getAttribute('aria-checked') === 'true' && !document.querySelector(${JSON.stringify(toggle)}).disabled`));
  await sleep(300);
  await shot('04-game-mode-on.png');
  check(await ev(`document.querySelector('[data-card="game_mode"]').classList.contains('on')`), 'the card is drawn switched on');

  const gameBarOn = section(readRegistry(sandbox), 'HKEY_CURRENT_USER\\Software\\Microsoft\\GameBar') ?? [];
  check(gameBarOn.includes('"AutoGameModeEnabled"=dword:00000001') && gameBarOn.includes('"AllowAutoGameMode"=dword:00000001'),
    'registry.reg holds both Game Mode values', gameBarOn.join(' | '));
  let records = [];
  try { records = JSON.parse(readFileSync(backup, 'utf8')); } catch { /* checked below */ }
  const names = JSON.stringify(records);
  check(Array.isArray(records) && records.length === 2 && names.includes('AutoGameModeEnabled') && names.includes('AllowAutoGameMode'),
    'game_mode.json in the backup folder records the two values', names);

  await wheelTo(toggle);
  await clickAt(toggle);
  await until('the switch off', () => ev(`document.querySelector(${JSON.stringify(toggle)}).getAttribute('aria-checked') === 'false' && !document.querySelector(${JSON.stringify(toggle)}).disabled`));
  await sleep(300);
  await shot('05-game-mode-off.png');
  const registryAfter = readRegistry(sandbox);
  check(JSON.stringify(section(registryAfter, 'HKEY_CURRENT_USER\\Software\\Microsoft\\GameBar')) === JSON.stringify(gameBarBefore),
    'the GameBar key is as before');
  check(registryAfter === registryBefore, 'registry.reg is as before, byte for byte');
  check(!existsSync(backup), 'the backup is gone');

  // The one-click boost starts with the power plan: High performance becomes the active plan,
  // recorded with Balanced as the way back. Its card on the Performance page switches it off.
  const highPerf = '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c';
  const balanced = '381b4222-f694-41f0-9685-ff5bb260df2e';
  const powerState = () => JSON.parse(readFileSync(join(sandbox, 'machine.json'), 'utf8')).power;
  // The stand-ins write machine.json with its members in their own order.
  const canonical = (value) => JSON.stringify(value, (_, v) => (v && typeof v === 'object' && !Array.isArray(v)
    ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v));
  // A power tweak's backup lives in the folder only administrators can change.
  const planBackup = join(sandbox, 'ProgramData/KiteZozovovaz/backups/high_perf_plan.json');
  const powerBefore = powerState();
  check(powerBefore?.active === balanced, 'the sandbox starts on the Balanced plan', JSON.stringify(powerBefore?.active));
  await clickAt('[data-nav="dashboard"]');
  await until('the dashboard', () => ev(`document.querySelector('[data-nav="dashboard"].active') !== null && document.querySelector('#boost') !== null`));
  await wheelTo('#boost');
  await clickAt('#boost');
  await until('the boost summary', () => ev(`[...document.querySelectorAll('#toasts .toast-title')].some((t) => /^Applied \\d+ of 17 tweaks$/.test(t.textContent))`), 120000);
  await shot('05a-boosted.png');
  check(powerState()?.active === highPerf, 'the boost made High performance the active power plan', JSON.stringify(powerState()?.active));
  let planRecords = null;
  try { planRecords = JSON.parse(readFileSync(planBackup, 'utf8')); } catch { /* checked below */ }
  check(JSON.stringify(planRecords) === JSON.stringify([{ Power: { previous: balanced, created: null } }]),
    'high_perf_plan.json records Balanced as the way back', JSON.stringify(planRecords));
  check(await ev(`JSON.parse(localStorage.getItem('kite-applied') ?? '[]').includes('high_perf_plan')`), 'the page counts the power plan as on');

  // The boost's notices stand over the cards' switches until they leave.
  await until('the notices gone', () => ev(`document.querySelectorAll('#toasts .toast').length === 0`), 20000);
  await clickAt('[data-nav="performance"]');
  const planToggle = '[data-entry="high_perf_plan"]';
  await until('the power plan switched on', () => ev(`document.querySelector(${JSON.stringify(planToggle)})?.getAttribute('aria-checked') === 'true'`));
  await wheelTo(planToggle);
  await clickAt(planToggle);
  await until('the power plan switched off', () => ev(`document.querySelector(${JSON.stringify(planToggle)}).getAttribute('aria-checked') === 'false' && !document.querySelector(${JSON.stringify(planToggle)}).disabled`));
  await shot('05b-power-plan-off.png');
  check(canonical(powerState()) === canonical(powerBefore), 'switching the plan off leaves the plans as before');
  check(!existsSync(planBackup), 'the power plan backup is gone');

  // A setting in the game's own file: switched on, the key changes in GameUserSettings.ini;
  // switched off, the file is as before, byte for byte. The boost has set its competitive
  // preset there already.
  const settingsFile = join(sandbox, 'Users/player/AppData/Local/FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini');
  const settingsBefore = readFileSync(settingsFile);
  check(settingsBefore.toString('utf8').includes('\r\nsg.ViewDistanceQuality=3\r\n') &&
    await ev(`JSON.parse(localStorage.getItem('kite-applied') ?? '[]').includes('fn_competitive')`),
    "the boost's competitive preset is in GameUserSettings.ini and counted as on");
  const fpsBackup = join(sandbox, 'Users/player/AppData/Local/KiteZozovovaz/backups/fn_show_fps.json');
  const fps = '[data-entry="fn_show_fps"]';
  const fpsSwitched = (on) => ev(`document.querySelector(${JSON.stringify(fps)}).getAttribute('aria-checked') === '${on}' && !document.querySelector(${JSON.stringify(fps)}).disabled`);
  await clickAt('[data-nav="rendering"]');
  await until('the Rendering page', () => ev(`document.querySelector('[data-nav="rendering"].active') !== null && document.querySelector(${JSON.stringify(fps)}) !== null`));
  await wheelTo(fps);
  await clickAt(fps);
  await until('the FPS counter switch on', () => fpsSwitched(true));
  await sleep(300);
  await shot('05c-fortnite-fps-on.png');
  const settingsOn = readFileSync(settingsFile, 'utf8');
  check(settingsOn.includes('\r\nbShowFPS=True\r\n') && !settingsOn.includes('bShowFPS=False') && !/[^\r]\n/.test(settingsOn),
    'GameUserSettings.ini shows the FPS counter, its CR LF line ends kept');
  let fpsRecords = null;
  try { fpsRecords = JSON.parse(readFileSync(fpsBackup, 'utf8')); } catch { /* checked below */ }
  check(JSON.stringify(fpsRecords) === JSON.stringify([{ Ini: { section: '/Script/FortniteGame.FortGameUserSettings', key: 'bShowFPS', old: 'False' } }]),
    'fn_show_fps.json records the former value', JSON.stringify(fpsRecords));
  await wheelTo(fps);
  await clickAt(fps);
  await until('the FPS counter switch off', () => fpsSwitched(false));
  await sleep(300);
  await shot('05d-fortnite-fps-off.png');
  check(readFileSync(settingsFile).equals(settingsBefore), 'GameUserSettings.ini is as before, byte for byte');
  check(!existsSync(fpsBackup), 'the fn_show_fps backup is gone');

  // What the page can reach: only the table and the reserved names; the assets only from the table.
  // An answer holding quotes, apostrophes, backslashes and line separators reads back as it was sent.
  const tricky = 'it\'s "q" \\ \u2028 \u2029 \u00e9 end';
  await ev(`(window.__probe = {}, [
      ['unknown', 'shell.execute', { program: 'sh' }],
      ['tricky', ${JSON.stringify(tricky)}, {}],
      ['case', 'Get_System_Info', {}],
      ['open_file', 'host.open_url', { url: 'file:///etc/passwd' }],
      ['elevated', 'is_elevated', {}],
    ].forEach(([key, cmd, args]) => window.__KITE_IPC__.invoke(cmd, args).then((v) => window.__probe[key] = { ok: v }, (e) => window.__probe[key] = { error: String(e) })),
    fetch('/assets/no-such-file.js').then((r) => window.__probe.missing = r.status, (e) => window.__probe.missing = String(e)),
    fetch('/../../etc/passwd').then((r) => window.__probe.escape = r.status, (e) => window.__probe.escape = String(e)),
    document.head.append(Object.assign(document.createElement('script'), { textContent: 'window.__inlineRan = true' })),
    (window.__probe.inline = window.__inlineRan === true ? 'ran' : 'blocked'),
    [['page', '/index.html'], ['refused', '/assets/no-such-file.js']].forEach(([key, path]) => fetch(path).then((r) => window.__probe[key] = ['content-security-policy', 'cache-control', 'x-content-type-options'].map((name) => r.headers.get(name)), (e) => window.__probe[key] = [String(e)])),
    0)`);
  const probe = await until('the probes', () => ev(`Object.keys(window.__probe).length === 10 ? window.__probe : null`));
  check(probe.unknown?.error === 'Command shell.execute not found', 'a name outside the table is refused', JSON.stringify(probe.unknown));
  check(probe.case?.error === 'Command Get_System_Info not found', 'names match exactly', JSON.stringify(probe.case));
  check(probe.tricky?.error === `Command ${tricky} not found`, 'an answer reads back exactly as it was sent', JSON.stringify(probe.tricky));
  check(typeof probe.open_file?.error === 'string', 'the opener refuses a file address', JSON.stringify(probe.open_file));
  check(probe.elevated?.ok === true, 'a table command answers', JSON.stringify(probe.elevated));
  check(probe.missing === 404, 'an unknown asset path gets 404', String(probe.missing));
  check(probe.escape === 404, 'a path out of the table gets 404', String(probe.escape));
  check(probe.inline === 'blocked', 'the policy keeps an inline script from running', probe.inline);
  for (const key of ['page', 'refused']) {
    const [csp, cache, sniff] = probe[key];
    check(/^default-src 'self';/.test(csp ?? '') && /script-src 'self'$/.test(csp ?? ''), `the ${key} response carries the content security policy`, csp);
    check(cache === 'no-store' && sniff === 'nosniff', `the ${key} response is kept from the cache and from type sniffing`, `${cache} ${sniff}`);
  }

  // Outward links: "Join Discord" and a link with target _blank open in the default handler;
  // a _blank link of another scheme stays with the page even though a handler exists for it.
  await ev(`(document.body.insertAdjacentHTML('beforeend',
    '<a id="e2e-ftp" href="ftp://example.org/file" target="_blank" style="position:fixed;left:600px;top:300px;z-index:99999;padding:10px;background:#fff">ftp</a>' +
    '<a id="e2e-web" href="https://example.org/kite-e2e" target="_blank" style="position:fixed;left:600px;top:400px;z-index:99999;padding:10px;background:#fff">web</a>'), 0)`);
  await clickAt('#e2e-ftp');
  await clickAt('#e2e-web');
  await until('the web link in the default handler', () => openedUrls().includes('https://example.org/kite-e2e'));
  await clickAt('#join-discord');
  await until('the invite in the default handler', () => openedUrls().length >= 2);
  await sleep(500);
  const urls = openedUrls();
  check(urls.length === 2 && urls[0] === 'https://example.org/kite-e2e' && /^https:\/\//.test(urls[1]),
    'outward links open in the default handler, other schemes do not', urls.join(' '));
  check(await ev(`location.href`) === 'kite://app/index.html', 'the window stays on the program\'s page');
  await ev(`(document.getElementById('e2e-ftp').remove(), document.getElementById('e2e-web').remove(), 0)`);

  // Profile files through the GTK file chooser: Export writes the file typed into the save
  // dialog, in the documented format; Import reads it back through the open dialog.
  const dialogNamed = (title) => until(`the "${title}" dialog`, () => {
    try { return xdo('search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0] || null; } catch { return null; }
  });
  const typeInto = async (dialog, keys, text) => {
    xdo('windowfocus', '--sync', dialog);
    for (const key of keys) xdo('key', '--window', dialog, '--clearmodifiers', key);
    await sleep(200);
    xdo('type', '--delay', '20', text);
    await sleep(200);
    xdo('key', 'Return');
  };
  // The sidebar scrolls on its own when the window is short.
  const clickInView = async (selector) => {
    await ev(`(document.querySelector(${JSON.stringify(selector)})?.scrollIntoView({ block: 'center' }), 0)`);
    await clickAt(selector);
  };
  const exported = join(work, 'exported', 'E2E profile.json');
  mkdirSync(join(work, 'exported'), { recursive: true });
  await ev(`(localStorage.setItem('kite-profiles', JSON.stringify([{ name: 'E2E', ids: ['game_mode', 'mouse_accel_off'], saved: '2026-01-02T03:04:05.006Z' }])), 0)`);
  await clickInView('[data-nav="profiles"]');
  await until('the profiles page', () => ev(`document.querySelector('[data-export="0"]') !== null`));
  await clickInView('[data-export="0"]');
  const saveDialog = await dialogNamed('Export profile');
  await shot('05a-export-dialog.png');
  await typeInto(saveDialog, ['ctrl+a'], exported);
  await until('the exported file', () => existsSync(exported));
  let written = null;
  try { written = JSON.parse(readFileSync(exported, 'utf8')); } catch (error) { written = error.message; }
  check(JSON.stringify(written) === JSON.stringify({ format: 'kite-profile', version: 1, name: 'E2E', tweaks: ['game_mode', 'mouse_accel_off'], written_by: '1.0.0' }),
    'Export writes the file typed into the save dialog, in the documented format', JSON.stringify(written));
  await until('the export notice', () => ev(`/Exported "E2E"/.test(document.getElementById('toasts').textContent) && /Saved as E2E profile\.json\./.test(document.getElementById('toasts').textContent)`));
  await ev(`(localStorage.setItem('kite-profiles', '[]'), 0)`);
  await clickInView('[data-nav="dashboard"]');
  await clickInView('[data-nav="profiles"]');
  await until('no profiles', () => ev(`document.querySelector('.profile') === null && document.getElementById('profile-import') !== null`));
  await clickInView('#profile-import');
  const openDialog = await dialogNamed('Import profile');
  await typeInto(openDialog, ['ctrl+l'], exported);
  await until('the imported profile', () => ev(`JSON.stringify([...document.querySelectorAll('.profile-name')].map((e) => e.textContent)) === '["E2E"]'`));
  const imported = JSON.parse(await ev(`localStorage.getItem('kite-profiles')`));
  check(imported.length === 1 && imported[0].name === 'E2E' && JSON.stringify(imported[0].ids) === '["game_mode","mouse_accel_off"]',
    'Import reads the file typed into the open dialog into the saved profiles', JSON.stringify(imported));
  await shot('05b-imported.png');
  await clickInView('[data-nav="dashboard"]');
  // The browser's own context menu is off, even over a text field, where the page leaves the
  // event alone: a right click there draws nothing below the pointer, where the notices stand
  // until they leave.
  await until('the notices gone', () => ev(`document.querySelectorAll('#toasts .toast').length === 0`), 20000);
  await ev(`(document.body.insertAdjacentHTML('beforeend',
    '<textarea id="e2e-field" style="position:fixed;left:660px;top:460px;width:80px;height:80px;z-index:99999">text</textarea>'), 0)`);
  const rect = await until('the text field on screen', () => ev(`(() => { const r = document.getElementById('e2e-field').getBoundingClientRect(); return r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null; })()`));
  const [px, py] = [Math.round(wx + rect.x), Math.round(wy + rect.y)];
  const belowPointer = () => execFileSync('import', ['-window', 'root', '-crop', `240x240+${px + 50}+${py + 50}`, '-depth', '8', 'rgb:-'],
    { env: { ...process.env, DISPLAY: display } });
  xdo('mousemove', String(px), String(py));
  await sleep(400);
  const beforeRightClick = belowPointer();
  xdo('click', '3');
  await sleep(800);
  const afterRightClick = belowPointer();
  xdo('key', 'Escape');
  await sleep(200);
  await ev(`(document.getElementById('e2e-field').remove(), 0)`);
  check(beforeRightClick.equals(afterRightClick), 'a right click opens no context menu');

  // The title bar moves the window: a press there asks the host to start dragging while the
  // button is still down. Moved away and back again.
  const position = () => {
    const geo = Object.fromEntries(xdo('getwindowgeometry', '--shell', ids[0]).trim().split('\n').map((line) => line.split('=')));
    return [Number(geo.X), Number(geo.Y)];
  };
  const dragTitleBar = async (fromX, fromY, dx, dy) => {
    xdo('mousemove', String(fromX), String(fromY));
    await sleep(100);
    xdo('mousedown', '1');
    await sleep(300);
    for (let step = 1; step <= 5; step++) {
      xdo('mousemove', String(fromX + (dx * step) / 5), String(fromY + (dy * step) / 5));
      await sleep(60);
    }
    xdo('mouseup', '1');
    await sleep(400);
  };
  await dragTitleBar(wx + 600, wy + 17, -120, -60);
  const moved = position();
  check(moved[0] === wx - 120 && moved[1] === wy - 60, 'dragging the title bar moves the window', moved.join(','));
  await dragTitleBar(wx + 480, wy - 43, 120, 60);
  const back = position();
  check(back[0] === wx && back[1] === wy, 'and back again', back.join(','));

  // Resizable from its edges, never below 1040 by 680: drag the bottom-right corner inwards,
  // then outwards again.
  const size = () => {
    const geo = Object.fromEntries(xdo('getwindowgeometry', '--shell', ids[0]).trim().split('\n').map((line) => line.split('=')));
    return [Number(geo.WIDTH), Number(geo.HEIGHT)];
  };
  const dragCorner = async (dx, dy) => {
    const [w, h] = size();
    xdo('mousemove', String(wx + w - 2), String(wy + h - 2));
    await sleep(100);
    xdo('mousedown', '1');
    await sleep(100);
    for (let step = 1; step <= 5; step++) {
      xdo('mousemove', String(wx + w - 2 + (dx * step) / 5), String(wy + h - 2 + (dy * step) / 5));
      await sleep(60);
    }
    xdo('mouseup', '1');
    await sleep(400);
  };
  await dragCorner(-500, -400);
  const small = size();
  check(small[0] === 1040 && small[1] === 680, 'the window shrinks from its corner down to 1040 by 680 and no further', small.join('x'));
  await dragCorner(100, 50);
  const grown = size();
  check(grown[0] === 1140 && grown[1] === 730, 'the window grows from its corner again', grown.join('x'));
  await shot('06-resized.png');

  // A page that reloads in the middle of a batch can no longer end it: the run lock goes with
  // the page, so another process (the command line of a management tool) is not kept waiting.
  const runLockFree = () => {
    const found = execFileSync('find', [sandbox, '-name', 'change-run.lock'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
    if (found.length !== 1) throw new Error(`expected one run lock file, found: ${found.join(', ')}`);
    try { execFileSync('flock', ['--nonblock', found[0], 'true']); return true; } catch { return false; }
  };
  await ev(`(window.__batch = null, window.__KITE_IPC__.invoke('begin_batch', {}).then(() => window.__batch = 'held', (e) => window.__batch = String(e)), 0)`);
  check(await until('the batch begun', () => ev('window.__batch')) === 'held', 'the page begins a batch');
  check(!runLockFree(), 'the batch holds the run lock against other processes');
  await ev('(location.reload(), 0)');
  await until('the dashboard after the reload', () => ev(`document.readyState === 'complete' && window.__batch === undefined && document.querySelector('[data-nav="dashboard"].active') !== null`));
  check(runLockFree(), 'a page that reloads mid-batch lets the run lock go');

  // Closing through the page's own button ends the process with status 0.
  await shot('07-before-close.png');
  const closeRect = await ev(`(() => { const r = document.getElementById('win-close').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  xdo('mousemove', String(Math.round(wx + closeRect.x)), String(Math.round(wy + closeRect.y)));
  await sleep(80);
  xdo('click', '1');
  const end = await Promise.race([exited, sleep(10000).then(() => null)]);
  check(end !== null && end.code === 0, 'closing the window ends kite with status 0', JSON.stringify(end));
  if (end !== null) kite = null;
  page.close();
  page = null;

  // Starts kite again on a sandbox and waits for its dashboard; closing it through the page's own
  // button answers how it ended.
  const launchAgain = async (folder) => {
    const inspectorPort = await freePort();
    kite = spawn(kiteExe, [], { env: { ...env, KITE_SANDBOX: folder, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}` }, stdio: ['ignore', 'inherit', 'inherit'] });
    const ended = new Promise((resolve) => kite.on('exit', (code, signal) => resolve({ code, signal })));
    page = await inspect(inspectorPort);
    await until('the dashboard again', () => page.evaluate(`document.querySelector('[data-nav="dashboard"].active') !== null`));
    return async () => {
      const rect = await page.evaluate(`(() => { const r = document.getElementById('win-close').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
      xdo('mousemove', String(Math.round(wx + rect.x)), String(Math.round(wy + rect.y)));
      await sleep(80);
      xdo('click', '1');
      const end = await Promise.race([ended, sleep(10000).then(() => null)]);
      if (end !== null) kite = null;
      page.close();
      page = null;
      return end;
    };
  };

  // A value the boost set is put back behind the program's back: at the next start the dashboard
  // names the tweak as undone, and Re-apply sets it again.
  const dvrKey = 'HKEY_CURRENT_USER\\System\\GameConfigStore';
  const dvrOff = '"GameDVR_Enabled"=dword:00000000';
  check(section(readRegistry(sandbox), dvrKey)?.includes(dvrOff), 'the boost left Game Bar recording off');
  const registryText = readRegistry(sandbox).replace(dvrOff, '"GameDVR_Enabled"=dword:00000001');
  writeFileSync(join(sandbox, 'registry.reg'), Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(registryText, 'utf16le')]));
  const closeUndone = await launchAgain(sandbox);
  const undoneTitle = () => page.evaluate(`document.querySelector('.undone-title')?.textContent ?? null`);
  const said = await until('the card of undone tweaks', undoneTitle);
  check(said === '1 tweak was undone by Windows or another program', 'the dashboard says one tweak was undone', said);
  check(await page.evaluate(`document.querySelector('.undone-names')?.textContent`) === 'Turn off Xbox Game Bar recording',
    'and names it', await page.evaluate(`document.querySelector('.undone-names')?.textContent`));
  await wheelTo('.undone');
  await shot('08-undone.png');
  await clickAt('.undone [data-act="reapply"]');
  const after = await until('the card after Re-apply', async () => { const t = await undoneTitle(); return /^All \d+ tweaks in effect$/.test(t ?? '') ? t : null; });
  check(section(readRegistry(sandbox), dvrKey)?.includes(dvrOff), 'Re-apply set the value again', after);
  await shot('09-reapplied.png');
  const endUndone = await closeUndone();
  check(endUndone !== null && endUndone.code === 0, 'the run after the change ends with status 0', JSON.stringify(endUndone));

  // A local application-data folder that takes nothing: the browser keeps its data in the
  // roaming one, and the program starts all the same.
  const sandbox2 = join(work, 'sandbox-2');
  const local2 = join(sandbox2, 'Users/player/AppData/Local');
  mkdirSync(local2, { recursive: true });
  writeFileSync(join(local2, 'KiteZozovovaz'), 'not a folder');
  const closeSecond = await launchAgain(sandbox2);
  check(existsSync(join(sandbox2, 'Users/player/AppData/Roaming/KiteZozovovaz/WebView2')),
    'with local application data unusable the browser keeps its data in the roaming folder');
  const end2 = await closeSecond();
  check(end2 !== null && end2.code === 0, 'the second run also ends with status 0', JSON.stringify(end2));
} catch (error) {
  failures++;
  console.log(`FAILED: ${error.message}`);
  try { execFileSync('import', ['-window', 'root', join(shotDir, '99-failure.png')], { env: { ...process.env, DISPLAY: process.env.KITE_E2E_DISPLAY } }); } catch { /* no screen */ }
} finally {
  page?.close();
  if (kite) kite.kill('SIGKILL');
  if (xvfb) xvfb.kill();
  // The browser's helper processes may still be finishing their writes for a moment.
  try { rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }); } catch (error) { console.log(`note: ${error.message}`); }
}
console.log(`figure: end-to-end run took ${Date.now() - started} ms; screenshots in ${shotDir}`);
writeFileSync(join(shotDir, 'README.txt'), `Screenshots of the last end-to-end run of kite (${new Date().toISOString()}).\n`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
