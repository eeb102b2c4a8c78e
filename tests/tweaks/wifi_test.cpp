#include "tweaks/wifi.h"

#include <gtest/gtest.h>

#include "tweaks/backup_trust.h"
#include "tweaks/documented_script.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

using test::Rig;
using test::ToolCall;
using ToolResult = std::expected<std::string, std::string>;

saved::Reg marker(std::string path, std::optional<RegValue> old = std::nullopt) {
  return saved::Reg{true, std::move(path), "applied", std::move(old)};
}

TEST(WifiScripts, MatchTheDocumentedTextExactly) {
  for (const std::string id : {"wifi_power_off", "wifi_roaming_off"}) {
    EXPECT_EQ(wifi_script(id), test::documented_script(id)) << id;
    EXPECT_EQ(wifi_revert_script(id), test::documented_script(id + "_revert")) << id;
  }
  EXPECT_TRUE(wifi_script("nagle_off").empty());
}

TEST(WifiScripts, TheWayBackSelectsTheAdaptersTheChangeDid) {
  const std::string_view power = wifi_script("wifi_power_off");
  const std::string_view back = wifi_revert_script("wifi_power_off");
  const auto selection = [](std::string_view script) {
    const auto from = script.find("$adapters = ");
    return script.substr(from, script.find('\n', from) - from);
  };
  EXPECT_EQ(selection(power), selection(back));
}

RegValue text(std::string_view t) { return RegValue{reg_type::sz, std::vector<std::uint8_t>(t.begin(), t.end())}; }

constexpr std::string_view listing =
    "12|AllowComputerToTurnOffDevice=Enabled|DeviceSleepOnDisconnect=Disabled|WakeOnPattern=Enabled\r\n"
    "18|AllowComputerToTurnOffDevice=Disabled|SelectiveSuspend=Unsupported\r\n";

// Answers the listing to the query and ok to every other script.
ToolResult answer(const ToolCall& call, ToolResult listed = std::string(listing)) {
  if (call.args.back() == power_management_query()) return listed;
  return std::string("2");
}

std::vector<std::string> scripts(const test::FakeMachine& m) {
  std::vector<std::string> out;
  for (const ToolCall& call : m.tool_calls()) out.push_back(call.args.back());
  return out;
}

TEST(ApplyWifiTweak, PowerSavingListsTheAdaptersFirstAndKeepsTheListing) {
  Rig rig;
  rig.m.answer_tools([](const ToolCall& call) { return answer(call); });
  EXPECT_EQ(apply_wifi_tweak(rig.m, "wifi_power_off"), "Wi-Fi power saving disabled");
  EXPECT_EQ(scripts(rig.m), (std::vector<std::string>{std::string(power_management_query()),
                                                      std::string(wifi_script("wifi_power_off"))}));
  const std::string_view kept = std::string_view(listing).substr(0, listing.size() - 2);  // trimmed
  EXPECT_EQ(load_backup(rig.m, "wifi_power_off"), (std::vector<Saved>{marker("wifi_power_marker", text(kept))}));

  // Without a listing the marker is the plain one, and the way back is the fixed script.
  for (const ToolResult& listed : {ToolResult(std::unexpected(std::string("Access denied"))), ToolResult(std::string("\r\n"))}) {
    Rig unlisted;
    unlisted.m.answer_tools([&](const ToolCall& call) { return answer(call, listed); });
    ASSERT_TRUE(apply_wifi_tweak(unlisted.m, "wifi_power_off"));
    EXPECT_EQ(load_backup(unlisted.m, "wifi_power_off"), (std::vector<Saved>{marker("wifi_power_marker")}));
  }
}

TEST(ApplyWifiTweak, RoamingRecordsItsMarkerAfterTheChange) {
  Rig rig;
  rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::string("ok"); });
  EXPECT_EQ(apply_wifi_tweak(rig.m, "wifi_roaming_off"), "Wi-Fi roaming aggressiveness set to lowest");
  EXPECT_EQ(scripts(rig.m), std::vector<std::string>{std::string(wifi_script("wifi_roaming_off"))});
  EXPECT_EQ(load_backup(rig.m, "wifi_roaming_off"), (std::vector<Saved>{marker("wifi_roaming_marker")}));
}

TEST(ApplyWifiTweak, AFailedChangeRecordsNothing) {
  for (const char* id : {"wifi_power_off", "wifi_roaming_off"}) {
    Rig rig;
    rig.m.answer_tools([](const ToolCall& call) -> ToolResult {
      if (call.args.back() == power_management_query()) return std::string(listing);
      return std::unexpected(std::string("No wireless adapters found"));
    });
    EXPECT_EQ(apply_wifi_tweak(rig.m, id).error(), "No wireless adapters found");
    EXPECT_FALSE(std::filesystem::exists(rig.backup_file(id)));
  }
}

TEST(PowerManagementRestore, SetsBackWhatTheListingShowed) {
  EXPECT_EQ(power_management_restore_script(listing),
            "\n"
            "Get-NetAdapter -InterfaceIndex 12 -ErrorAction SilentlyContinue | ForEach-Object {\n"
            "  Enable-NetAdapterPowerManagement -Name $_.Name -ErrorAction SilentlyContinue\n"
            "  Set-NetAdapterPowerManagement -Name $_.Name -DeviceSleepOnDisconnect Disabled -WakeOnPattern Enabled -ErrorAction SilentlyContinue\n"
            "}\n"
            "Get-NetAdapter -InterfaceIndex 18 -ErrorAction SilentlyContinue | ForEach-Object {\n"
            "  Disable-NetAdapterPowerManagement -Name $_.Name -ErrorAction SilentlyContinue\n"
            "}\n");
  // Only numbers, the cmdlets' own feature names and the two settings reach the script.
  const std::vector<std::string_view> unusable = {
      "",
      "no index|WakeOnPattern=Enabled",
      "12",
      "12|WakeOnPattern=Unsupported|SelectiveSuspend=enabled|DeviceSleepOnDisconnect= Enabled",
      "12|WakeOnPattern; Remove-Item C:\\ -Recurse=Enabled|Wake`OnPattern=Enabled",
      "12|Name=Enabled|ErrorAction=Enabled|WakeOnPattern=Enabled'; calc; '",
      "-1|WakeOnPattern=Enabled",
      "12);calc;(|WakeOnPattern=Enabled",
  };
  for (std::string_view text : unusable) EXPECT_EQ(power_management_restore_script(text), "") << text;
}

TEST(PutBackWifiTweak, RunsTheWayBackWhateverItAnswers) {
  const std::vector<std::tuple<std::string_view, std::vector<Saved>, std::string>> cases = {
      {"wifi_power_off", {marker("wifi_power_marker", text(listing))}, power_management_restore_script(listing)},
      {"wifi_power_off", {marker("wifi_power_marker")}, std::string(wifi_revert_script("wifi_power_off"))},
      {"wifi_power_off", {marker("wifi_power_marker", text("junk"))}, std::string(wifi_revert_script("wifi_power_off"))},
      {"wifi_power_off", {}, std::string(wifi_revert_script("wifi_power_off"))},
      {"wifi_roaming_off", {marker("wifi_roaming_marker")}, std::string(wifi_revert_script("wifi_roaming_off"))},
  };
  for (const auto& [id, records, script] : cases) {
    Rig rig;
    rig.m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("Get-NetAdapter failed")); });
    EXPECT_TRUE(put_back_wifi_tweak(rig.m, id, records));
    EXPECT_EQ(scripts(rig.m), std::vector<std::string>{script}) << id;
  }
}

TEST(WifiTrust, EachMarkerOnlyForItsOwnTweak) {
  EXPECT_TRUE(is_wifi_marker("wifi_power_off", marker("wifi_power_marker")));
  EXPECT_TRUE(is_wifi_marker("wifi_power_off", marker("wifi_power_marker", text(listing))));
  EXPECT_TRUE(is_wifi_marker("wifi_roaming_off", marker("wifi_roaming_marker")));
  EXPECT_TRUE(is_wifi_marker("wifi_roaming_off", marker("wifi_roaming_marker", text("18|2|Medium"))));
  EXPECT_FALSE(is_wifi_marker("wifi_power_off", marker("wifi_power_marker", RegValue{reg_type::dword, {1, 0, 0, 0}})));
  EXPECT_FALSE(is_wifi_marker("wifi_roaming_off", marker("wifi_roaming_marker", RegValue{reg_type::dword, {1, 0, 0, 0}})));
  EXPECT_FALSE(is_wifi_marker("wifi_roaming_off", marker("wifi_power_marker")));
  EXPECT_FALSE(is_wifi_marker("wifi_power_off", saved::Reg{false, "wifi_power_marker", "applied", std::nullopt}));
  EXPECT_FALSE(is_wifi_marker("wifi_power_off", saved::Reg{true, "wifi_power_marker", "Applied", std::nullopt}));
  EXPECT_FALSE(is_wifi_marker("hags", marker("wifi_power_marker")));
  EXPECT_FALSE(is_wifi_marker("wifi_power_off", saved::Power{"a", std::nullopt}));
}

}  // namespace
}  // namespace kite
