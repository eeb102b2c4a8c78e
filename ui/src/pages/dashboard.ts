import type { App } from '../app';
import { batchControl, startBatch } from '../batches';
import { ALL_ENTRIES } from '../catalogue';
import { drawUndone } from '../changes';
import { systemLines } from '../format';
import { html, render } from '../html';
import { icon, type IconName } from '../icons';
import { appliedToggleCount, BOOST_IDS, optimisationPercent } from '../lists';
import { boost } from '../ops';
import type { UiState } from '../state';
import { onClick, pageHead, sectionTitle } from '../view';

function sysCard(iconName: IconName, lines: readonly [string, string, string], loading: boolean) {
  return html`<div class="card sys-card${loading ? ' loading' : ''}">
    <div class="sys-icon">${icon(iconName, 26)}</div>
    <div class="sys-text">
      <h3 class="sys-title">${lines[0]}</h3>
      <p class="sys-line">${lines[1]}</p>
      <p class="sys-status"><span class="dot"></span>${lines[2]}</p>
    </div>
  </div>`;
}

function systemCards(state: UiState) {
  const sys = state.sys;
  if (sys === undefined) {
    return html`<div class="sys-cards" aria-busy="true">
      ${sysCard('gpu', ['Detecting GPU…', 'VRAM: —', 'Scanning'], true)}
      ${sysCard('cpu', ['Detecting CPU…', 'Cores: —', '— GHz'], true)}
      ${sysCard('ram', ['System memory', 'Used: —', '— free'], true)}
    </div>`;
  }
  if ('error' in sys) return html`<p class="muted sys-error">Couldn't read system info: ${sys.error}</p>`;
  const lines = systemLines(sys);
  return html`<div class="sys-cards">
    ${sysCard('gpu', lines.gpu, false)}${sysCard('cpu', lines.cpu, false)}${sysCard('ram', lines.ram, false)}
  </div>`;
}

function stat(iconName: IconName, label: string, value: string, extra = html``, wide = false) {
  return html`<div class="card stat${wide ? ' stat-wide' : ''}">
    <div class="stat-head">${icon(iconName, 20)}<span>${label}</span></div>
    <div class="stat-num">${value}</div>${extra}
  </div>`;
}

export function drawDashboard(app: App, content: HTMLElement): void {
  const { state } = app;
  const pct = optimisationPercent(state.applied);
  render(
    content,
    html`${pageHead('Dashboard', 'home', state.elevated)}
    <div class="page-body">
      ${sectionTitle('System overview')}
      ${systemCards(state)}
      ${sectionTitle('Quick stats')}
      <div class="stats">
        ${stat('sparkle', 'Active tweaks', String(appliedToggleCount(state.applied)))}
        ${stat('list', 'Total tweaks', String(ALL_ENTRIES.length))}
        ${stat(
          'bolt',
          'Optimisation',
          `${pct}%`,
          html`<div class="meter" role="meter" aria-label="Optimisation" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${pct}"><span style="width: ${pct}%"></span></div>`,
          true,
        )}
      </div>
      <div id="undone"></div>
      <div class="card boost">
        <div class="boost-text">
          <h2 class="boost-title">One-click boost</h2>
          <p class="muted">Applies the ${BOOST_IDS.length} tweaks that help most PCs: power plan, Game Mode, recording off, mouse acceleration off and the competitive Fortnite preset. Everything can be undone.</p>
        </div>
        <button type="button" class="btn btn-accent btn-lg" id="boost" ${batchControl(state, 'boost')}>${icon('play', 18)}Boost now</button>
      </div>
    </div>`,
  );

  if (state.checked) drawUndone(app, content);
  onClick(content, '#boost', () => {
    void startBatch(state, 'boost', () => boost(app.ctx)).then((changed) => {
      if (changed) app.redraw('dashboard');
    });
  });
}
