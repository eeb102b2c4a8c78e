#include "tweaks/power_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/catalogue.h"
#include "tweaks/backup_trust.h"
#include "tweaks/inspect.h"
#include "tweaks/power_rig.h"
#include "tweaks/powercfg.h"
#include "tweaks/revert.h"

namespace kite {
namespace {

using namespace test;  // the rig, the scripted powercfg and their GUIDs

const std::string balanced = balanced_guid;
const std::string high_perf = high_performance_guid;
const std::string processor = "54533251-82be-4824-96c1-47b60b740d00";
const std::string min_state = "893dee8e-2bef-41e0-89c6-b55d0929964c";
const std::string parking = "0cc5b647-c1df-4637-891a-dec35c318583";
const std::string set_aside = "Power setting changed. An earlier backup of this tweak could not be used and was set aside.";

// Both built-in plans with every setting of the six tweaks; the processor minimum at 5 and 3.
FakePowercfg two_plans() {
  FakePowercfg pc = two_plans_with_every_setting();
  for (auto& [guid, indexes] : pc.plans) indexes[FakePowercfg::key(processor, min_state)] = {5, 3};
  return pc;
}

std::string plan_name_of(PowerRig& rig, const std::string& scheme) {
  Readings now(rig.m);
  return plan_name(now, scheme);
}

bool is_lower_guid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Every row is a toggle of the catalogue, found at its own row, with a setting no other row has:
// two rows on one setting would record and put back each other's value.
TEST(PowerSettings, EachTweakIsACatalogueToggleWithASettingOfItsOwn) {
  ASSERT_FALSE(power_setting_tweaks().empty());
  std::vector<std::string_view> ids;
  std::set<std::pair<std::string_view, std::string_view>> settings;
  for (const PowerSettingTweak& t : power_setting_tweaks()) {
    ids.push_back(t.id);
    EXPECT_NE(find_catalogue_toggle(t.id), nullptr) << t.id;
    EXPECT_EQ(find_power_setting_tweak(t.id), &t) << t.id;
    EXPECT_TRUE(is_lower_guid(t.sub) && is_lower_guid(t.setting)) << t.id;
    EXPECT_TRUE(settings.emplace(t.sub, t.setting).second) << t.id;
  }
  EXPECT_EQ(std::vector<std::string_view>(power_setting_ids().begin(), power_setting_ids().end()), ids);
  EXPECT_EQ(find_power_setting_tweak("high_perf_plan"), nullptr);
}

TEST(PowerSettings, FirstApplicationRecordsTheActivePlansIndexesThenWritesBoth) {
  PowerRig rig(two_plans());
  FakePowercfg& pc = rig.pc;
  ASSERT_EQ(apply_tweak(rig.m, "cpu_min_100"), "Power setting changed");

  EXPECT_EQ(rig.backup("cpu_min_100"),
            (std::vector<Saved>{saved::PowerSetting{balanced, processor, min_state, 5, 3}}));
  EXPECT_EQ(pc.plans[balanced][FakePowercfg::key(processor, min_state)], (std::pair<std::uint32_t, std::uint32_t>{100, 100}));
  EXPECT_EQ(rig.m.tool_calls(), (std::vector<ToolCall>{
                                    powercfg({"/getactivescheme"}),
                                    powercfg({"/query", balanced, processor, min_state}),
                                    powercfg({"/setacvalueindex", balanced, processor, min_state, "100"}),
                                    powercfg({"/setdcvalueindex", balanced, processor, min_state, "100"}),
                                    powercfg({"/setactive", "SCHEME_CURRENT"}),
                                }));
}

TEST(PowerSettings, EachTweakWritesItsOwnSettingAndValue) {
  for (const PowerSettingTweak& t : power_setting_tweaks()) {
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    ASSERT_EQ(apply_tweak(rig.m, t.id), "Power setting changed") << t.id;
    const std::string key = FakePowercfg::key(std::string(t.sub), std::string(t.setting));
    EXPECT_EQ(pc.plans[balanced][key], (std::pair<std::uint32_t, std::uint32_t>{t.value, t.value})) << t.id;
    int changed = 0;
    for (const auto& [k, v] : pc.plans[balanced]) changed += k != key && v != two_plans().plans[balanced][k];
    EXPECT_EQ(changed, 0) << t.id;
  }
}

// A power setting is in effect on the active plan only: the check reads that plan, and applying
// again writes it and adds its value before to the backup, so that switching off puts every
// plan back.
TEST(PowerSettings, OnlyTheActivePlanCounts) {
  using Index = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    const char* what;
    std::string applied_on;
    std::string active_later;
    Effect effect;          // of the check once the plan active later is active
    std::string row_state;  // of the preview's first row then
  };
  const Case cases[] = {
      {"same plan", balanced, balanced, Effect::in_effect, "as set"},
      {"another plan made active", high_perf, balanced, Effect::not_at_all, "changed since"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    pc.active = c.applied_on;
    ASSERT_EQ(apply_tweak(rig.m, "cpu_min_100"), "Power setting changed");
    pc.active = c.active_later;

    const auto checked = check_applied(rig.m);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].effect, c.effect);
    const auto inspected = inspect_tweak(rig.m, "cpu_min_100");
    ASSERT_TRUE(inspected);
    EXPECT_EQ(std::string(row_state_text(inspected->rows.at(0).state)), c.row_state);
    EXPECT_TRUE(inspected->rows.at(0).view.setting.starts_with(plan_name_of(rig, c.active_later))) << inspected->rows.at(0).view.setting;

    // Re-apply: the active plan is written, and its value before is recorded beside the first.
    ASSERT_EQ(apply_tweak(rig.m, "cpu_min_100"), "Power setting changed");
    EXPECT_EQ(pc.plans[c.active_later][FakePowercfg::key(processor, min_state)], (Index{100, 100}));
    EXPECT_EQ(check_applied(rig.m).at(0).effect, Effect::in_effect);
    std::vector<Saved> records{saved::PowerSetting{c.applied_on, processor, min_state, 5, 3}};
    if (c.active_later != c.applied_on) records.push_back(saved::PowerSetting{c.active_later, processor, min_state, 5, 3});
    EXPECT_EQ(rig.backup("cpu_min_100"), records);
    EXPECT_EQ(pc.active, c.active_later) << "the plan the user chose stays active";

    ASSERT_EQ(revert_tweak(rig.m, "cpu_min_100"), "Reverted");
    EXPECT_EQ(pc.plans, two_plans().plans);
  }
}

TEST(PowerSettings, FailuresBeforeTheChangeLeaveNoBackup) {
  struct Case {
    const char* what;
    std::function<void(FakePowercfg&, Rig&)> arrange;
    std::string answer;
  };
  const Case cases[] = {
      {"no active plan", [](FakePowercfg& pc, Rig&) { pc.failing.insert("/getactivescheme"); },
       powercfg_missing_text},
      {"setting missing", [](FakePowercfg& pc, Rig&) { pc.plans[balanced].clear(); },
       "This PC's power plan doesn't have that setting."},
      {"query refused", [](FakePowercfg& pc, Rig&) { pc.failing.insert("/query"); },
       "This PC's power plan doesn't have that setting."},
      {"backup folder missing", [](FakePowercfg&, Rig& rig) { rig.m.program_data_folder.reset(); },
       "Couldn't find the ProgramData folder"},
  };
  for (const Case& c : cases) {
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    c.arrange(pc, rig);
    const auto arranged = pc.plans;
    EXPECT_EQ(apply_tweak(rig.m, "cpu_min_100"), std::unexpected(c.answer)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file("cpu_min_100"))) << c.what;
    EXPECT_EQ(pc.plans, arranged) << c.what;
    if (c.answer != powercfg_missing_text) continue;
    EXPECT_EQ(rig.m.tool_calls().size(), 1u) << c.what;
  }
}

TEST(PowerSettings, QueryOutputWithoutTwoIndexes) {
  for (const char* out : {"", "Power Setting GUID: 893dee8e-2bef-41e0-89c6-b55d0929964c\r\n",
                          "    Current AC Power Setting Index: 0x00000005\r\n"}) {
    Rig rig;
    rig.m.answer_tools([out](const ToolCall& c) -> std::expected<std::string, std::string> {
      if (c.args[0] == "/getactivescheme") return "Power Scheme GUID: " + balanced + "  (Balanced)\r\n";
      return out;
    });
    EXPECT_EQ(apply_tweak(rig.m, "cpu_min_100"),
              std::unexpected(std::string("Couldn't read the power setting.")));
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file("cpu_min_100")));
    EXPECT_EQ(rig.m.tool_calls().size(), 2u);
  }
}

TEST(PowerSettings, AFailedWriteKeepsTheBackupOnlyWhenSomethingChanged) {
  for (const char* verb : {"/setacvalueindex", "/setdcvalueindex"}) {
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    pc.failing.insert(verb);
    EXPECT_EQ(apply_tweak(rig.m, "cpu_min_100"), std::unexpected(std::string(powercfg_missing_text)));
    const bool ac_written = std::string_view(verb) == "/setdcvalueindex";
    EXPECT_EQ(load_backup(rig.m, "cpu_min_100"),
              ac_written ? std::optional(std::vector<Saved>{saved::PowerSetting{balanced, processor, min_state, 5, 3}})
                         : std::nullopt)
        << verb;
    EXPECT_NE(rig.m.tool_calls().back(), powercfg({"/setactive", "SCHEME_CURRENT"}));
  }
  // A later application that fails leaves the first backup alone.
  PowerRig rig(two_plans());
  FakePowercfg& pc = rig.pc;
  ASSERT_EQ(apply_tweak(rig.m, "cpu_min_100"), "Power setting changed");
  pc.failing.insert("/setacvalueindex");
  EXPECT_FALSE(apply_tweak(rig.m, "cpu_min_100"));
  EXPECT_TRUE(load_backup(rig.m, "cpu_min_100"));
}

TEST(PowerSettings, ABackupNotThisTweaksOwnCountsAsNone) {
  const Saved planted[] = {
      saved::PowerSetting{"SCHEME_CURRENT", processor, min_state, 0, 0},
      saved::PowerSetting{"381b4222-f694-41f0-9685-ff5bb260df2e & calc", processor, min_state, 0, 0},
      saved::PowerSetting{high_perf, processor, parking, 0, 0},  // another tweak's setting
      saved::Power{high_perf, std::nullopt},
      saved::Reg{true, "SYSTEM\\CurrentControlSet\\Control\\Power", "CsEnabled", std::nullopt},
  };
  for (const Saved& record : planted) {
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    ASSERT_TRUE(rig.plant("cpu_min_100", {saved::PowerSetting{high_perf, processor, min_state, 1, 1}, record}));
    EXPECT_FALSE(load_trusted_backup(rig.m, "cpu_min_100", &is_own_power_setting_record));

    // Set aside and recorded afresh from the active plan; nothing from the planted file reaches
    // powercfg, and the revert reads only the new record.
    const auto planted_text = read_file(rig.backup_file("cpu_min_100"));
    ASSERT_EQ(apply_tweak(rig.m, "cpu_min_100"), set_aside);
    EXPECT_EQ(read_file(rig.backup_file("cpu_min_100").string() + ".unusable"), planted_text);
    EXPECT_EQ(rig.backup("cpu_min_100"),
              (std::vector<Saved>{saved::PowerSetting{balanced, processor, min_state, 5, 3}}));
    ASSERT_EQ(revert_tweak(rig.m, "cpu_min_100"), "Reverted");
    for (const ToolCall& call : rig.m.tool_calls()) {
      for (const std::string& arg : call.args) EXPECT_NE(arg, high_perf);
    }
    EXPECT_EQ(pc.plans, two_plans().plans);
  }
}

TEST(PowerSettings, TrustedRecords) {
  EXPECT_TRUE(is_own_power_setting_record("cpu_min_100", saved::PowerSetting{"8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", processor, min_state, 1, 2}));
  EXPECT_TRUE(is_own_power_setting_record("core_parking_off", saved::PowerSetting{balanced, processor, parking, 0, 0}));
  EXPECT_FALSE(is_own_power_setting_record("core_parking_off", saved::PowerSetting{balanced, processor, min_state, 0, 0}));
  EXPECT_FALSE(is_own_power_setting_record("cpu_min_100", saved::PowerSetting{balanced, "54533251-82be-4824-96c1-47b60b740d01", min_state, 0, 0}));
  EXPECT_FALSE(is_own_power_setting_record("high_perf_plan", saved::PowerSetting{balanced, processor, min_state, 0, 0}));
  EXPECT_FALSE(is_own_power_setting_record("game_mode", saved::PowerSetting{balanced, processor, min_state, 0, 0}));
}

TEST(PowerSettings, PutBackWritesAcThenDcThenReactivates) {
  PowerRig rig(two_plans());
  FakePowercfg& pc = rig.pc;
  const std::vector<Saved> records = {saved::PowerSetting{high_perf, processor, min_state, 5, 3},
                                      saved::PowerSetting{balanced, processor, parking, 10, 20}};
  ASSERT_TRUE(put_back_power_settings(rig.m, "cpu_min_100", records));
  EXPECT_EQ(rig.m.tool_calls(), (std::vector<ToolCall>{
                                    powercfg({"/setacvalueindex", high_perf, processor, min_state, "5"}),
                                    powercfg({"/setdcvalueindex", high_perf, processor, min_state, "3"}),
                                    powercfg({"/setactive", "SCHEME_CURRENT"}),
                                    powercfg({"/setacvalueindex", balanced, processor, parking, "10"}),
                                    powercfg({"/setdcvalueindex", balanced, processor, parking, "20"}),
                                    powercfg({"/setactive", "SCHEME_CURRENT"}),
                                }));
  EXPECT_EQ(pc.plans[high_perf][FakePowercfg::key(processor, min_state)], (std::pair<std::uint32_t, std::uint32_t>{5, 3}));
}

TEST(PowerSettings, PutBackStopsAtTheFirstFailedWrite) {
  for (const char* verb : {"/setacvalueindex", "/setdcvalueindex"}) {
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    pc.failing.insert(verb);
    const std::vector<Saved> records = {saved::PowerSetting{balanced, processor, min_state, 5, 3},
                                        saved::PowerSetting{balanced, processor, min_state, 6, 6}};
    EXPECT_EQ(put_back_power_settings(rig.m, "cpu_min_100", records),
              std::unexpected(std::string(powercfg_missing_text)));
    // The failed write, then the look at the plan list that finds the plan still there.
    const std::size_t writes = std::string_view(verb) == "/setacvalueindex" ? 1 : 2;
    EXPECT_EQ(rig.m.tool_calls().size(), writes + 1) << verb;
    EXPECT_EQ(rig.m.tool_calls().back(), powercfg({"/list"}));
  }
}

TEST(PowerSettings, APlanDeletedSinceHasNothingToPutBack) {
  // cpu_min_100 recorded the duplicate a plan tweak made; that tweak's revert deleted it.
  const std::string duplicate = FakePowercfg::created_guid(7);
  PowerRig rig(two_plans());
  FakePowercfg& pc = rig.pc;
  ASSERT_TRUE(write_file_atomic(*backup_path(rig.m, "cpu_min_100"),
                                backup_text({saved::PowerSetting{duplicate, processor, min_state, 5, 5}})));
  EXPECT_EQ(revert_tweak(rig.m, "cpu_min_100"), "Reverted");
  EXPECT_FALSE(load_backup(rig.m, "cpu_min_100"));

  // While powercfg cannot even list the plans, the failure stands and the backup stays.
  pc.failing.insert("/list");
  ASSERT_TRUE(write_file_atomic(*backup_path(rig.m, "cpu_min_100"),
                                backup_text({saved::PowerSetting{duplicate, processor, min_state, 5, 5}})));
  EXPECT_EQ(revert_tweak(rig.m, "cpu_min_100"), std::unexpected(std::string(powercfg_missing_text)));
  EXPECT_TRUE(load_backup(rig.m, "cpu_min_100"));
}

TEST(PowerSettings, OnTwiceThenOffRestoresEveryIndex) {
  for (const PowerSettingTweak& t : power_setting_tweaks()) {
    PowerRig rig(two_plans());
    FakePowercfg& pc = rig.pc;
    ASSERT_EQ(apply_tweak(rig.m, t.id), "Power setting changed");
    ASSERT_EQ(apply_tweak(rig.m, t.id), "Power setting changed");
    ASSERT_EQ(revert_tweak(rig.m, t.id), "Reverted");
    EXPECT_EQ(pc.plans, two_plans().plans) << t.id;
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file(t.id)));
    EXPECT_EQ(pc.active, balanced);
  }
}

}  // namespace
}  // namespace kite
