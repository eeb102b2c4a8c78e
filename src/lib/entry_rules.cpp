#include "lib/entry_rules.h"

#include <algorithm>

namespace kite {

namespace {

constexpr auto user = Rights::user;
constexpr auto admin = Rights::admin;
constexpr auto no_game = GameFile::no;
constexpr auto game = GameFile::yes;

// The page's catalogue holds the same flags; a front-end test keeps the two in step.
constexpr ToggleRule rules[] = {
    {"high_perf_plan",                  user,  no_game},
    {"cpu_min_100",                     admin, no_game},
    {"cpu_boost_aggressive",            admin, no_game},
    {"usb_suspend_off",                 admin, no_game},
    {"disk_sleep_off",                  admin, no_game},
    {"c_states_off",                    admin, no_game},
    {"timer_resolution",                admin, no_game},
    {"game_mode",                       user,  no_game},
    {"disable_game_dvr",                user,  no_game},
    {"gpu_priority_games",              admin, no_game},
    {"system_responsiveness",           admin, no_game},
    {"foreground_boost",                admin, no_game},
    {"fso_off",                         user,  no_game},
    {"disable_bg_apps",                 admin, no_game},
    {"visual_effects",                  user,  no_game},
    {"transparency_off",                user,  no_game},
    {"notifications_off",               user,  no_game},
    {"startup_delay_off",               user,  no_game},
    {"menu_delay_off",                  user,  no_game},
    {"fast_startup_off",                admin, no_game},
    {"auto_maintenance_off",            admin, no_game},
    {"split_threshold",                 admin, no_game},
    {"disable_paging_exec",             admin, no_game},
    {"fn_performance_mode",             user,  game},
    {"fn_competitive",                  user,  game},
    {"fn_no_motion_blur",               user,  game},
    {"fn_low_textures",                 user,  game},
    {"fn_uncap_fps",                    user,  game},
    {"fn_vsync_off",                    user,  game},
    {"fn_fullscreen",                   user,  game},
    {"fn_show_fps",                     user,  game},
    {"fn_disable_replays",              user,  game},
    {"fn_disable_cosmetics_streaming",  user,  game},
    {"hags",                            admin, no_game},
    {"mpo_off",                         admin, no_game},
    {"gpu_preemption_off",              admin, no_game},
    {"tdr_delay_increase",              admin, no_game},
    {"cloudflare_dns",                  admin, no_game},
    {"google_dns",                      admin, no_game},
    {"network_throttling_off",          admin, no_game},
    {"delivery_optimization_off",       admin, no_game},
    {"nagle_off",                       admin, no_game},
    {"tcp_ack_freq",                    admin, no_game},
    {"rss_enable",                      admin, no_game},
    {"tcp_timestamps_off",              admin, no_game},
    {"ecn_enable",                      admin, no_game},
    {"wifi_power_off",                  admin, no_game},
    {"wifi_roaming_off",                admin, no_game},
    {"mouse_accel_off",                 user,  no_game},
    {"mouse_queue",                     admin, no_game},
    {"mouse_fix_4_11",                  user,  no_game},
    {"mouse_high_precision",            admin, no_game},
    {"keyboard_fast_repeat",            user,  no_game},
    {"keyboard_queue",                  admin, no_game},
    {"sticky_keys_off",                 user,  no_game},
    {"filter_keys_off",                 user,  no_game},
    {"toggle_keys_off",                 user,  no_game},
    {"controller_vibration_off",        user,  no_game},
    {"raw_input_force",                 admin, no_game},
    {"nvidia_threaded_opt",             user,  no_game},
    {"nvidia_power_max",                user,  no_game},
    {"nvidia_low_latency",              user,  no_game},
    {"nvidia_shader_cache_unlimited",   user,  no_game},
    {"nvidia_aniso_off",                user,  no_game},
    {"nvidia_vsync_off_global",         user,  no_game},
    {"nvidia_texture_quality_perf",     user,  no_game},
    {"amd_anti_lag",                    user,  no_game},
    {"amd_chill_off",                   user,  no_game},
    {"amd_boost_on",                    user,  no_game},
    {"amd_surface_format_off",          user,  no_game},
    {"amd_tessellation_off",            user,  no_game},
    {"disable_memory_compression",      admin, no_game},
    {"large_system_cache",              admin, no_game},
    {"ndus_off",                        admin, no_game},
    {"disable_swap_file",               admin, no_game},
    {"custom_pagefile",                 admin, no_game},
    {"io_page_lock_limit",              admin, no_game},
    {"prefetcher_off",                  admin, no_game},
    {"superfetch_off",                  admin, no_game},
    {"last_access_off",                 admin, no_game},
    {"ntfs_memory_usage",               admin, no_game},
    {"exclusive_audio",                 user,  no_game},
    {"audio_priority_high",             admin, no_game},
    {"spatial_audio_off",               user,  no_game},
    {"audio_enhancements_off",          user,  no_game},
    {"communications_no_duck",          user,  no_game},
    {"sample_rate_48k",                 user,  no_game},
    {"disable_audio_graph_isolation",   admin, no_game},
    {"disable_telemetry",               admin, no_game},
    {"disable_error_reporting",         admin, no_game},
    {"disable_ad_id",                   user,  no_game},
    {"disable_activity_history",        admin, no_game},
    {"disable_tips_ads",                user,  no_game},
    {"disable_location",                user,  no_game},
    {"disable_camera_access",           user,  no_game},
    {"disable_microphone_access",       user,  no_game},
    {"disable_diagnostic_data",         admin, no_game},
    {"disable_feedback_requests",       user,  no_game},
    {"disable_typed_insights",          user,  no_game},
    {"disable_tailored_experiences",    user,  no_game},
    {"disable_sysmain",                 admin, no_game},
    {"disable_search_index",            admin, no_game},
    {"disable_print_spooler",           admin, no_game},
    {"disable_maps_broker",             admin, no_game},
    {"disable_fax_retail",              admin, no_game},
    {"disable_remote_registry",         admin, no_game},
    {"disable_diagnostic_policy",       admin, no_game},
    {"disable_wmi_perf_adapter",        admin, no_game},
    {"disable_cortana",                 admin, no_game},
    {"disable_web_search",              user,  no_game},
    {"disable_widgets",                 admin, no_game},
    {"disable_copilot",                 admin, no_game},
    {"edge_background_off",             admin, no_game},
    {"onedrive_startup_off",            user,  no_game},
    {"teams_startup_off",               user,  no_game},
    {"skype_startup_off",               user,  no_game},
    {"ultimate_plan",                   admin, no_game},
    {"core_parking_off",                admin, no_game},
    {"pcie_aspm_off",                   admin, no_game},
    {"power_throttling_off",            admin, no_game},
    {"fortnite_high_priority",          admin, no_game},
    {"memory_integrity_off",            admin, no_game},
    {"spectre_meltdown_off",            admin, no_game},
    {"full_tick_off",                   admin, no_game},
    {"bcdedit_tso_off",                 admin, no_game},
    {"svc_host_split_max",              admin, no_game},
    {"msi_mode_gpu",                    admin, no_game},
    {"interrupt_affinity_gpu",          admin, no_game},
};

}  // namespace

std::span<const ToggleRule> toggle_rules() { return rules; }

const DangerTweak* find_danger_tweak(std::string_view id) {
  const CatalogueToggle* toggle = find_catalogue_toggle(id);
  return toggle != nullptr && toggle->danger ? toggle : nullptr;
}

const ToggleRule* find_toggle_rule(std::string_view id) {
  const auto found = std::ranges::find(rules, id, &ToggleRule::id);
  return found == std::end(rules) ? nullptr : &*found;
}

}  // namespace kite
