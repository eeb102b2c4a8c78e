#include "tweaks/registry_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/catalogue.h"

namespace kite {
namespace {

constexpr std::string_view display_class =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";

bool in_id_alphabet(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::uint32_t dword_of(const RegWrite& w) { return std::get<Dword>(w.value).value; }

// Each plan serves one toggle of the catalogue, once.
TEST(RegistryPlans, DistinctCatalogueTogglesEachWithAPlan) {
  const auto ids = registry_plan_ids();
  ASSERT_FALSE(ids.empty());
  std::set<std::string_view> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  for (std::string_view id : ids) {
    EXPECT_TRUE(in_id_alphabet(id)) << id;
    EXPECT_FALSE(registry_plan(id).empty()) << id;
    EXPECT_NE(find_catalogue_toggle(id), nullptr) << id;
  }
}

// A stray blank, a doubled or leading separator or a lost backslash escape would point a
// write at a key that does not exist on any machine.
TEST(RegistryPlans, PathsAndNamesAreWellFormed) {
  for (std::string_view id : registry_plan_ids()) {
    for (const RegWrite& w : registry_plan(id)) {
      SCOPED_TRACE(std::string(id) + " " + std::string(w.name));
      EXPECT_FALSE(w.path.empty());
      EXPECT_NE(w.path.front(), '\\');
      EXPECT_NE(w.path.back(), '\\');
      EXPECT_EQ(w.path.find("\\\\"), std::string_view::npos);
      EXPECT_EQ(w.path.find('/'), std::string_view::npos);
      EXPECT_NE(w.path.front(), ' ');
      EXPECT_NE(w.path.back(), ' ');
      EXPECT_FALSE(w.name.empty());
      EXPECT_NE(w.name.front(), ' ');
      EXPECT_NE(w.name.back(), ' ');
      // HKLM paths start with an upper-case root, HKCU ones with a mixed-case one.
      if (w.hive == Hive::local_machine) {
        EXPECT_TRUE(w.path.starts_with("SYSTEM\\") || w.path.starts_with("SOFTWARE\\"));
      } else {
        EXPECT_TRUE(w.path.starts_with("Software\\") || w.path.starts_with("Control Panel\\") ||
                    w.path.starts_with("System\\"));
      }
      if (const Sz* sz = std::get_if<Sz>(&w.value)) {
        EXPECT_FALSE(sz->text.empty());
      }
    }
  }
}

TEST(RegistryPlans, IdsOfOtherMechanismsAndNearMissesHaveNoPlan) {
  for (std::string_view id :
       {"high_perf_plan", "ultimate_plan", "cpu_min_100", "pcie_aspm_off", "cloudflare_dns",
        "google_dns", "nagle_off", "tcp_ack_freq", "wifi_power_off", "wifi_roaming_off",
        "fn_competitive", "fn_show_fps", "full_tick_off", "bcdedit_tso_off",
        "disable_memory_compression", "custom_pagefile", "Game_mode", " game_mode", "game_mode ",
        ""}) {
    EXPECT_TRUE(registry_plan(id).empty()) << id;
    EXPECT_TRUE(services_to_stop(id).empty()) << id;
  }
  EXPECT_TRUE(registry_plan(std::string_view("game_mode\0", 10)).empty());
}

TEST(RegistryPlans, RowsThatAreEasyToGetWrong) {
  const auto gpu = registry_plan("gpu_priority_games");
  ASSERT_EQ(gpu.size(), 4u);
  EXPECT_EQ(gpu[0].name, "GPU Priority");
  EXPECT_EQ(dword_of(gpu[0]), 8u);
  EXPECT_EQ(gpu[1].name, "Priority");
  EXPECT_EQ(dword_of(gpu[1]), 6u);
  EXPECT_EQ(gpu[2].name, "Scheduling Category");
  EXPECT_EQ(std::get<Sz>(gpu[2].value).text, "High");
  EXPECT_EQ(gpu[3].name, "SFIO Priority");
  EXPECT_EQ(std::get<Sz>(gpu[3].value).text, "High");

  const auto copilot = registry_plan("disable_copilot");
  ASSERT_EQ(copilot.size(), 2u);
  EXPECT_EQ(copilot[0].hive, Hive::current_user);
  EXPECT_EQ(copilot[1].hive, Hive::local_machine);
  EXPECT_EQ(copilot[0].name, copilot[1].name);
  EXPECT_EQ(copilot[0].path.substr(8), copilot[1].path.substr(8));  // past the differently cased root

  EXPECT_EQ(dword_of(registry_plan("last_access_off")[0]), 0x80000003u);
  EXPECT_EQ(registry_plan("tcp_timestamps_off")[0].name, "Tcp1323Opts");
  EXPECT_EQ(dword_of(registry_plan("tcp_timestamps_off")[0]), 1u);
  EXPECT_EQ(dword_of(registry_plan("network_throttling_off")[0]), 0xFFFFFFFFu);
  EXPECT_EQ(dword_of(registry_plan("nvidia_shader_cache_unlimited")[0]), 0xFFFFFFFFu);
  EXPECT_EQ(dword_of(registry_plan("io_page_lock_limit")[0]), 0xF0000u);
  EXPECT_EQ(dword_of(registry_plan("svc_host_split_max")[0]), 0xFE00000u);
  EXPECT_EQ(dword_of(registry_plan("disable_telemetry")[0]), 0u);
  EXPECT_EQ(dword_of(registry_plan("disable_diagnostic_data")[0]), 1u);
  EXPECT_EQ(registry_plan("disable_telemetry")[0].path, registry_plan("disable_diagnostic_data")[0].path);

  // The same ThreadPriority value of the mouse class driver, twice.
  EXPECT_EQ(registry_plan("mouse_high_precision")[0].path, registry_plan("raw_input_force")[0].path);
  EXPECT_EQ(registry_plan("raw_input_force")[1].path,
            "SYSTEM\\CurrentControlSet\\Services\\kbdclass\\Parameters");

  const auto mouse = registry_plan("mouse_accel_off");
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].name, "MouseSpeed");
  EXPECT_EQ(mouse[1].name, "MouseThreshold1");
  EXPECT_EQ(mouse[2].name, "MouseThreshold2");
  for (const RegWrite& w : mouse) EXPECT_EQ(std::get<Sz>(w.value).text, "0");
}

TEST(RegistryPlans, OnlyTheThreeAutostartEntriesAreDeletes) {
  std::vector<std::string_view> deleting;
  for (std::string_view id : registry_plan_ids())
    for (const RegWrite& w : registry_plan(id))
      if (std::holds_alternative<Delete>(w.value)) {
        deleting.push_back(w.name);
        EXPECT_EQ(w.hive, Hive::current_user);
        EXPECT_EQ(w.path, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
      }
  EXPECT_EQ(deleting, (std::vector<std::string_view>{"OneDrive", "com.squirrel.Teams.Teams",
                                                     "Skype for Desktop"}));
}

// Graphics-driver values go to instance 0000 of the display class; a typo in the class GUID
// would silently write a key no driver reads. Every driver toggle of the catalogue has such a plan.
TEST(RegistryPlans, GraphicsDriverRowsUseTheDisplayClassInstance) {
  bool nvidia_seen = false, amd_seen = false;
  for (const CatalogueToggle& toggle : catalogue_toggles()) {
    const std::string_view id = toggle.id;
    const bool nvidia = id.starts_with("nvidia_"), amd = id.starts_with("amd_");
    if (!nvidia && !amd) continue;
    nvidia_seen |= nvidia;
    amd_seen |= amd;
    EXPECT_FALSE(registry_plan(id).empty()) << id;
    for (const RegWrite& w : registry_plan(id)) {
      EXPECT_EQ(w.hive, Hive::local_machine);
      EXPECT_EQ(w.path, amd ? std::string(display_class) + "\\UMD" : std::string(display_class)) << id;
    }
  }
  EXPECT_TRUE(nvidia_seen && amd_seen);
}

// The services a tweak stops are those its plan disables (start type 4), in the plan's order, so
// that revert finds the start type it needs to start each again. The audio one is the single
// exception: its plan writes the audio key, and the endpoint builder is restarted to read it.
TEST(ServicesToStop, TheServicesThePlanDisablesInThePlansOrder) {
  int with_services = 0;
  for (std::string_view id : registry_plan_ids()) {
    std::vector<std::string_view> disabled;
    for (const RegWrite& w : registry_plan(id)) {
      if (!w.path.starts_with(services_prefix) || w.name != "Start") continue;
      EXPECT_EQ(w.hive, Hive::local_machine) << id;
      EXPECT_TRUE(std::holds_alternative<Dword>(w.value) && dword_of(w) == 4) << id << " " << w.path;
      disabled.push_back(w.path.substr(services_prefix.size()));
    }
    if (id == "disable_audio_graph_isolation") {
      EXPECT_EQ(registry_plan(id)[0].path, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio");
      disabled = {"AudioEndpointBuilder"};
    }
    const auto stops = services_to_stop(id);
    with_services += !stops.empty();
    EXPECT_EQ(std::vector<std::string_view>(stops.begin(), stops.end()), disabled) << id;
  }
  EXPECT_GT(with_services, 1);
}

}  // namespace
}  // namespace kite
