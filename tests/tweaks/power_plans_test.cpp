#include "tweaks/power_plans.h"

#include <gtest/gtest.h>


#include "tweaks/backup_trust.h"
#include "tweaks/power_rig.h"
#include "tweaks/revert.h"

namespace kite {
namespace {

using namespace test;  // the rig, the scripted powercfg and their GUIDs

const std::string balanced = balanced_guid;
const std::string high_perf = high_performance_guid;
const std::string ultimate = ultimate_guid;
const std::string first_made = FakePowercfg::created_guid(1);
const std::string refused_text =
    "Windows won't add this power plan on this PC (common on Modern Standby laptops). "
    "Try \"Turn off power throttling\" in Extreme instead.";

// Balanced active; High performance listed unless the machine is a Modern Standby laptop,
// where it is only a template like Ultimate Performance.
FakePowercfg machine(bool has_high_performance = true) {
  FakePowercfg pc;
  pc.plans[balanced] = {};
  (has_high_performance ? pc.plans : pc.templates)[high_perf] = {};
  pc.templates[ultimate] = {};
  pc.active = balanced;
  return pc;
}

TEST(PowerPlans, FirstApplication) {
  struct Case {
    const char* id;
    bool has_high_performance;
    std::vector<ToolCall> calls;
    std::optional<std::string> created;
  };
  const Case cases[] = {
      {"high_perf_plan", true, {powercfg({"/getactivescheme"}), powercfg({"/setactive", high_perf})}, std::nullopt},
      // Typical of Modern Standby laptops: the built-in plan is not there, so it is duplicated.
      {"high_perf_plan", false,
       {powercfg({"/getactivescheme"}), powercfg({"/setactive", high_perf}), powercfg({"-duplicatescheme", high_perf}),
        powercfg({"/setactive", first_made})},
       first_made},
      // The template is never activated itself.
      {"ultimate_plan", true,
       {powercfg({"/getactivescheme"}), powercfg({"-duplicatescheme", ultimate}), powercfg({"/setactive", first_made})},
       first_made},
  };
  for (const Case& c : cases) {
    PowerRig rig(machine(c.has_high_performance));
    ASSERT_EQ(apply_tweak(rig.m, c.id), "Power plan switched") << c.id;
    EXPECT_EQ(rig.m.tool_calls(), c.calls) << c.id;
    EXPECT_EQ(rig.pc.active, c.created.value_or(high_perf)) << c.id;
    EXPECT_EQ(rig.backup(c.id), (std::vector<Saved>{saved::Power{balanced, c.created}})) << c.id;
  }
}

TEST(PowerPlans, UltimateTwiceReusesThePlanCreatedTheFirstTime) {
  PowerRig rig(machine());
  FakePowercfg& pc = rig.pc;
  ASSERT_EQ(apply_tweak(rig.m, "ultimate_plan"), "Power plan switched");
  pc.active = high_perf;  // chosen by hand since; the way back stays Balanced
  const auto before = rig.m.tool_calls().size();

  ASSERT_EQ(apply_tweak(rig.m, "ultimate_plan"), "Power plan switched");
  // The plan active now is read too: it comes back should the record not be kept.
  EXPECT_EQ(rig.calls_since(before),
            (std::vector<ToolCall>{powercfg({"/getactivescheme"}), powercfg({"/setactive", first_made})}));
  EXPECT_EQ(pc.created, 1);
  EXPECT_EQ(pc.active, first_made);
  EXPECT_EQ(rig.backup("ultimate_plan"), (std::vector<Saved>{saved::Power{balanced, first_made}}));
}

TEST(PowerPlans, APlanCreatedEarlierButGoneIsDuplicatedAgain) {
  PowerRig rig(machine());
  FakePowercfg& pc = rig.pc;
  ASSERT_EQ(apply_tweak(rig.m, "ultimate_plan"), "Power plan switched");
  pc.active = balanced;
  pc.plans.erase(first_made);  // deleted by hand
  ASSERT_EQ(apply_tweak(rig.m, "ultimate_plan"), "Power plan switched");
  const std::string second = FakePowercfg::created_guid(2);
  EXPECT_EQ(pc.active, second);
  EXPECT_EQ(rig.backup("ultimate_plan"), (std::vector<Saved>{saved::Power{balanced, second}}));
}

TEST(PowerPlans, EachPlanTweakRefusesWhileTheOtherIsOn) {
  for (const auto& [id, other] : {std::pair{"ultimate_plan", "high_perf_plan"}, std::pair{"high_perf_plan", "ultimate_plan"}}) {
    for (const std::vector<Saved>& other_backup : {std::vector<Saved>{saved::Power{balanced, std::nullopt}},
                                                   std::vector<Saved>{}}) {
      PowerRig rig(machine());
      ASSERT_TRUE(rig.plant(other, other_backup));
      EXPECT_EQ(apply_tweak(rig.m, id),
                std::unexpected(std::string("Turn off the other power plan tweak first."))) << id;
      EXPECT_TRUE(rig.m.tool_calls().empty()) << id;
      EXPECT_FALSE(std::filesystem::exists(rig.backup_file(id))) << id;
    }
  }
}

TEST(PowerPlans, AnUntrustedBackupOfTheOtherDoesNotBlock) {
  PowerRig rig(machine());
  ASSERT_TRUE(rig.plant("high_perf_plan", {saved::Power{"SCHEME_MAX", std::nullopt}}));
  EXPECT_EQ(apply_tweak(rig.m, "ultimate_plan"), "Power plan switched");
}

TEST(PowerPlans, DuplicationFailures) {
  struct Case {
    const char* what;
    std::function<std::expected<std::string, std::string>(const ToolCall&)> duplicate;
    std::string answer;
  };
  const Case cases[] = {
      {"refused", [](const ToolCall&) { return std::unexpected(std::string(powercfg_missing_text)); }, refused_text},
      {"no GUID", [](const ToolCall&) { return std::string("Power Scheme GUID: ?\r\n"); },
       "Windows didn't create the power plan"},
  };
  for (const Case& c : cases) {
    Rig rig;
    FakePowercfg pc = machine();
    rig.m.answer_tools([&](const ToolCall& call) {
      return call.args[0] == "-duplicatescheme" ? c.duplicate(call) : pc.answer(call);
    });
    EXPECT_EQ(apply_tweak(rig.m, "ultimate_plan"), std::unexpected(c.answer)) << c.what;
    EXPECT_EQ(pc.active, balanced) << c.what;
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file("ultimate_plan"))) << c.what;
  }
}

TEST(PowerPlans, ADuplicateThatCannotBeActivatedIsDeletedAgain) {
  PowerRig rig(machine());
  FakePowercfg& pc = rig.pc;
  pc.failing.insert("/setactive " + first_made);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(apply_tweak(rig.m, "ultimate_plan"),
              std::unexpected(std::string(powercfg_missing_text)));
    EXPECT_EQ(rig.m.tool_calls().back(), powercfg({"-delete", first_made}));
    pc.created = 0;  // the next duplicate gets the same GUID, which the plan refuses again
  }
  EXPECT_EQ(pc.plans.size(), 2u) << "no plan left over";
  EXPECT_EQ(pc.active, balanced);
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("ultimate_plan")));
}

TEST(PowerPlans, NoPlaceForTheBackupChangesNothing) {
  PowerRig rig(machine());
  FakePowercfg& pc = rig.pc;
  rig.m.program_data_folder.reset();
  EXPECT_EQ(apply_tweak(rig.m, "high_perf_plan"),
            std::unexpected(std::string("Couldn't find the ProgramData folder")));
  EXPECT_EQ(pc.active, balanced);
  EXPECT_EQ(rig.m.tool_calls(), std::vector<ToolCall>{});
}

TEST(PowerPlans, NoActivePlanChangesNothing) {
  PowerRig rig(machine());
  FakePowercfg& pc = rig.pc;
  pc.failing.insert("/getactivescheme");
  EXPECT_EQ(apply_tweak(rig.m, "high_perf_plan"), std::unexpected(std::string(powercfg_missing_text)));
  EXPECT_EQ(rig.m.tool_calls().size(), 1u);
}

TEST(PowerPlans, PutBackActivatesThePreviousPlanAndDeletesTheCreatedOne) {
  PowerRig rig(machine());
  FakePowercfg& pc = rig.pc;
  ASSERT_EQ(apply_tweak(rig.m, "ultimate_plan"), "Power plan switched");
  const auto before = rig.m.tool_calls().size();
  ASSERT_EQ(revert_tweak(rig.m, "ultimate_plan"), "Reverted");
  EXPECT_EQ(rig.calls_since(before), (std::vector<ToolCall>{powercfg({"/setactive", balanced}),
                                                              powercfg({"-delete", first_made})}));
  EXPECT_EQ(pc.active, balanced);
  EXPECT_EQ(pc.plans, machine().plans);
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("ultimate_plan")));
}

TEST(PowerPlans, PutBackFallsBackToBalanced) {
  const std::string gone = "11111111-2222-3333-4444-555555555555";
  {
    PowerRig rig(machine());
    FakePowercfg& pc = rig.pc;
    pc.plans[first_made] = {};
    pc.active = first_made;
    ASSERT_TRUE(rig.plant("ultimate_plan", {saved::Power{gone, first_made}}));
    ASSERT_EQ(revert_tweak(rig.m, "ultimate_plan"), "Reverted");
    EXPECT_EQ(rig.m.tool_calls(), (std::vector<ToolCall>{powercfg({"/setactive", gone}),
                                                        powercfg({"/setactive", balanced}),
                                                        powercfg({"-delete", first_made})}));
    EXPECT_EQ(pc.plans, machine().plans);
  }
  {
    PowerRig rig(machine());
    FakePowercfg& pc = rig.pc;
    pc.failing.insert("/setactive");
    ASSERT_TRUE(rig.plant("ultimate_plan", {saved::Power{gone, first_made}}));
    EXPECT_EQ(revert_tweak(rig.m, "ultimate_plan"), std::unexpected(std::string(powercfg_missing_text)));
    EXPECT_EQ(rig.m.tool_calls().size(), 2u) << "nothing deleted while the created plan may be active";
    EXPECT_TRUE(std::filesystem::exists(rig.backup_file("ultimate_plan")));
  }
}

TEST(PowerPlans, TrustedRecords) {
  const std::string made = first_made;
  struct Case {
    const char* id;
    Saved record;
    bool trusted;
  };
  const Case cases[] = {
      {"high_perf_plan", saved::Power{balanced, std::nullopt}, true},
      {"ultimate_plan", saved::Power{"381B4222-F694-41F0-9685-FF5BB260DF2E", made}, true},
      {"ultimate_plan", saved::Power{"SCHEME_BALANCED", made}, false},
      {"ultimate_plan", saved::Power{balanced, "x\" & calc"}, false},
      {"ultimate_plan", saved::Power{balanced + " ", std::nullopt}, false},
      // Windows' own plans are never created by duplication; a revert would delete them.
      {"ultimate_plan", saved::Power{high_perf, balanced}, false},
      {"ultimate_plan", saved::Power{balanced, "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C"}, false},
      {"high_perf_plan", saved::Power{balanced, "a1841308-3541-4fab-bc81-f71556f20b4a"}, false},
      {"ultimate_plan", saved::Power{balanced, ultimate}, false},
      {"cpu_min_100", saved::Power{balanced, std::nullopt}, false},
      {"high_perf_plan",
       saved::PowerSetting{balanced, "54533251-82be-4824-96c1-47b60b740d00", "893dee8e-2bef-41e0-89c6-b55d0929964c", 0, 0},
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_power_plan_record(c.id, c.record), c.trusted) << c.id;
}

TEST(PowerPlans, ABackupWithABadPreviousPlanIsRecordedAfresh) {
  PowerRig rig(machine());
  ASSERT_TRUE(rig.plant("ultimate_plan", {saved::Power{"SCHEME_MAX", "not-a-guid"}}));
  EXPECT_EQ(revert_tweak(rig.m, "ultimate_plan"), "Already at your original settings");
  ASSERT_EQ(apply_tweak(rig.m, "ultimate_plan"),
            "Power plan switched. An earlier backup of this tweak could not be used and was set aside.");
  EXPECT_EQ(rig.backup("ultimate_plan"), (std::vector<Saved>{saved::Power{balanced, first_made}}));
  for (const ToolCall& call : rig.m.tool_calls()) {
    for (const std::string& arg : call.args) {
      EXPECT_NE(arg, "SCHEME_MAX");
      EXPECT_NE(arg, "not-a-guid");
    }
  }
}

}  // namespace
}  // namespace kite
