#include "tweaks/inspect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "platform/files.h"
#include "tweaks/fortnite_settings.h"
#include "tweaks/marker_record.h"
#include "tweaks/mechanisms.h"
#include "tweaks/memory_compression.h"
#include "tweaks/power_plans.h"
#include "tweaks/power_rig.h"
#include "tweaks/powercfg.h"
#include "tweaks/power_settings.h"
#include "tweaks/revert.h"

namespace kite {
namespace {

using namespace test;
constexpr auto HKLM = Hive::local_machine;
constexpr auto HKCU = Hive::current_user;
constexpr std::string_view game_bar = "Software\\Microsoft\\GameBar";
constexpr std::string_view games =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games";

// A row as the tests write it: setting, before, sets, now, state.
struct Row {
  std::string setting;
  std::optional<std::string> before;
  std::string sets;
  std::optional<std::string> now;
  std::string state;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.setting << " | " << r.before.value_or("<none>") << " | " << r.sets << " | "
               << r.now.value_or("<none>") << " | " << r.state << "}";
  }
};

std::vector<Row> rows_of(Machine& m, std::string_view id) {
  const auto inspection = inspect_tweak(m, id);
  if (!inspection) return {{"error: " + inspection.error(), {}, {}, {}, {}}};
  std::vector<Row> rows;
  for (const InspectedRow& r : inspection->rows) {
    rows.push_back({r.view.setting, r.view.before, r.view.sets, r.view.now, std::string(row_state_text(r.state))});
  }
  return rows;
}

std::string effect(Machine& m, std::string_view id) {
  for (const AppliedCheck& check : check_applied(m)) {
    if (check.id == id) return std::string(effect_text(check.effect));
  }
  return "<not listed>";
}

std::string registry_bytes(const FakeMachine& m) {
  const auto bytes = write_reg_file(m.snapshot());
  return std::string(bytes.begin(), bytes.end());
}

const std::string auto_game_mode = "HKCU\\Software\\Microsoft\\GameBar \u203a AutoGameModeEnabled";
const std::string allow_game_mode = "HKCU\\Software\\Microsoft\\GameBar \u203a AllowAutoGameMode";

TEST(InspectRegistryPlan, BeforeApplyEachRowSaysWhetherItWillChange) {
  Rig rig;
  rig.m.put(HKCU, game_bar, "AllowAutoGameMode", dword_value(1));
  const auto before = registry_bytes(rig.m);

  const auto inspection = inspect_tweak(rig.m, "game_mode");
  ASSERT_TRUE(inspection);
  EXPECT_FALSE(inspection->applied);
  EXPECT_EQ(rows_of(rig.m, "game_mode"), (std::vector<Row>{
                                             {auto_game_mode, {}, "1", "not set", "will change"},
                                             {allow_game_mode, {}, "1", "1", "already so"},
                                         }));
  EXPECT_EQ(registry_bytes(rig.m), before) << "inspecting changes nothing";
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("game_mode")));
}

TEST(InspectRegistryPlan, AfterApplyThenAnEditBehindItsBackThenReapplyAndRevert) {
  Rig rig;
  rig.m.put(HKCU, game_bar, "AllowAutoGameMode", dword_value(0));
  const auto original = registry_bytes(rig.m);
  ASSERT_TRUE(apply_tweak(rig.m, "game_mode"));
  EXPECT_TRUE(inspect_tweak(rig.m, "game_mode")->applied);
  EXPECT_EQ(rows_of(rig.m, "game_mode"), (std::vector<Row>{
                                             {auto_game_mode, "not set", "1", "1", "as set"},
                                             {allow_game_mode, "0", "1", "1", "as set"},
                                         }));
  EXPECT_EQ(effect(rig.m, "game_mode"), "in effect");

  rig.m.put(HKCU, game_bar, "AllowAutoGameMode", dword_value(0));
  EXPECT_EQ(rows_of(rig.m, "game_mode")[1], (Row{allow_game_mode, "0", "1", "0", "changed since"}));
  EXPECT_EQ(effect(rig.m, "game_mode"), "partly");

  ASSERT_TRUE(apply_tweak(rig.m, "game_mode"));
  EXPECT_EQ(rows_of(rig.m, "game_mode")[1], (Row{allow_game_mode, "0", "1", "1", "as set"}));
  ASSERT_EQ(revert_tweak(rig.m, "game_mode"), "Reverted");
  EXPECT_EQ(registry_bytes(rig.m), original) << "the first backup stayed the way back";
}

TEST(InspectRegistryPlan, AValueOfAnotherTypeIsNamedWithItsTypeAndDoesNotHold) {
  Rig rig;
  rig.m.put(HKCU, game_bar, "AllowAutoGameMode", sz_value("1"));
  rig.m.put(HKLM, games, "Scheduling Category", dword_value(1));
  EXPECT_EQ(rows_of(rig.m, "game_mode")[1], (Row{allow_game_mode, {}, "1", "\"1\" (REG_SZ)", "will change"}));
  EXPECT_EQ(rows_of(rig.m, "gpu_priority_games")[2],
            (Row{"HKLM\\" + std::string(games) + " \u203a Scheduling Category", {}, "\"High\"", "1 (REG_DWORD)",
                 "will change"}));

  ASSERT_TRUE(apply_tweak(rig.m, "game_mode"));
  EXPECT_EQ(rows_of(rig.m, "game_mode")[1], (Row{allow_game_mode, "\"1\" (REG_SZ)", "1", "1", "as set"}));
}

TEST(InspectRegistryPlan, AStringWithoutItsClosingNulStillHolds) {
  Rig rig;
  auto high = sz_value("High");
  high.data.resize(high.data.size() - 2);
  rig.m.put(HKLM, games, "SFIO Priority", high);
  EXPECT_EQ(rows_of(rig.m, "gpu_priority_games")[3].state, "already so");
}

TEST(InspectRegistryPlan, ABackupThatFailsTheCheckShowsNoBeforeAtAll) {
  Rig rig;
  ASSERT_TRUE(apply_tweak(rig.m, "game_mode"));
  // Planted: a record of a value the tweak never writes, next to a "before" the user never had.
  ASSERT_TRUE(save_backup(rig.m, "game_mode",
                          {saved::Reg{false, std::string(game_bar), "AllowAutoGameMode", dword_value(77)},
                           saved::Reg{true, "SOFTWARE\\Elsewhere", "Value", dword_value(77)}}));
  const auto inspection = inspect_tweak(rig.m, "game_mode");
  ASSERT_TRUE(inspection);
  EXPECT_TRUE(inspection->applied);
  EXPECT_EQ(rows_of(rig.m, "game_mode"), (std::vector<Row>{
                                             {auto_game_mode, {}, "1", "1", "as set"},
                                             {allow_game_mode, {}, "1", "1", "as set"},
                                         }));
}

TEST(InspectRegistryPlan, AValueThatCannotBeReadIsCantCheckNeverAGuess) {
  Rig rig;
  ASSERT_TRUE(apply_tweak(rig.m, "game_mode"));
  rig.m.fail(RegOp::query, HKCU, std::string(game_bar), "AutoGameModeEnabled", win_error::access_denied);
  EXPECT_EQ(rows_of(rig.m, "game_mode")[0], (Row{auto_game_mode, "not set", "1", {}, "can't check"}));
  EXPECT_EQ(effect(rig.m, "game_mode"), "in effect") << "the row that can be read holds";

  rig.m.fail(RegOp::query, HKCU, std::string(game_bar), "AllowAutoGameMode", win_error::access_denied);
  EXPECT_EQ(effect(rig.m, "game_mode"), "can't check");
}

// The preview and the check of every applied tweak say the same of a setting: another applied
// tweak writing it since is the player's own choice, anybody else writing it undoes the tweak.
TEST(CheckApplied, ASettingAnotherAppliedTweakWroteSinceIsOverriddenNotUndone) {
  constexpr std::string_view collection = "SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection";
  const std::string allow = "HKLM\\" + std::string(collection) + " \u203a AllowTelemetry";
  struct Case {
    const char* what;
    std::optional<std::uint32_t> written_later;  // by someone else, after both tweaks
    Row row;
    std::string effect, other_effect;
  };
  const Case cases[] = {
      {"taken over by the other tweak", std::nullopt, {allow, "not set", "0", "1", "set by another tweak"},
       "in effect", "in effect"},
      {"changed by another program", 3, {allow, "not set", "0", "3", "changed since"}, "not at all", "partly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_TRUE(apply_tweak(rig.m, "disable_diagnostic_data"));
    ASSERT_TRUE(apply_tweak(rig.m, "disable_telemetry"));        // AllowTelemetry 0 over the other's 1
    ASSERT_TRUE(apply_tweak(rig.m, "disable_diagnostic_data"));  // and 1 again
    if (c.written_later) rig.m.put(HKLM, collection, "AllowTelemetry", dword_value(*c.written_later));
    EXPECT_EQ(rows_of(rig.m, "disable_telemetry")[0], c.row);
    EXPECT_EQ(effect(rig.m, "disable_telemetry"), c.effect);
    EXPECT_EQ(effect(rig.m, "disable_diagnostic_data"), c.other_effect);
  }
}

TEST(InspectTweak, AnUnknownIdentifierIsRefusedWithoutTouchingTheBackups) {
  Rig rig;
  for (std::string id : {"nope", "GAME_MODE", "", "../game_mode"}) {
    const auto inspection = inspect_tweak(rig.m, id);
    ASSERT_FALSE(inspection) << id;
    EXPECT_EQ(inspection.error(), "Unknown tweak: " + id);
  }
}

TEST(CheckApplied, SumsUpEachAppliedTweakAndSkipsWhatNoMechanismServes) {
  Rig rig;
  for (std::string_view id : {"game_mode", "disable_game_dvr", "fso_off"}) ASSERT_TRUE(apply_tweak(rig.m, id));
  // disable_game_dvr: both values put back behind the program's back; fso_off: one of four.
  rig.m.put(HKCU, "System\\GameConfigStore", "GameDVR_Enabled", dword_value(1));
  rig.m.put(HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR", "AppCaptureEnabled", dword_value(1));
  rig.m.put(HKCU, "System\\GameConfigStore", "GameDVR_FSEBehavior", dword_value(0));
  ASSERT_TRUE(save_backup(rig.m, "not_a_tweak", {}));
  const auto before = registry_bytes(rig.m);
  const auto tools_before = rig.m.tool_calls().size();

  std::vector<std::pair<std::string, std::string>> checks;
  for (const AppliedCheck& check : check_applied(rig.m)) checks.emplace_back(check.id, effect_text(check.effect));
  EXPECT_EQ(checks, (std::vector<std::pair<std::string, std::string>>{
                        {"disable_game_dvr", "not at all"}, {"fso_off", "partly"}, {"game_mode", "in effect"}}));
  EXPECT_EQ(registry_bytes(rig.m), before);
  EXPECT_EQ(rig.m.tool_calls().size(), tools_before) << "registry plans are read, nothing is run";
}

TEST(EffectOf, CountsOnlyTheRowsThatCanBeRead) {
  const SettingView holds{"a", {}, "1", "1", true};
  const SettingView differs{"b", {}, "1", "0", false};
  const SettingView unread{"c", {}, "1", {}, false};
  const struct {
    std::vector<SettingView> rows;
    Effect effect;
  } cases[] = {
      {{holds, holds}, Effect::in_effect},
      {{holds, unread}, Effect::in_effect},
      {{holds, differs}, Effect::partly},
      {{differs, unread}, Effect::not_at_all},
      {{unread}, Effect::cant_check},
      {{}, Effect::cant_check},
  };
  for (const auto& c : cases) EXPECT_EQ(effect_text(effect_of(c.rows)), effect_text(c.effect)) << c.rows.size();
}

TEST(RegistryValueText, AsAPersonReadsIt) {
  RegValue qword{reg_type::qword, {1, 0, 0, 0, 0, 0, 0, 0}};
  RegValue multi = sz_value("a");
  multi.type = reg_type::multi_sz;
  multi.data.insert(multi.data.end() - 2, {0, 0, 'b', 0});
  multi.data.insert(multi.data.end(), {0, 0});
  RegValue expand = sz_value("%TEMP%");
  expand.type = reg_type::expand_sz;
  const struct {
    std::optional<RegValue> value;
    std::uint32_t written;
    std::string text;
  } cases[] = {
      {dword_value(1), reg_type::dword, "1"},
      {dword_value(0xFFFFFFFF), reg_type::dword, "4294967295 (0xffffffff)"},
      {sz_value("High"), reg_type::sz, "\"High\""},
      {sz_value("High"), reg_type::dword, "\"High\" (REG_SZ)"},
      {dword_value(2), reg_type::sz, "2 (REG_DWORD)"},
      {std::nullopt, reg_type::dword, "not set"},
      {qword, reg_type::dword, "1 (REG_QWORD)"},
      {expand, reg_type::sz, "\"%TEMP%\" (REG_EXPAND_SZ)"},
      {multi, reg_type::sz, "\"a\", \"b\" (REG_MULTI_SZ)"},
      {RegValue{reg_type::binary, {1, 0xab}}, reg_type::dword, "01 ab (REG_BINARY)"},
      {RegValue{reg_type::dword, {1, 2}}, reg_type::dword, "01 02"},
      {RegValue{reg_type::binary, {}}, reg_type::dword, "(empty) (REG_BINARY)"},
      {RegValue{reg_type::binary, std::vector<std::uint8_t>(20, 0)}, reg_type::dword,
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \u2026 (REG_BINARY)"},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_value_text(c.value, c.written), c.text);
}

// ---- power settings and plans -------------------------------------------------------------

const std::string balanced = balanced_guid;
const std::string high_perf = high_performance_guid;
const std::string processor = "54533251-82be-4824-96c1-47b60b740d00";
const std::string min_state = "893dee8e-2bef-41e0-89c6-b55d0929964c";
const std::string min_state_ac = "Balanced \u203a Minimum processor state, plugged in";
const std::string min_state_dc = "Balanced \u203a Minimum processor state, on battery";

// The processor minimum at 5 on mains and 100 on battery; Ultimate Performance as a template.
FakePowercfg power_machine() {
  FakePowercfg pc = two_plans_with_every_setting();
  for (auto& [guid, indexes] : pc.plans) indexes[FakePowercfg::key(processor, min_state)] = {5, 100};
  pc.templates[ultimate_guid] = {};
  return pc;
}

bool changes_something(const ToolCall& call) {
  return call.args.empty() || !(call.args[0] == "/getactivescheme" || call.args[0] == "/query" || call.args[0] == "/list");
}

TEST(InspectPowerSetting, BeforeAfterAndChangedSince) {
  PowerRig rig(power_machine());
  EXPECT_EQ(rows_of(rig.m, "cpu_min_100"), (std::vector<Row>{
                                               {min_state_ac, {}, "100", "5", "will change"},
                                               {min_state_dc, {}, "100", "100", "already so"},
                                           }));
  ASSERT_TRUE(apply_tweak(rig.m, "cpu_min_100"));
  EXPECT_EQ(rows_of(rig.m, "cpu_min_100"), (std::vector<Row>{
                                               {min_state_ac, "5", "100", "100", "as set"},
                                               {min_state_dc, "100", "100", "100", "as set"},
                                           }));
  rig.pc.plans[balanced][FakePowercfg::key(processor, min_state)].second = 20;
  EXPECT_EQ(rows_of(rig.m, "cpu_min_100")[1], (Row{min_state_dc, "100", "100", "20", "changed since"}));
  const auto from = rig.m.tool_calls().size();
  EXPECT_EQ(effect(rig.m, "cpu_min_100"), "partly");
  for (const ToolCall& call : rig.calls_since(from)) EXPECT_FALSE(changes_something(call)) << call.args[0];
}

// Only the active plan's setting is in effect: once another plan is active, that plan is read,
// with no value before while the backup has none for it.
TEST(InspectPowerSetting, TheActivePlanIsReadNotTheRecordedOne) {
  PowerRig rig(power_machine());
  ASSERT_TRUE(apply_tweak(rig.m, "cpu_min_100"));
  rig.pc.active = high_perf;
  const auto row = rows_of(rig.m, "cpu_min_100")[0];
  EXPECT_EQ(row.setting, "High performance \u203a Minimum processor state, plugged in");
  EXPECT_EQ(row.before, std::nullopt);
  EXPECT_EQ(row.state, "changed since");
  EXPECT_EQ(effect(rig.m, "cpu_min_100"), "partly");  // its battery minimum was 100 already
}

TEST(InspectPowerSetting, AnUntrustedBackupShowsNoBeforeAndItsPlanIsNeverQueried) {
  PowerRig rig(power_machine());
  const std::string planted = "00000000-0000-0000-0000-0000000000aa";
  ASSERT_TRUE(rig.plant("cpu_min_100", {saved::PowerSetting{planted, processor, "0cc5b647-c1df-4637-891a-dec35c318583", 9, 9}}));
  EXPECT_EQ(rows_of(rig.m, "cpu_min_100"), (std::vector<Row>{
                                               {min_state_ac, {}, "100", "5", "changed since"},
                                               {min_state_dc, {}, "100", "100", "as set"},
                                           }));
  for (const ToolCall& call : rig.m.tool_calls()) {
    for (const std::string& arg : call.args) EXPECT_NE(arg, planted);
  }
}

TEST(InspectPowerSetting, ASettingThePlanLacksIsCantCheck) {
  FakePowercfg pc = power_machine();
  pc.plans[balanced].erase(FakePowercfg::key(processor, min_state));
  PowerRig rig(pc);
  EXPECT_EQ(rows_of(rig.m, "cpu_min_100"), (std::vector<Row>{
                                               {min_state_ac, {}, "100", {}, "can't check"},
                                               {min_state_dc, {}, "100", {}, "can't check"},
                                           }));
}

TEST(InspectPowerPlan, TheActivePlanBeforeAfterAndChangedSince) {
  PowerRig rig(power_machine());
  EXPECT_EQ(rows_of(rig.m, "high_perf_plan"),
            (std::vector<Row>{{"Active power plan", {}, "High performance", "Balanced", "will change"}}));
  ASSERT_TRUE(apply_tweak(rig.m, "high_perf_plan"));
  EXPECT_EQ(rows_of(rig.m, "high_perf_plan"),
            (std::vector<Row>{{"Active power plan", "Balanced", "High performance", "High performance", "as set"}}));
  rig.pc.active = balanced;
  EXPECT_EQ(rows_of(rig.m, "high_perf_plan")[0].state, "changed since");
  EXPECT_EQ(effect(rig.m, "high_perf_plan"), "not at all");
}

TEST(InspectPowerPlan, TheCopyTheTweakMadeCountsAsItsTarget) {
  PowerRig rig(power_machine());
  ASSERT_TRUE(apply_tweak(rig.m, "ultimate_plan"));
  EXPECT_EQ(rows_of(rig.m, "ultimate_plan"),
            (std::vector<Row>{{"Active power plan", "Balanced", "Ultimate Performance (a copy)",
                               "Ultimate Performance (a copy)", "as set"}}));
  EXPECT_EQ(effect(rig.m, "ultimate_plan"), "in effect");
}

TEST(InspectPowerPlan, AnUntrustedBackupShowsNoBeforeAndItsCreatedPlanDoesNotCount) {
  PowerRig rig(power_machine());
  // Planted: Balanced as the plan "created", which no duplicate can be.
  ASSERT_TRUE(rig.plant("ultimate_plan", {saved::Power{high_perf, balanced}}));
  EXPECT_EQ(rows_of(rig.m, "ultimate_plan"),
            (std::vector<Row>{{"Active power plan", {}, "Ultimate Performance (a copy)", "Balanced", "changed since"}}));
  EXPECT_EQ(effect(rig.m, "ultimate_plan"), "not at all");
}

TEST(ListedName, TheNameInParenthesesOnThePlansLine) {
  const std::string out =
      "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Ausbalanciert)\r\n"
      "Power Scheme GUID: 00000000-0000-0000-0000-000000000001  (My (own) plan) *\r\n"
      "Power Scheme GUID: 00000000-0000-0000-0000-000000000002\r\n(Not its name)\r\n";
  EXPECT_EQ(listed_name(out, "381B4222-F694-41F0-9685-FF5BB260DF2E"), "Ausbalanciert");
  EXPECT_EQ(listed_name(out, "00000000-0000-0000-0000-000000000001"), "My (own) plan");
  EXPECT_EQ(listed_name(out, "00000000-0000-0000-0000-000000000002"), std::nullopt);
  EXPECT_EQ(listed_name(out, "00000000-0000-0000-0000-000000000003"), std::nullopt);
}

// ---- the network, boot and memory mechanisms -------------------------------------------

using ToolResult = std::expected<std::string, std::string>;

TEST(InspectInterfaceValues, RecordedInterfacesAreReadBackAndUnknownOnesCannotBeChecked) {
  Rig rig;
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{0A1B2C3D-0000-1111-2222-333344445555}";
  const std::string each = "Each connected adapter's interface \u203a ";
  EXPECT_EQ(rows_of(rig.m, "nagle_off"), (std::vector<Row>{{each + "TcpNoDelay", {}, "1", {}, "can't check"},
                                                           {each + "TcpAckFrequency", {}, "1", {}, "can't check"}}));
  ASSERT_TRUE(save_backup(rig.m, "nagle_off", {saved::Reg{true, key, "TcpNoDelay", std::nullopt},
                                               saved::Reg{true, key, "TcpAckFrequency", dword_value(2)}}));
  rig.m.put(HKLM, key, "TcpNoDelay", dword_value(1));
  rig.m.put(HKLM, key, "TcpAckFrequency", sz_value("1"));
  EXPECT_EQ(rows_of(rig.m, "nagle_off"), (std::vector<Row>{
                                             {"HKLM\\" + key + " \u203a TcpNoDelay", "not set", "1", "1", "as set"},
                                             {"HKLM\\" + key + " \u203a TcpAckFrequency", "2", "1", "\"1\" (REG_SZ)", "changed since"},
                                         }));
  EXPECT_EQ(effect(rig.m, "nagle_off"), "partly");
}

// What the one read-back script prints on a machine with a wired adapter (12), a Wi-Fi adapter
// (18) and a USB adapter (7), the tweaks below switched on but Windows having put adapter 7's
// servers back.
constexpr std::string_view read_back =
    "adapter|12|Up|True|False|{6F4C2A1E-8B3D-4E57-9A10-2C7D5E9F0B31}\r\n"
    "dns|12|1.1.1.1,1.0.0.1\r\n"
    "power|12|AllowComputerToTurnOffDevice=Disabled|WakeOnMagicPacket=Disabled\r\n"
    "adapter|18|Up|True|True|{B2E9D4A7-3C61-4F08-8E5B-71A0C4D2F936}\r\n"
    "dns|18|1.1.1.1,1.0.0.1\r\n"
    "power|18|AllowComputerToTurnOffDevice=Enabled|WakeOnMagicPacket=Disabled\r\n"
    "roaming|18|0|0|Lowest\r\n"
    "adapter|7|Up|True|False|{E7A31C58-94D2-4B6F-A0C3-5D18F26B7E40}\r\n"
    "dns|7|9.9.9.9,149.112.112.112\r\n"
    "compression|False\r\n"
    "paging|manual\r\n"
    "memory|32768\r\n"
    "pagefile|C:\\pagefile.sys|8192|16384\r\n"
    "pagefile|D:\\pagefile.sys|8192|16384\r\n"
    "end\r\n";

// DNS servers, power management, roaming, memory compression and the pagefiles are read back,
// all of them by one PowerShell start however many tweaks the check covers; a read that does
// not run to its end is no answer.
TEST(InspectReadBack, NetworkAndMemoryTweaksAreReadBackByOneScriptPerCheck) {
  Rig rig;
  std::string answer(read_back);
  rig.m.answer_tools([&](const ToolCall& call) -> ToolResult {
    if (call.program == "powershell.exe" && call.args.back() == readback_script()) return answer;
    return std::unexpected(std::string("unexpected script"));
  });
  const auto powershell_starts = [&] {
    const auto calls = rig.m.tool_calls();
    return std::count_if(calls.begin(), calls.end(), [](const ToolCall& c) { return c.program == "powershell.exe"; });
  };
  const std::string servers = " \u203a DNS servers";
  // Without a backup: every connected physical adapter, as it is now.
  EXPECT_EQ(rows_of(rig.m, "google_dns"), (std::vector<Row>{
      {"Adapter 12" + servers, {}, "8.8.8.8, 8.8.4.4", "1.1.1.1, 1.0.0.1", "will change"},
      {"Adapter 18" + servers, {}, "8.8.8.8, 8.8.4.4", "1.1.1.1, 1.0.0.1", "will change"},
      {"Adapter 7" + servers, {}, "8.8.8.8, 8.8.4.4", "9.9.9.9, 149.112.112.112", "will change"},
  }));
  ASSERT_TRUE(save_backup(rig.m, "cloudflare_dns", {saved::Dns{{{12, ""}, {18, ""}, {7, "9.9.9.9,149.112.112.112"}, {3, ""}}}}));
  ASSERT_TRUE(save_backup(rig.m, "wifi_power_off",
                          {marker_record("wifi_power_marker", "applied",
                                         marker_text("12|AllowComputerToTurnOffDevice=Enabled|WakeOnMagicPacket=Enabled\n"
                                                     "18|AllowComputerToTurnOffDevice=Enabled|WakeOnMagicPacket=Enabled"))}));
  ASSERT_TRUE(save_backup(rig.m, "wifi_roaming_off", {marker_record("wifi_roaming_marker", "applied", marker_text("18|2|Medium"))}));
  ASSERT_TRUE(save_backup(rig.m, "custom_pagefile",
                          {marker_record("pagefile_marker", "config",
                                         marker_text("manual|8192|16384|4096|8192\nfile|C:\\pagefile.sys|4096|8192\n"
                                                     "file|D:\\pagefile.sys|2048|2048"))}));
  ASSERT_TRUE(save_backup(rig.m, "disable_memory_compression", {marker_record("memory_compression_marker", "was_on", marker_flag(true))}));

  EXPECT_EQ(rows_of(rig.m, "cloudflare_dns"), (std::vector<Row>{
      {"Adapter 12" + servers, "automatic (DHCP)", "1.1.1.1, 1.0.0.1", "1.1.1.1, 1.0.0.1", "as set"},
      {"Adapter 18" + servers, "automatic (DHCP)", "1.1.1.1, 1.0.0.1", "1.1.1.1, 1.0.0.1", "as set"},
      {"Adapter 7" + servers, "9.9.9.9, 149.112.112.112", "1.1.1.1, 1.0.0.1", "9.9.9.9, 149.112.112.112", "changed since"},
      {"Adapter 3" + servers, "automatic (DHCP)", "1.1.1.1, 1.0.0.1", {}, "can't check"},  // gone since
  }));
  EXPECT_EQ(rows_of(rig.m, "wifi_power_off"), (std::vector<Row>{
      {"Adapter 12 \u203a Power management", "on", "off", "off", "as set"},
      {"Adapter 18 \u203a Power management", "on", "off", "on", "changed since"},
  }));
  EXPECT_EQ(rows_of(rig.m, "wifi_roaming_off")[0].state, "as set");
  EXPECT_EQ(rows_of(rig.m, "custom_pagefile"), (std::vector<Row>{
      {"Virtual memory \u203a Pagefile", "C:\\pagefile.sys 4096\u20138192 MB, D:\\pagefile.sys 2048\u20132048 MB",
       "a fixed size for the installed memory", "C:\\pagefile.sys 8192\u201316384 MB, D:\\pagefile.sys 8192\u201316384 MB",
       "as set"},
  }));
  EXPECT_EQ(rows_of(rig.m, "disable_memory_compression"),
            (std::vector<Row>{{"Memory manager \u203a Memory compression", "on", "off", "off", "as set"}}));

  const auto before = powershell_starts();
  std::map<std::string, std::string> effects;
  for (const AppliedCheck& check : check_applied(rig.m)) effects[check.id] = std::string(effect_text(check.effect));
  EXPECT_EQ(effects, (std::map<std::string, std::string>{{"cloudflare_dns", "partly"},
                                                         {"custom_pagefile", "in effect"},
                                                         {"disable_memory_compression", "in effect"},
                                                         {"wifi_power_off", "partly"},
                                                         {"wifi_roaming_off", "in effect"}}));
  EXPECT_EQ(powershell_starts() - before, 1) << "one read-back run serves the whole check";

  // A driver puts roaming back, the memory manager compresses again, the system manages paging.
  answer = std::regex_replace(std::string(read_back), std::regex("roaming\\|18\\|0\\|0\\|Lowest"), "roaming|18|2|0|Medium");
  answer = std::regex_replace(answer, std::regex("compression\\|False"), "compression|True");
  answer = std::regex_replace(answer, std::regex("paging\\|manual"), "paging|auto");
  EXPECT_EQ(rows_of(rig.m, "wifi_roaming_off"), (std::vector<Row>{
      {"Adapter 18 \u203a Roaming Aggressiveness", "Medium", "Lowest", "Medium", "changed since"}}));
  EXPECT_EQ(effect(rig.m, "disable_memory_compression"), "not at all");
  EXPECT_EQ(rows_of(rig.m, "custom_pagefile")[0].now, "system-managed");
  EXPECT_EQ(effect(rig.m, "custom_pagefile"), "not at all");

  // Cut short, or refused: nothing of it counts, and nothing is guessed.
  for (const std::string& broken : {std::string(read_back.substr(0, read_back.size() - 5)), std::string("no|end")}) {
    answer = broken;
    for (const AppliedCheck& check : check_applied(rig.m)) EXPECT_EQ(effect_text(check.effect), "can't check") << check.id;
  }
  rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("Access denied")); });
  for (const AppliedCheck& check : check_applied(rig.m)) EXPECT_EQ(effect_text(check.effect), "can't check") << check.id;
}

TEST(InspectBootOption, TheEntrysListingBeforeAndNowWithoutRegardToCase) {
  Rig rig;
  std::string listing = "identifier              {current}\r\ndescription             Windows 10\r\n";
  rig.m.answer_tools([&](const ToolCall& call) -> ToolResult {
    if (call.program == "bcdedit") return listing;
    return std::unexpected(std::string("not here"));
  });
  const std::string option = "Boot entry {current} \u203a disabledynamictick";
  EXPECT_EQ(rows_of(rig.m, "full_tick_off"), (std::vector<Row>{{option, {}, "yes", "not set", "will change"}}));
  ASSERT_TRUE(save_backup(rig.m, "full_tick_off", {marker_record("bcdedit_full_tick_off", "backup", marker_text(listing))}));
  listing += "disabledynamictick      Yes\r\n";
  EXPECT_EQ(rows_of(rig.m, "full_tick_off"), (std::vector<Row>{{option, "not set", "yes", "Yes", "as set"}}));
  rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("Access is denied.")); });
  EXPECT_EQ(rows_of(rig.m, "full_tick_off"), (std::vector<Row>{{option, "not set", "yes", {}, "can't check"}}));
  // A marker of the other option is not this tweak's: no value before.
  ASSERT_TRUE(save_backup(rig.m, "full_tick_off", {marker_record("bcdedit_bcdedit_tso_off", "backup", marker_text("x"))}));
  EXPECT_EQ(rows_of(rig.m, "full_tick_off")[0].before, std::nullopt);
}

TEST(InspectGameSettings, EachEditedKeyBeforeAfterAndAfterTheGameRewroteIt) {
  Rig rig;
  const std::string_view id = fortnite_tweak_ids().front();
  const auto edits = fortnite_edits(id);
  ASSERT_FALSE(edits.empty());
  const auto file = rig.dir.path() / "FortniteGame" / "Saved" / "Config" / "WindowsClient" / "GameUserSettings.ini";
  const auto rows = [&] { return rows_of(rig.m, id); };
  EXPECT_EQ(rows().front().state, "can't check") << "no file to read";

  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_atomic(file, "[" + std::string(edits[0].section) + "]\r\n" + std::string(edits[0].key) + "=Elsewhere\r\n"));
  const std::string name = "GameUserSettings.ini \u203a [" + std::string(edits[0].section) + "] " + std::string(edits[0].key);
  EXPECT_EQ(rows().front(), (Row{name, {}, std::string(edits[0].value), "Elsewhere", "will change"}));
  if (edits.size() > 1) {
    EXPECT_EQ(rows()[1].now, "not set");
  }

  ASSERT_TRUE(apply_tweak(rig.m, id));
  for (const Row& row : rows()) EXPECT_EQ(row.state, "as set") << row;
  EXPECT_EQ(rows().front().before, "Elsewhere");
  // The game writes the file anew on exit, here without the key.
  ASSERT_TRUE(write_file_atomic(file, "[" + std::string(edits[0].section) + "]\r\n"));
  EXPECT_EQ(rows().front(), (Row{name, "Elsewhere", std::string(edits[0].value), "not set", "changed since"}));
  EXPECT_EQ(effect(rig.m, id), "not at all");
}

TEST(Mechanisms, EveryRowReadsItsSettingsBack) {
  for (const Mechanism* mechanism : mechanisms()) {
    EXPECT_NE(mechanism->inspect, nullptr) << mechanism->name;
    Rig rig;
    for (std::string_view id : mechanism->ids()) {
      const auto inspection = inspect_tweak(rig.m, id);
      ASSERT_TRUE(inspection) << id;
      EXPECT_FALSE(inspection->applied) << id;
    }
  }
}

}  // namespace
}  // namespace kite
