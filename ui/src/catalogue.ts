// The fixed table of every tweak and action the user can switch or run, page by page.
// Ids are the contract with the back end; all texts here are the front end's own.

export type PageKey = 'performance' | 'rendering' | 'network' | 'input' | 'gpu' | 'memory' | 'audio' | 'privacy' | 'background' | 'extreme';

export interface Entry {
  readonly id: string;
  readonly kind: 'toggle' | 'action';
  readonly group: string;
  readonly title: string;
  readonly impact: string;
  readonly desc: string;
  readonly admin?: boolean;
  readonly reboot?: boolean;
  readonly fortnite?: boolean;
  readonly danger?: boolean;
}

export interface Page {
  readonly title: string;
  readonly blurb: string;
  readonly warning?: boolean;
  readonly tweaks: readonly Entry[];
}

/**
 * Each page's entries are a table, one row a line: id|traits|impact|title|description, under a
 * "# " line that names their group. Traits are letters: "X" an action run on demand rather than
 * a toggle, "A" needs administrator rights, "R" needs a restart, "F" edits the game's settings
 * file, "D" a security trade-off. The texts stand exactly as shown.
 */
type PageRows = Omit<Page, 'tweaks'> & { readonly rows: string };

type Flag = 'admin' | 'reboot' | 'fortnite' | 'danger';
const FLAGS: Readonly<Record<string, Flag>> = { A: 'admin', R: 'reboot', F: 'fortnite', D: 'danger' };

// A malformed row is a fault of this file: it stops the script, and with it every test.
function entry(group: string, line: string): Entry {
  const cells = line.split('|');
  const [id = '', traits = '', impact = '', title = '', desc = ''] = cells;
  if (cells.length !== 5 || group === '') throw new Error(`catalogue row out of shape: ${line}`);
  const flags: Partial<Record<Flag, true>> = {};
  for (const letter of traits.replace(/^X/, '')) {
    const flag = FLAGS[letter];
    if (!flag) throw new Error(`catalogue row with an unknown trait: ${line}`);
    flags[flag] = true;
  }
  return { id, kind: traits.startsWith('X') ? 'action' : 'toggle', group, title, impact, desc, ...flags };
}

function page({ rows, ...head }: PageRows): Page {
  let group = '';
  const tweaks: Entry[] = [];
  for (const line of rows.split('\n')) {
    if (line.startsWith('# ')) group = line.slice(2);
    else if (line !== '') tweaks.push(entry(group, line));
  }
  return { ...head, tweaks };
}

// Catalogue order, which is not the sidebar order.
export const PAGE_ORDER: readonly PageKey[] = ['performance', 'rendering', 'network', 'input', 'gpu', 'memory', 'audio', 'privacy', 'background', 'extreme'];

export const CATALOGUE: Readonly<Record<PageKey, Page>> = {
  performance: page({
    title: "Performance",
    blurb: "Core Windows power and CPU tweaks that squeeze every frame out of your hardware.",
    rows: `
# Power
high_perf_plan||High|High Performance power plan|Stops Windows lowering CPU clocks to save power. Biggest gain on laptops and budget CPUs.
cpu_min_100|A|Medium|Keep CPU at full speed|Sets the minimum processor state to 100% in your current power plan, so the CPU never has to ramp up mid-fight.
cpu_boost_aggressive|A|Medium|Aggressive CPU boost|Lets the CPU boost to its top clock as soon as there's load instead of easing into it.
usb_suspend_off|A|Low|Keep USB devices awake|Stops Windows putting USB ports to sleep, which can cause mouse or headset dropouts.
disk_sleep_off|A|Low|Never spin down drives|Stops hard drives sleeping, avoiding a freeze when the game loads something from them.
c_states_off|A|Medium|Disable CPU C-States|Prevents the CPU from entering low-power idle states. Reduces micro-stutters on some systems.
timer_resolution|A|Medium|Force 0.5ms timer resolution|Sets the Windows timer to the highest precision. Smoother frame pacing in all games.
# Gaming
game_mode||Medium|Windows Game Mode|Gives the game priority over background tasks and pauses Windows Update installs while you play.
disable_game_dvr||Medium|Turn off Xbox Game Bar recording|Disables background capture (Game DVR), which quietly uses GPU encoder time and can cause stutter.
gpu_priority_games|A|Medium|Higher GPU and CPU priority for games|Raises the Windows multimedia scheduler's priority for games (GPU Priority 8, scheduling High).
system_responsiveness|A|Low|Less CPU reserved for background|Windows normally holds back 20% of CPU for background multimedia tasks. This lowers it to 10%.
foreground_boost|A|Low|Boost the active window|Gives the window you're using longer, more frequent CPU time slices than background programs.
fso_off||Varies|Turn off fullscreen optimisations|Makes fullscreen games use true exclusive fullscreen. Lowers input delay on some PCs.
# Windows
disable_bg_apps|A|Low|Block background apps|Stops Store apps running when they aren't open. Frees a little RAM and CPU.
visual_effects|R|Low|Performance visual effects|Turns off Windows animations and shadows. Fully applies after you sign out.
transparency_off||Low|Turn off transparency|Removes the see-through effect on the taskbar and Start menu, which costs GPU time on weak graphics.
notifications_off||QoL|Mute pop-up notifications|Stops toast notifications popping up over your game.
startup_delay_off||QoL|Faster startup apps|Removes the delay Windows adds before launching startup programs after you sign in.
menu_delay_off||QoL|Instant menus|Menus open immediately instead of after a short delay.
fast_startup_off|A|Fix|Turn off Fast Startup|Makes Shut down do a real shutdown, so drivers and memory start fresh.
auto_maintenance_off|A|Low|Turn off automatic maintenance|Stops Windows running disk and update maintenance on its own schedule.
# Memory
split_threshold|A|Low|Optimise memory split threshold|Adjusts the kernel memory split for better large-page allocation in games.
disable_paging_exec|A|Medium|Disable paging of kernel code|Keeps the kernel in RAM instead of allowing it to page to disk. Smoother I/O.
# Clean up
clean_temp|X|Storage|Clear temp files|Deletes files in your Windows temp folder that aren't in use.
clear_prefetch|XA|Storage|Clear Prefetch|Empties Windows' launch-cache folder.
clear_update_cache|XA|Storage|Clear Windows Update downloads|Deletes already-installed update files. Often frees several GB.
clear_event_logs|XA|Storage|Clear Windows event logs|Removes old system, application and security event logs.
`,
  }),
  rendering: page({
    title: "Rendering",
    blurb: "Fortnite graphics settings and GPU tweaks. Close Fortnite first.",
    rows: `
# Fortnite
fn_performance_mode|F|High|Performance rendering mode|Switches Fortnite to Performance mode (the lightweight renderer).
fn_competitive|F|High|Competitive graphics preset|Low shadows, effects, post-processing and foliage, with view distance high.
fn_no_motion_blur|F|Medium|Motion blur and grass off|Clearer image when you flick and fewer things drawn on the ground.
fn_low_textures|F|Varies|Low textures|Only worth it on graphics cards with 4 GB of memory or less.
fn_uncap_fps|F|Medium|Uncap frame rate|Removes Fortnite's FPS limit.
fn_vsync_off|F|Medium|V-Sync off|V-Sync adds noticeable input delay. Turn it off.
fn_fullscreen|F|Medium|Exclusive fullscreen|Runs Fortnite in true fullscreen instead of windowed fullscreen.
fn_show_fps|F|Info|Show FPS counter in game|Turns on Fortnite's built-in FPS display.
fn_disable_replays|F|Medium|Disable replays|Stops Fortnite recording replays, which uses CPU and disk during matches.
fn_disable_cosmetics_streaming|F|Low|Disable cosmetic streaming|Loads all cosmetics at match start instead of streaming them in, reducing mid-game hitches.
# Graphics
hags|AR|Medium|Hardware-accelerated GPU scheduling|Lets the GPU manage its own memory. Can lower latency on RTX 20-series / RX 5000+.
mpo_off|AR|Fix|Turn off multiplane overlay (MPO)|Fixes flickering and stutter some NVIDIA and AMD cards get with multiple monitors.
gpu_preemption_off|AR|Medium|Disable GPU preemption|Stops Windows from interrupting GPU work mid-frame. Helps frame consistency.
tdr_delay_increase|A|Fix|Increase GPU timeout|Gives the GPU more time before Windows resets it. Fixes driver timeout crashes in heavy scenes.
# Clean up
clear_shader_cache|X|Fix|Clear shader cache|Deletes DirectX, NVIDIA and AMD shader caches. Fixes stutter after driver updates.
clean_fn_logs|X|Storage|Clear Fortnite logs and crash dumps|Removes old log files and crash reports.
clear_dxcache|X|Fix|Clear DirectX cache|Removes the D3DSCache folder. Forces recompilation of shader pipelines.
`,
  }),
  network: page({
    title: "Network",
    blurb: "Network stack tuning — the tweaks that actually make a difference for online games.",
    rows: `
# Connection
cloudflare_dns|A|Low|Use Cloudflare DNS (1.1.1.1)|Faster, more reliable lookups for matchmaking and the launcher.
google_dns|A|Low|Use Google DNS (8.8.8.8)|Alternative fast DNS. Use this or Cloudflare, not both.
network_throttling_off|A|Low|Turn off network throttling|Stops Windows limiting network packets while audio or video is playing.
delivery_optimization_off|A|Medium|Stop sharing updates with other PCs|Windows uploads update files to strangers by default. This stops it.
# TCP
nagle_off|A|Medium|Disable Nagle's algorithm|Sends packets immediately instead of buffering them. Lowers latency in games.
tcp_ack_freq|A|Low|Faster TCP acknowledgements|Acknowledges packets after every one instead of every two. Small latency improvement.
rss_enable|A|Low|Enable Receive Side Scaling|Distributes network processing across CPU cores. Helps on multi-core systems.
tcp_timestamps_off|A|Low|Disable TCP timestamps|Removes timestamp headers from TCP packets. Slightly reduces overhead.
ecn_enable|A|Low|Enable ECN (Explicit Congestion Notification)|Lets routers signal congestion instead of dropping packets. Can smooth connections.
# Wireless
wifi_power_off|A|Medium|Wi-Fi adapter full power|Stops the Wi-Fi adapter entering power save mode, which causes ping spikes.
wifi_roaming_off|A|Low|Disable Wi-Fi roaming aggressiveness|Stops the adapter searching for better access points mid-game.
# Fixes
flush_dns|X|Fix|Flush DNS cache|Clears saved lookups. Try this if the launcher or lobby can't connect.
reset_network|XA|Fix|Reset network stack|Resets Winsock and TCP/IP to defaults. Needs a restart.
release_renew_ip|XA|Fix|Release and renew IP address|Gets a fresh IP from your router. Fixes connection issues after network changes.
`,
  }),
  input: page({
    title: "Input",
    blurb: "Mouse, keyboard and controller settings for the most responsive feel.",
    rows: `
# Mouse
mouse_accel_off||Aim|Turn off mouse acceleration|Makes cursor movement 1:1 with your hand. Better muscle memory.
mouse_queue|AR|Varies|Smaller mouse input buffer|Shrinks the mouse driver's queue from 100 to 20.
mouse_fix_4_11||Aim|Set mouse sensitivity 6/11|Sets the Windows pointer speed to the default 6/11 for no scaling.
mouse_high_precision|A|Low|High-precision mouse events|Enables high-resolution mouse data in Windows.
# Keyboard
keyboard_fast_repeat||QoL|Fastest key repeat|Shortest delay and fastest repeat rate when you hold a key.
keyboard_queue|AR|Varies|Smaller keyboard input buffer|Shrinks the keyboard driver's queue from 100 to 20.
sticky_keys_off||QoL|Turn off Sticky Keys pop-up|Stops the Sticky/Filter/Toggle Keys prompt appearing when you spam Shift.
filter_keys_off||QoL|Turn off Filter Keys|Prevents Windows from ignoring rapid or held keystrokes.
toggle_keys_off||QoL|Turn off Toggle Keys sound|Removes the beep when you press Caps Lock, Num Lock or Scroll Lock.
# Controller
controller_vibration_off||QoL|Disable controller vibration|Turns off controller rumble for distraction-free gameplay.
# Advanced
raw_input_force|A|Medium|Force raw input in games|Bypasses Windows mouse processing entirely for the most direct input path.
`,
  }),
  gpu: page({
    title: "GPU",
    blurb: "Graphics driver and GPU-specific optimisations for NVIDIA and AMD cards.",
    rows: `
# NVIDIA
nvidia_threaded_opt||Medium|Enable threaded optimisation|Uses extra CPU threads for driver work. Improves FPS in CPU-bottlenecked scenes.
nvidia_power_max||High|Maximum GPU performance mode|Prevents the GPU from downclocking. Uses more power but gives consistent FPS.
nvidia_low_latency||Medium|Ultra-low latency mode|Submits frames just in time, reducing input lag by up to a frame.
nvidia_shader_cache_unlimited||Low|Unlimited shader cache|Stores all compiled shaders so the GPU never recompiles mid-game.
nvidia_aniso_off||Low|Force anisotropic filtering off|Slightly improves FPS on weak GPUs at the cost of texture quality at angles.
nvidia_vsync_off_global||Medium|Force V-Sync off globally|Overrides V-Sync in all games at driver level.
nvidia_texture_quality_perf||Low|Texture quality — Performance|Reduces texture filtering quality for extra FPS.
# AMD
amd_anti_lag||Medium|Enable AMD Anti-Lag|Reduces input-to-display latency on RDNA and newer AMD GPUs.
amd_chill_off||Low|Disable AMD Chill|Stops the driver from lowering FPS when you stop moving.
amd_boost_on||Medium|Enable AMD Boost|Lowers rendering resolution during fast motion for higher FPS.
amd_surface_format_off||Low|Disable surface format optimisation|Fixes visual artifacts in some games caused by AMD's format optimisation.
amd_tessellation_off||Low|Override tessellation to off|Disables tessellation for extra FPS on older AMD cards.
`,
  }),
  memory: page({
    title: "Memory",
    blurb: "RAM, virtual memory and cache optimisations for smoother gameplay.",
    rows: `
# RAM
disable_memory_compression|A|Medium|Disable memory compression|Stops Windows compressing RAM contents. Uses more RAM but less CPU.
large_system_cache|A|Medium|Enable large system cache|Devotes more RAM to caching files, reducing disk reads.
ndus_off|A|Low|Disable NDU (Network Data Usage)|Fixes a known memory leak in the NDU driver on some systems.
# Virtual Memory
disable_swap_file|AR|Varies|Disable SwapFile.sys|Removes the UWP swap file. Only do this with 16+ GB RAM.
custom_pagefile|AR|Medium|Set pagefile to SSD|Configures pagefile size and location for best performance.
io_page_lock_limit|A|Low|Increase I/O page lock limit|Allows more RAM for I/O operations, benefiting fast NVMe drives.
# Caching
prefetcher_off|A|Varies|Disable Prefetcher for games|Stops Windows preloading app data. Helps on SSDs, hurts on HDDs.
superfetch_off|A|Varies|Disable Superfetch (SysMain)|Stops Windows preloading apps into memory. Helps on 8 GB systems.
# File System
last_access_off|A|Low|Disable last access timestamps|Stops NTFS updating the last-accessed timestamp on every file read.
ntfs_memory_usage|A|Low|Increase NTFS memory usage|Allows NTFS to use more paged pool memory for file operations.
# Clean up
flush_standby_list|XA|Fix|Flush standby memory list|Clears cached memory that Windows isn't actively using. Frees RAM instantly.
empty_working_sets|XA|Fix|Empty working sets|Forces all apps to release unused memory pages.
`,
  }),
  audio: page({
    title: "Audio",
    blurb: "Sound system tweaks to reduce audio latency and CPU overhead.",
    rows: `
# Output
exclusive_audio||Low|Enable exclusive audio mode|Lets games bypass the Windows audio mixer for lower latency sound.
audio_priority_high|A|Low|High-priority audio threads|Gives audio processing threads higher CPU priority to prevent crackles.
spatial_audio_off||Low|Disable Windows spatial audio|Turns off Windows Sonic spatial processing. Use your headset's own surround.
audio_enhancements_off||Low|Disable audio enhancements|Removes equaliser, loudness normalisation and other DSP effects that add latency.
communications_no_duck||QoL|Stop apps ducking your volume|Prevents Windows from lowering game audio when Discord or a call is active.
# Quality
sample_rate_48k||Low|Set sample rate to 48 kHz / 16-bit|Matches the format most games use internally, avoiding unnecessary resampling.
# Services
disable_audio_graph_isolation|A|Low|Disable AudioSrv isolation|Runs the audio engine in process instead of isolated. Tiny latency saving.
`,
  }),
  privacy: page({
    title: "Privacy",
    blurb: "Stop Windows from sending your data to Microsoft and third parties.",
    rows: `
# Telemetry
disable_telemetry|A|Low|Turn off telemetry|Stops the Connected User Experiences service that collects and uploads usage data.
disable_error_reporting|A|Low|Turn off error reporting|Stops Windows collecting and uploading crash reports.
# Tracking
disable_ad_id||Privacy|Turn off advertising ID|Stops apps using an ID to show you personalised ads.
disable_activity_history|A|Privacy|Turn off activity history|Stops Windows recording which apps and files you open.
disable_tips_ads||Privacy|Turn off tips and suggested apps|Stops Start menu ads, tips and apps Windows installs on its own.
# Permissions
disable_location||Privacy|Disable location access|Stops Windows and apps from accessing your location.
disable_camera_access||Privacy|Block camera access for apps|Prevents UWP apps from using your camera without asking.
disable_microphone_access||Privacy|Block microphone for apps|Prevents UWP apps from using your mic. Game chat still works.
# Telemetry
disable_diagnostic_data|A|Privacy|Minimal diagnostic data|Sets Windows to send only required diagnostic data, not optional.
disable_feedback_requests||Privacy|Disable feedback requests|Stops Windows asking you for feedback.
disable_typed_insights||Privacy|Disable inking and typing insights|Stops Windows learning from what you type.
disable_tailored_experiences||Privacy|Disable tailored experiences|Stops Microsoft using diagnostic data to personalise tips.
`,
  }),
  background: page({
    title: "Background",
    blurb: "Disable Windows services and features that waste resources in the background.",
    rows: `
# Services
disable_sysmain|A|Varies|Turn off SysMain (Superfetch)|Stops Windows preloading apps into memory. Helps on PCs with HDD or 8 GB RAM.
disable_search_index|A|Low|Turn off search indexing|Stops Windows constantly scanning your files.
disable_print_spooler|A|Low|Turn off printing service|Only if you never print.
disable_maps_broker|A|Low|Turn off offline maps service|Stops the service that downloads map updates.
disable_fax_retail|A|Low|Turn off Fax and Retail Demo|Two services almost nobody uses.
disable_remote_registry|A|Low|Turn off Remote Registry|Closes a remote management service you don't need at home.
disable_diagnostic_policy|A|Low|Turn off Diagnostic Policy Service|Stops automatic problem detection and troubleshooting.
disable_wmi_perf_adapter|A|Low|Turn off WMI Performance Adapter|Stops a service that provides performance data to monitoring tools.
# Windows extras
disable_cortana|A|Low|Turn off Cortana|Stops Cortana running in the background.
disable_web_search||QoL|No web results in Start search|Start menu search only searches your PC.
disable_widgets|A|Low|Turn off Widgets|Removes the news and weather widgets board.
disable_copilot|A|Low|Turn off Copilot|Turns off Windows Copilot.
edge_background_off|A|Low|Stop Edge running in the background|Edge keeps itself loaded after you close it. This frees that RAM.
onedrive_startup_off||Low|Don't start OneDrive with Windows|Removes OneDrive from startup.
teams_startup_off||Low|Don't start Teams with Windows|Stops Microsoft Teams from auto-starting.
skype_startup_off||Low|Don't start Skype with Windows|Removes Skype from the startup apps list.
`,
  }),
  extreme: page({
    title: "Extreme",
    blurb: "Advanced changes for experienced users. Each needs admin, and some need a restart.",
    warning: true,
    rows: `
# Power
ultimate_plan|A|High|Ultimate Performance power plan|Keeps the CPU at full speed with no idle states. More heat and power use.
core_parking_off|A|Medium|Turn off CPU core parking|Keeps every CPU core awake instead of letting Windows park idle ones.
pcie_aspm_off|A|Low|Turn off PCIe power saving|Keeps the link to your graphics card at full power.
power_throttling_off|A|Medium|Turn off power throttling|Stops Windows slowing down processes it thinks are in the background.
# Fortnite
fortnite_high_priority|A|Medium|Always run Fortnite at high priority|Tells Windows to start Fortnite with high CPU priority every time.
# Security trade-off
memory_integrity_off|ARD|High|Turn off Memory Integrity (VBS)|Microsoft says this can cost games up to 10% FPS. It's a security feature: only turn it off if you understand the risk.
spectre_meltdown_off|ARD|High|Disable Spectre/Meltdown mitigations|Removes CPU vulnerability patches. Can gain 5-15% FPS on older CPUs. Major security risk.
# Scheduler
full_tick_off|AR|Medium|Disable dynamic tick (force full tick)|Forces the Windows timer to tick every ms. Smooths frame times.
bcdedit_tso_off|AR|Low|Disable TSO in boot config|Turns off timer coalescing at the boot level for lower-latency scheduling.
# Memory
svc_host_split_max|A|Low|Max service host splitting threshold|Groups Windows services into fewer processes, saving RAM on 8 GB systems.
# Interrupt
msi_mode_gpu|AR|Medium|Enable MSI mode for GPU|Switches GPU interrupts from line-based to message-signaled. Lowers DPC latency.
interrupt_affinity_gpu|AR|Low|Set GPU interrupt affinity|Pins GPU interrupts to a single core to reduce context switching.
# Fixes
rebuild_icon_cache|X|Fix|Rebuild icon cache|Deletes and rebuilds the Windows icon cache. Fixes broken or blank icons.
rebuild_font_cache|XA|Fix|Rebuild font cache|Clears and rebuilds the font cache. Fixes corrupted text in apps.
`,
  }),
};

export const ALL_ENTRIES: readonly Entry[] = PAGE_ORDER.flatMap((key) => CATALOGUE[key].tweaks);

export const TOGGLES: readonly Entry[] = ALL_ENTRIES.filter((e) => e.kind === 'toggle');

const BY_ID: ReadonlyMap<string, Entry> = new Map(ALL_ENTRIES.map((e) => [e.id, e]));

export function findEntry(id: string): Entry | undefined {
  return BY_ID.get(id);
}
