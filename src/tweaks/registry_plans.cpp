#include "tweaks/registry_plans.h"

#include <array>
#include <cstddef>
#include <utility>

namespace kite {
namespace {

constexpr Hive HKLM = Hive::local_machine;
constexpr Hive HKCU = Hive::current_user;

struct PlanRow {
  std::string_view id;
  Hive hive;
  std::string_view path;
  std::string_view name;
  RegData value;
};

// One row per registry write; the rows of one id stand together, in write order.
constexpr PlanRow plan_rows[] = {
  // catalogue page performance
  {"c_states_off",                  HKLM, R"(SYSTEM\CurrentControlSet\Control\Power)", "CsEnabled", Dword{0}},
  {"timer_resolution",              HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\kernel)", "GlobalTimerResolutionRequests", Dword{1}},
  {"game_mode",                     HKCU, R"(Software\Microsoft\GameBar)", "AutoGameModeEnabled", Dword{1}},
  {"game_mode",                     HKCU, R"(Software\Microsoft\GameBar)", "AllowAutoGameMode", Dword{1}},
  {"disable_game_dvr",              HKCU, R"(System\GameConfigStore)", "GameDVR_Enabled", Dword{0}},
  {"disable_game_dvr",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\GameDVR)", "AppCaptureEnabled", Dword{0}},
  {"gpu_priority_games",            HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)", "GPU Priority", Dword{8}},
  {"gpu_priority_games",            HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)", "Priority", Dword{6}},
  {"gpu_priority_games",            HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)", "Scheduling Category", Sz{"High"}},
  {"gpu_priority_games",            HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Games)", "SFIO Priority", Sz{"High"}},
  {"system_responsiveness",         HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)", "SystemResponsiveness", Dword{10}},
  {"foreground_boost",              HKLM, R"(SYSTEM\CurrentControlSet\Control\PriorityControl)", "Win32PrioritySeparation", Dword{38}},
  {"fso_off",                       HKCU, R"(System\GameConfigStore)", "GameDVR_FSEBehaviorMode", Dword{2}},
  {"fso_off",                       HKCU, R"(System\GameConfigStore)", "GameDVR_FSEBehavior", Dword{2}},
  {"fso_off",                       HKCU, R"(System\GameConfigStore)", "GameDVR_HonorUserFSEBehaviorMode", Dword{1}},
  {"fso_off",                       HKCU, R"(System\GameConfigStore)", "GameDVR_DXGIHonorFSEWindowsCompatible", Dword{1}},
  {"disable_bg_apps",               HKCU, R"(Software\Microsoft\Windows\CurrentVersion\BackgroundAccessApplications)", "GlobalUserDisabled", Dword{1}},
  {"disable_bg_apps",               HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Search)", "BackgroundAppGlobalToggle", Dword{0}},
  {"disable_bg_apps",               HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\AppPrivacy)", "LetAppsRunInBackground", Dword{2}},
  {"visual_effects",                HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Explorer\VisualEffects)", "VisualFXSetting", Dword{2}},
  {"visual_effects",                HKCU, R"(Control Panel\Desktop\WindowMetrics)", "MinAnimate", Sz{"0"}},
  {"visual_effects",                HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced)", "TaskbarAnimations", Dword{0}},
  {"visual_effects",                HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced)", "ListviewShadow", Dword{0}},
  {"visual_effects",                HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced)", "ListviewAlphaSelect", Dword{0}},
  {"transparency_off",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)", "EnableTransparency", Dword{0}},
  {"notifications_off",             HKCU, R"(Software\Microsoft\Windows\CurrentVersion\PushNotifications)", "ToastEnabled", Dword{0}},
  {"startup_delay_off",             HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Explorer\Serialize)", "StartupDelayInMSec", Dword{0}},
  {"menu_delay_off",                HKCU, R"(Control Panel\Desktop)", "MenuShowDelay", Sz{"0"}},
  {"fast_startup_off",              HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Power)", "HiberbootEnabled", Dword{0}},
  {"auto_maintenance_off",          HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Schedule\Maintenance)", "MaintenanceDisabled", Dword{1}},
  {"split_threshold",               HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "PoolUsageMaximum", Dword{60}},
  {"disable_paging_exec",           HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "DisablePagingExecutive", Dword{1}},

  // catalogue page rendering
  {"hags",                          HKLM, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "HwSchMode", Dword{2}},
  {"mpo_off",                       HKLM, R"(SOFTWARE\Microsoft\Windows\Dwm)", "OverlayTestMode", Dword{5}},
  {"gpu_preemption_off",            HKLM, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers\Scheduler)", "EnablePreemption", Dword{0}},
  {"tdr_delay_increase",            HKLM, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "TdrDelay", Dword{60}},

  // catalogue page network
  {"network_throttling_off",        HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile)", "NetworkThrottlingIndex", Dword{0xFFFFFFFF}},
  {"delivery_optimization_off",     HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\DeliveryOptimization)", "DODownloadMode", Dword{0}},
  {"rss_enable",                    HKLM, R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters)", "EnableRSS", Dword{1}},
  {"tcp_timestamps_off",            HKLM, R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters)", "Tcp1323Opts", Dword{1}},
  {"ecn_enable",                    HKLM, R"(SYSTEM\CurrentControlSet\Services\Tcpip\Parameters)", "EnableECN", Dword{1}},

  // catalogue page input
  {"mouse_accel_off",               HKCU, R"(Control Panel\Mouse)", "MouseSpeed", Sz{"0"}},
  {"mouse_accel_off",               HKCU, R"(Control Panel\Mouse)", "MouseThreshold1", Sz{"0"}},
  {"mouse_accel_off",               HKCU, R"(Control Panel\Mouse)", "MouseThreshold2", Sz{"0"}},
  {"mouse_queue",                   HKLM, R"(SYSTEM\CurrentControlSet\Services\mouclass\Parameters)", "MouseDataQueueSize", Dword{20}},
  {"mouse_fix_4_11",                HKCU, R"(Control Panel\Mouse)", "MouseSensitivity", Sz{"10"}},
  {"mouse_high_precision",          HKLM, R"(SYSTEM\CurrentControlSet\Services\mouclass\Parameters)", "ThreadPriority", Dword{31}},
  {"keyboard_fast_repeat",          HKCU, R"(Control Panel\Keyboard)", "KeyboardDelay", Sz{"0"}},
  {"keyboard_fast_repeat",          HKCU, R"(Control Panel\Keyboard)", "KeyboardSpeed", Sz{"31"}},
  {"keyboard_queue",                HKLM, R"(SYSTEM\CurrentControlSet\Services\kbdclass\Parameters)", "KeyboardDataQueueSize", Dword{20}},
  {"sticky_keys_off",               HKCU, R"(Control Panel\Accessibility\StickyKeys)", "Flags", Sz{"506"}},
  {"filter_keys_off",               HKCU, R"(Control Panel\Accessibility\Keyboard Response)", "Flags", Sz{"122"}},
  {"filter_keys_off",               HKCU, R"(Control Panel\Accessibility\Keyboard Response)", "DelayBeforeAcceptance", Sz{"0"}},
  {"filter_keys_off",               HKCU, R"(Control Panel\Accessibility\Keyboard Response)", "AutoRepeatDelay", Sz{"0"}},
  {"toggle_keys_off",               HKCU, R"(Control Panel\Accessibility\ToggleKeys)", "Flags", Sz{"58"}},
  {"controller_vibration_off",      HKCU, R"(System\GameConfigStore)", "GameDVR_GamepadVibration", Dword{0}},
  {"raw_input_force",               HKLM, R"(SYSTEM\CurrentControlSet\Services\mouclass\Parameters)", "ThreadPriority", Dword{31}},
  {"raw_input_force",               HKLM, R"(SYSTEM\CurrentControlSet\Services\kbdclass\Parameters)", "ThreadPriority", Dword{31}},

  // catalogue page gpu
  {"nvidia_threaded_opt",           HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "RMThreadedOptimization", Dword{1}},
  {"nvidia_power_max",              HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "PowerMizerEnable", Dword{1}},
  {"nvidia_power_max",              HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "PowerMizerLevel", Dword{1}},
  {"nvidia_power_max",              HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "PerfLevelSrc", Dword{8738}},
  {"nvidia_low_latency",            HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "RMLowLatency", Dword{1}},
  {"nvidia_shader_cache_unlimited", HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "ShaderCacheSize", Dword{0xFFFFFFFF}},
  {"nvidia_aniso_off",              HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "AnisotropicMode", Dword{0}},
  {"nvidia_vsync_off_global",       HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "VSyncMode", Dword{0}},
  {"nvidia_texture_quality_perf",   HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)", "TextureFilterQuality", Dword{0}},
  {"amd_anti_lag",                  HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000\UMD)", "AntiLag", Dword{1}},
  {"amd_chill_off",                 HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000\UMD)", "EnableChill", Dword{0}},
  {"amd_boost_on",                  HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000\UMD)", "BoostEnabled", Dword{1}},
  {"amd_surface_format_off",        HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000\UMD)", "FormatOptimization", Dword{0}},
  {"amd_tessellation_off",          HKLM, R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000\UMD)", "TessellationLevel", Dword{0}},

  // catalogue page memory
  {"large_system_cache",            HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "LargeSystemCache", Dword{1}},
  {"ndus_off",                      HKLM, R"(SYSTEM\CurrentControlSet\Services\Ndu)", "Start", Dword{4}},
  {"disable_swap_file",             HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "SwapfileControl", Dword{0}},
  {"io_page_lock_limit",            HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "IoPageLockLimit", Dword{0xF0000}},
  {"prefetcher_off",                HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management\PrefetchParameters)", "EnablePrefetcher", Dword{0}},
  {"prefetcher_off",                HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management\PrefetchParameters)", "EnableSuperfetch", Dword{0}},
  {"superfetch_off",                HKLM, R"(SYSTEM\CurrentControlSet\Services\SysMain)", "Start", Dword{4}},
  {"last_access_off",               HKLM, R"(SYSTEM\CurrentControlSet\Control\FileSystem)", "NtfsDisableLastAccessUpdate", Dword{0x80000003}},
  {"ntfs_memory_usage",             HKLM, R"(SYSTEM\CurrentControlSet\Control\FileSystem)", "NtfsMemoryUsage", Dword{2}},

  // catalogue page audio
  {"exclusive_audio",               HKCU, R"(Software\Microsoft\Multimedia\Audio)", "ExclusiveModeOverride", Dword{1}},
  {"audio_priority_high",           HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Audio)", "Priority", Dword{6}},
  {"audio_priority_high",           HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Multimedia\SystemProfile\Tasks\Audio)", "Scheduling Category", Sz{"High"}},
  {"spatial_audio_off",             HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Audio)", "SpatialAudioEnabled", Dword{0}},
  {"audio_enhancements_off",        HKCU, R"(Software\Microsoft\Multimedia\Audio\DeviceFx)", "DisableAllEnhancements", Dword{1}},
  {"communications_no_duck",        HKCU, R"(Software\Microsoft\Multimedia\Audio)", "CommunicationDucking", Dword{3}},
  {"sample_rate_48k",               HKCU, R"(Software\Microsoft\Multimedia\Audio)", "DefaultSampleRate", Dword{48000}},
  {"sample_rate_48k",               HKCU, R"(Software\Microsoft\Multimedia\Audio)", "DefaultBitsPerSample", Dword{16}},
  {"disable_audio_graph_isolation", HKLM, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Audio)", "DisableProtectedAudioDG", Dword{1}},

  // catalogue page privacy
  {"disable_telemetry",             HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\DataCollection)", "AllowTelemetry", Dword{0}},
  {"disable_telemetry",             HKLM, R"(SYSTEM\CurrentControlSet\Services\DiagTrack)", "Start", Dword{4}},
  {"disable_telemetry",             HKLM, R"(SYSTEM\CurrentControlSet\Services\dmwappushservice)", "Start", Dword{4}},
  {"disable_error_reporting",       HKLM, R"(SOFTWARE\Microsoft\Windows\Windows Error Reporting)", "Disabled", Dword{1}},
  {"disable_error_reporting",       HKLM, R"(SYSTEM\CurrentControlSet\Services\WerSvc)", "Start", Dword{4}},
  {"disable_ad_id",                 HKCU, R"(Software\Microsoft\Windows\CurrentVersion\AdvertisingInfo)", "Enabled", Dword{0}},
  {"disable_activity_history",      HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\System)", "PublishUserActivities", Dword{0}},
  {"disable_activity_history",      HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\System)", "EnableActivityFeed", Dword{0}},
  {"disable_tips_ads",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\ContentDeliveryManager)", "SubscribedContent-338389Enabled", Dword{0}},
  {"disable_tips_ads",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\ContentDeliveryManager)", "SubscribedContent-338388Enabled", Dword{0}},
  {"disable_tips_ads",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\ContentDeliveryManager)", "SubscribedContent-353694Enabled", Dword{0}},
  {"disable_tips_ads",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\ContentDeliveryManager)", "SystemPaneSuggestionsEnabled", Dword{0}},
  {"disable_tips_ads",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\ContentDeliveryManager)", "SilentInstalledAppsEnabled", Dword{0}},
  {"disable_tips_ads",              HKCU, R"(Software\Microsoft\Windows\CurrentVersion\ContentDeliveryManager)", "SoftLandingEnabled", Dword{0}},
  {"disable_location",              HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\LocationAndSensors)", "DisableLocation", Dword{1}},
  {"disable_camera_access",         HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\AppPrivacy)", "LetAppsAccessCamera", Dword{2}},
  {"disable_microphone_access",     HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\AppPrivacy)", "LetAppsAccessMicrophone", Dword{2}},
  {"disable_diagnostic_data",       HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\DataCollection)", "AllowTelemetry", Dword{1}},
  {"disable_diagnostic_data",       HKLM, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Diagnostics\DiagTrack)", "ShowedToastAtLevel", Dword{1}},
  {"disable_feedback_requests",     HKCU, R"(Software\Microsoft\Siuf\Rules)", "NumberOfSIUFInPeriod", Dword{0}},
  {"disable_typed_insights",        HKCU, R"(Software\Microsoft\Input\TIPC)", "Enabled", Dword{0}},
  {"disable_typed_insights",        HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Input)", "InkingAndTypingPersonalization", Dword{0}},
  {"disable_tailored_experiences",  HKCU, R"(Software\Policies\Microsoft\Windows\CloudContent)", "DisableTailoredExperiencesWithDiagnosticData", Dword{1}},

  // catalogue page background
  {"disable_sysmain",               HKLM, R"(SYSTEM\CurrentControlSet\Services\SysMain)", "Start", Dword{4}},
  {"disable_search_index",          HKLM, R"(SYSTEM\CurrentControlSet\Services\WSearch)", "Start", Dword{4}},
  {"disable_print_spooler",         HKLM, R"(SYSTEM\CurrentControlSet\Services\Spooler)", "Start", Dword{4}},
  {"disable_maps_broker",           HKLM, R"(SYSTEM\CurrentControlSet\Services\MapsBroker)", "Start", Dword{4}},
  {"disable_fax_retail",            HKLM, R"(SYSTEM\CurrentControlSet\Services\Fax)", "Start", Dword{4}},
  {"disable_fax_retail",            HKLM, R"(SYSTEM\CurrentControlSet\Services\RetailDemo)", "Start", Dword{4}},
  {"disable_remote_registry",       HKLM, R"(SYSTEM\CurrentControlSet\Services\RemoteRegistry)", "Start", Dword{4}},
  {"disable_diagnostic_policy",     HKLM, R"(SYSTEM\CurrentControlSet\Services\DPS)", "Start", Dword{4}},
  {"disable_wmi_perf_adapter",      HKLM, R"(SYSTEM\CurrentControlSet\Services\wmiApSrv)", "Start", Dword{4}},
  {"disable_cortana",               HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\Windows Search)", "AllowCortana", Dword{0}},
  {"disable_web_search",            HKCU, R"(Software\Policies\Microsoft\Windows\Explorer)", "DisableSearchBoxSuggestions", Dword{1}},
  {"disable_web_search",            HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Search)", "BingSearchEnabled", Dword{0}},
  {"disable_widgets",               HKLM, R"(SOFTWARE\Policies\Microsoft\Dsh)", "AllowNewsAndInterests", Dword{0}},
  {"disable_copilot",               HKCU, R"(Software\Policies\Microsoft\Windows\WindowsCopilot)", "TurnOffWindowsCopilot", Dword{1}},
  {"disable_copilot",               HKLM, R"(SOFTWARE\Policies\Microsoft\Windows\WindowsCopilot)", "TurnOffWindowsCopilot", Dword{1}},
  {"edge_background_off",           HKLM, R"(SOFTWARE\Policies\Microsoft\Edge)", "StartupBoostEnabled", Dword{0}},
  {"edge_background_off",           HKLM, R"(SOFTWARE\Policies\Microsoft\Edge)", "BackgroundModeEnabled", Dword{0}},
  {"onedrive_startup_off",          HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Run)", "OneDrive", Delete{}},
  {"teams_startup_off",             HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Run)", "com.squirrel.Teams.Teams", Delete{}},
  {"skype_startup_off",             HKCU, R"(Software\Microsoft\Windows\CurrentVersion\Run)", "Skype for Desktop", Delete{}},

  // catalogue page extreme
  {"power_throttling_off",          HKLM, R"(SYSTEM\CurrentControlSet\Control\Power\PowerThrottling)", "PowerThrottlingOff", Dword{1}},
  {"fortnite_high_priority",        HKLM, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\FortniteClient-Win64-Shipping.exe\PerfOptions)", "CpuPriorityClass", Dword{3}},
  {"memory_integrity_off",          HKLM, R"(SYSTEM\CurrentControlSet\Control\DeviceGuard\Scenarios\HypervisorEnforcedCodeIntegrity)", "Enabled", Dword{0}},
  {"memory_integrity_off",          HKLM, R"(SYSTEM\CurrentControlSet\Control\DeviceGuard)", "EnableVirtualizationBasedSecurity", Dword{0}},
  {"spectre_meltdown_off",          HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "FeatureSettingsOverride", Dword{3}},
  {"spectre_meltdown_off",          HKLM, R"(SYSTEM\CurrentControlSet\Control\Session Manager\Memory Management)", "FeatureSettingsOverrideMask", Dword{3}},
  {"svc_host_split_max",            HKLM, R"(SYSTEM\CurrentControlSet\Control)", "SvcHostSplitThresholdInKB", Dword{0xFE00000}},
  {"msi_mode_gpu",                  HKLM, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "MsiSupported", Dword{1}},
  {"interrupt_affinity_gpu",        HKLM, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "InterruptAffinity", Dword{1}},
};

struct ServiceRow {
  std::string_view id;
  std::array<std::string_view, 2> names;  // unused slots stay empty
};

// Services stopped once the plan is written, in stop order.
constexpr ServiceRow service_rows[] = {
  {"disable_sysmain",               {"SysMain"}},
  {"superfetch_off",                {"SysMain"}},
  {"disable_search_index",          {"WSearch"}},
  {"disable_print_spooler",         {"Spooler"}},
  {"disable_error_reporting",       {"WerSvc"}},
  {"disable_maps_broker",           {"MapsBroker"}},
  {"disable_fax_retail",            {"Fax", "RetailDemo"}},
  {"disable_remote_registry",       {"RemoteRegistry"}},
  {"disable_diagnostic_policy",     {"DPS"}},
  {"disable_wmi_perf_adapter",      {"wmiApSrv"}},
  {"disable_telemetry",             {"DiagTrack", "dmwappushservice"}},
  {"ndus_off",                      {"Ndu"}},
  {"disable_audio_graph_isolation", {"AudioEndpointBuilder"}},
};

constexpr std::size_t row_count = std::size(plan_rows);

template <std::size_t... I>
constexpr std::array<RegWrite, sizeof...(I)> writes_of(std::index_sequence<I...>) {
  return {RegWrite{plan_rows[I].value, plan_rows[I].path, plan_rows[I].name, plan_rows[I].hive}...};
}
constexpr auto plan_writes = writes_of(std::make_index_sequence<row_count>{});

constexpr std::size_t count_ids() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < row_count; ++i)
    if (i == 0 || plan_rows[i].id != plan_rows[i - 1].id) ++n;
  return n;
}
constexpr std::size_t id_count = count_ids();

// A plan must be one contiguous run of rows, or registry_plan would hand out half of it.
constexpr bool plans_are_contiguous() {
  for (std::size_t i = 1; i < row_count; ++i) {
    if (plan_rows[i].id == plan_rows[i - 1].id) continue;
    for (std::size_t j = 0; j < i; ++j)
      if (plan_rows[j].id == plan_rows[i].id) return false;
  }
  return true;
}
static_assert(plans_are_contiguous());

struct PlanRange { std::size_t first; std::size_t size; };

constexpr auto plan_ranges = [] {
  std::array<PlanRange, id_count> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < row_count; ++i) {
    if (i > 0 && plan_rows[i].id == plan_rows[i - 1].id) { ++out[k - 1].size; continue; }
    out[k++] = PlanRange{i, 1};
  }
  return out;
}();

constexpr auto plan_ids = [] {
  std::array<std::string_view, id_count> out{};
  for (std::size_t k = 0; k < id_count; ++k) out[k] = plan_rows[plan_ranges[k].first].id;
  return out;
}();

}  // namespace

std::span<const RegWrite> registry_plan(std::string_view id) {
  for (std::size_t k = 0; k < id_count; ++k)
    if (plan_ids[k] == id)
      return std::span<const RegWrite>(plan_writes).subspan(plan_ranges[k].first, plan_ranges[k].size);
  return {};
}

std::span<const std::string_view> services_to_stop(std::string_view id) {
  for (const ServiceRow& row : service_rows) {
    if (row.id != id) continue;
    std::size_t n = 0;
    while (n < row.names.size() && !row.names[n].empty()) ++n;
    return std::span<const std::string_view>(row.names).first(n);
  }
  return {};
}

std::span<const std::string_view> registry_plan_ids() { return plan_ids; }

PlanFollowUp plan_follow_up(std::string_view id) {
  struct FollowUpRow { std::string_view id; PlanFollowUp step; };
  // The mouse driver takes the new acceleration values only through SPI_SETMOUSE.
  constexpr FollowUpRow follow_up_rows[] = {
      {"mouse_accel_off", PlanFollowUp::refresh_mouse},
  };
  for (const FollowUpRow& row : follow_up_rows) {
    if (row.id == id) return row.step;
  }
  return PlanFollowUp::none;
}

}  // namespace kite
