import type { PingStats, SystemInfo } from './client';

export interface SystemLines {
  readonly gpu: readonly [string, string, string];
  readonly cpu: readonly [string, string, string];
  readonly ram: readonly [string, string, string];
}

export function systemLines(s: SystemInfo): SystemLines {
  const vram = s.gpu_vram_gb === null || s.gpu_vram_gb === 0 ? '—' : `${s.gpu_vram_gb} GB`;
  return {
    gpu: [s.gpu_name || 'Unknown GPU', `VRAM: ${vram}`, s.os || 'Windows'],
    cpu: [s.cpu_name, `Cores: ${s.cores} · Threads: ${s.threads}`, `${s.cpu_ghz.toFixed(1)} GHz base`],
    ram: [
      'System memory',
      `Used: ${s.ram_used_gb.toFixed(1)} GB of ${s.ram_total_gb.toFixed(0)} GB`,
      `${(s.ram_total_gb - s.ram_used_gb).toFixed(1)} GB free`,
    ],
  };
}

export function pingLines(p: PingStats): { readonly avg: string; readonly range: string } {
  return {
    avg: `${Math.round(p.avg_ms)} ms`,
    range: `${Math.round(p.min_ms)}–${Math.round(p.max_ms)} ms · ${p.loss_pct}% loss`,
  };
}
