#include "tweaks/revert.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tweaks/applied_list.h"
#include "tweaks/backup_store.h"
#include "tweaks/backup_trust.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

using test::Rig;
using test::ToolCall;
constexpr auto HKLM = Hive::local_machine;
constexpr auto HKCU = Hive::current_user;
constexpr std::string_view already = "Already at your original settings";

saved::Reg reg(bool hklm, std::string path, std::string name, std::optional<RegValue> old) {
  return saved::Reg{hklm, std::move(path), std::move(name), std::move(old)};
}

void plant(test::FakeMachine& m, std::string_view id, const std::vector<Saved>& records) {
  ASSERT_TRUE(write_file_atomic(*backup_path(m, id), backup_text(records)));
}

TEST(RevertTweak, NothingToRevert) {
  for (std::string id : {"game_mode", "Game_mode", "../game_mode", "game.mode", "", "high_perf_plan"}) {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    EXPECT_EQ(revert_tweak(m, id), already) << id;
    EXPECT_TRUE(m.tool_calls().empty());
    EXPECT_TRUE(m.mouse_calls().empty());
  }
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  ASSERT_TRUE(write_file_atomic(*backup_path(m, "game_mode"), "not json"));
  EXPECT_EQ(revert_tweak(m, "game_mode"), already);
  EXPECT_TRUE(std::filesystem::exists(rig_m.backup_file("game_mode")));  // unreadable files stay
}

TEST(RevertTweak, PutsBackInFileOrderAndRemovesTheBackup) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  const std::string bar = "Software\\Microsoft\\GameBar";
  m.put(HKCU, bar, "AutoGameModeEnabled", dword_value(1));
  m.put(HKCU, bar, "AllowAutoGameMode", dword_value(1));
  plant(m, "game_mode", {reg(false, bar, "AutoGameModeEnabled", dword_value(0)),
                         reg(false, bar, "AllowAutoGameMode", std::nullopt)});
  ASSERT_EQ(revert_tweak(m, "game_mode"), "Reverted");
  EXPECT_EQ(*m.get(HKCU, bar, "AutoGameModeEnabled"), dword_value(0));
  EXPECT_EQ(m.get(HKCU, bar, "AllowAutoGameMode"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(rig_m.backup_file("game_mode")));
  EXPECT_EQ(revert_tweak(m, "game_mode"), already);
}

TEST(RevertTweak, AbsentValueUnderAMissingKeyCountsAsPutBack) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  plant(m, "disable_cortana",
        {reg(true, "SOFTWARE\\Policies\\Microsoft\\Windows\\Windows Search", "AllowCortana", std::nullopt)});
  EXPECT_EQ(revert_tweak(m, "disable_cortana"), "Reverted");
  EXPECT_EQ(m.has_key(HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\Windows Search"), false);
}

TEST(RevertTweak, RecordedTypesAreWrittenBackAsTheRegistryKnowsThem) {
  struct Case {
    std::uint32_t recorded, written;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{7, 7}, Case{11, 11},
                       Case{0, 3}, Case{5, 3}, Case{6, 3}, Case{8, 3}, Case{10, 3}}) {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    std::vector<std::uint8_t> bytes = {9, 8, 7, 6, 5, 4, 3, 2};
    bytes.resize(c.recorded == 4 || c.recorded == 5 ? 4 : c.recorded == 11 ? 8 : 5);
    plant(m, "hags", {reg(true, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode",
                          RegValue{c.recorded, bytes})});
    ASSERT_EQ(revert_tweak(m, "hags"), "Reverted");
    EXPECT_EQ(*m.get(HKLM, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode"),
              (RegValue{c.written, bytes}))
        << c.recorded;
  }
}

// The user's folder can be written by anything the user runs: a backup planted there for a tweak
// whose backup belongs in the protected folder is neither listed nor put back.
TEST(RevertTweak, ABackupPlantedInTheUsersFolderForAMachineTweakIsIgnored) {
  const std::string remote = "SYSTEM\\CurrentControlSet\\Services\\RemoteRegistry";
  const std::string hvci =
      "SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity";
  struct Case {
    const char* id;
    std::string path;
    const char* name;
    RegValue now, planted;
  };
  const Case cases[] = {
      {"disable_remote_registry", remote, "Start", dword_value(4), dword_value(2)},
      {"memory_integrity_off", hvci, "Enabled", dword_value(1), dword_value(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    m.put(HKLM, c.path, c.name, c.now);
    const auto user_file = rig_m.dir.path() / "KiteZozovovaz" / "backups" / (std::string(c.id) + ".json");
    std::filesystem::create_directories(user_file.parent_path());
    ASSERT_TRUE(write_file_atomic(user_file, backup_text({reg(true, c.path, c.name, c.planted)})));
    EXPECT_TRUE(list_applied(m).empty());
    EXPECT_EQ(revert_tweak(m, c.id), already);
    EXPECT_EQ(*m.get(HKLM, c.path, c.name), c.now);
    EXPECT_TRUE(m.tool_calls().empty());
    EXPECT_TRUE(std::filesystem::exists(user_file));
  }
}

// Values the registry cannot hold as recorded make the whole backup unusable: nothing is written.
TEST(RevertTweak, RecordsOfNoRegistryTypeOrTheWrongSizeAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::size_t size;
    bool reverted;
  };
  const Case cases[] = {
      {"a type the registry does not define", 0xFFFFFFFF, 4, false},
      {"the first undefined type", 12, 4, false},
      {"a 3-byte REG_DWORD", 4, 3, false},
      {"a 5-byte REG_DWORD", 4, 5, false},
      {"a 3-byte big-endian REG_DWORD", 5, 3, false},
      {"a 4-byte REG_QWORD", 11, 4, false},
      {"REG_BINARY over 64 KiB", 3, 64 * 1024 + 1, false},
      {"a 1 MiB REG_BINARY", 3, 1024 * 1024, false},
      {"REG_BINARY of exactly 64 KiB", 3, 64 * 1024, true},
      {"a 4-byte REG_DWORD", 4, 4, true},
      {"an 8-byte REG_QWORD", 11, 8, true},
  };
  const std::string gd = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    m.put(HKLM, gd, "HwSchMode", dword_value(2));
    const RegValue planted{c.type, std::vector<std::uint8_t>(c.size, 1)};
    plant(m, "hags", {reg(true, gd, "HwSchMode", planted)});
    EXPECT_EQ(revert_tweak(m, "hags"), c.reverted ? "Reverted" : already);
    EXPECT_EQ(*m.get(HKLM, gd, "HwSchMode"), c.reverted ? planted : dword_value(2));
  }
}

// disable_bg_apps writes HKCU, HKCU, HKLM; the backup here holds them in another order so that
// the refused HKLM record stands between two others.
TEST(RevertTweak, TheFirstFailureEndsTheRevertAndKeepsTheBackup) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  const std::string apps = "Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications";
  const std::string search = "Software\\Microsoft\\Windows\\CurrentVersion\\Search";
  m.put(HKCU, apps, "GlobalUserDisabled", dword_value(1));
  m.put(HKCU, search, "BackgroundAppGlobalToggle", dword_value(0));
  plant(m, "disable_bg_apps",
        {reg(false, apps, "GlobalUserDisabled", dword_value(0)),
         reg(true, "SOFTWARE\\Policies\\Microsoft\\Windows\\AppPrivacy", "LetAppsRunInBackground", dword_value(0)),
         reg(false, search, "BackgroundAppGlobalToggle", dword_value(1))});
  const std::string before = *read_file(rig_m.backup_file("disable_bg_apps"));
  m.fail(test::RegOp::create, HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\AppPrivacy", std::nullopt,
         win_error::access_denied);
  const auto answer = revert_tweak(m, "disable_bg_apps");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), access_denied_text);
  EXPECT_EQ(*m.get(HKCU, apps, "GlobalUserDisabled"), dword_value(0));
  EXPECT_EQ(*m.get(HKCU, search, "BackgroundAppGlobalToggle"), dword_value(0));
  EXPECT_EQ(*read_file(rig_m.backup_file("disable_bg_apps")), before);

  // Without rights its backup could not go afterwards, so nothing is put back at all.
  m.put(HKCU, apps, "GlobalUserDisabled", dword_value(1));
  m.set_elevated(false);
  EXPECT_EQ(revert_tweak(m, "disable_bg_apps"), std::unexpected(std::string(access_denied_text)));
  EXPECT_EQ(*m.get(HKCU, apps, "GlobalUserDisabled"), dword_value(1));
  EXPECT_EQ(*read_file(rig_m.backup_file("disable_bg_apps")), before);

  m.set_elevated(true);  // and a retry with rights replays everything
  m.clear_failures();
  ASSERT_EQ(revert_tweak(m, "disable_bg_apps"), "Reverted");
  EXPECT_EQ(*m.get(HKCU, search, "BackgroundAppGlobalToggle"), dword_value(1));
}

TEST(RevertTweak, StartsOnlyServicesThatWereAutomaticOrManual) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  const std::string diag = "SYSTEM\\CurrentControlSet\\Services\\DiagTrack";
  const std::string push = "SYSTEM\\CurrentControlSet\\Services\\dmwappushservice";
  plant(m, "disable_telemetry", {reg(true, diag, "Start", dword_value(4)),
                                 reg(true, push, "Start", dword_value(3))});
  ASSERT_EQ(revert_tweak(m, "disable_telemetry"), "Reverted");
  EXPECT_EQ(m.tool_calls(), (std::vector<ToolCall>{{"sc", {"start", "dmwappushservice"}}}));

  Rig rig_n;  // the start failing changes nothing about the answer
  test::FakeMachine& n = rig_n.m;
  n.answer_tools([](const ToolCall&) -> std::expected<std::string, std::string> {
    return std::unexpected("[SC] StartService FAILED 1058:");
  });
  plant(n, "disable_sysmain", {reg(true, "SYSTEM\\CurrentControlSet\\Services\\SysMain", "Start", dword_value(2))});
  ASSERT_EQ(revert_tweak(n, "disable_sysmain"), "Reverted");
  EXPECT_EQ(n.tool_calls(), (std::vector<ToolCall>{{"sc", {"start", "SysMain"}}}));
  EXPECT_FALSE(std::filesystem::exists(rig_n.backup_file("disable_sysmain")));

  Rig rig_o;  // a service without a Start record stays as it is
  test::FakeMachine& o = rig_o.m;
  plant(o, "disable_telemetry", {});
  ASSERT_EQ(revert_tweak(o, "disable_telemetry"), "Reverted");
  EXPECT_TRUE(o.tool_calls().empty());
}

TEST(RevertTweak, MouseSettingsGoBackToTheSystem) {
  const std::string mouse = "Control Panel\\Mouse";
  struct Case {
    std::vector<Saved> records;
    std::array<std::int32_t, 3> sent;  // threshold 1, threshold 2, speed
  };
  const std::vector<Case> cases = {
      {{}, {6, 10, 1}},
      {{reg(false, mouse, "MouseSpeed", sz_value("0")), reg(false, mouse, "MouseThreshold1", sz_value("0")),
        reg(false, mouse, "MouseThreshold2", sz_value("0"))},
       {0, 0, 0}},
      {{reg(false, mouse, "MouseSpeed", sz_value("fast")), reg(false, mouse, "MouseThreshold1", sz_value(" -3 ")),
        reg(false, mouse, "MouseThreshold2", std::nullopt)},
       {-3, 10, 1}},
      // a DWORD is not text; the recorded value must be REG_SZ
      {{reg(false, mouse, "MouseSpeed", dword_value(2)), reg(false, mouse, "MouseThreshold2", sz_value("+12"))},
       {6, 12, 1}},
  };
  for (const Case& c : cases) {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    plant(m, "mouse_accel_off", c.records);
    ASSERT_EQ(revert_tweak(m, "mouse_accel_off"), "Reverted");
    ASSERT_EQ(m.mouse_calls().size(), 1u);
    EXPECT_EQ(m.mouse_calls()[0], c.sent);
    EXPECT_FALSE(std::filesystem::exists(rig_m.backup_file("mouse_accel_off")));
  }
}

TEST(ParseI32, DecimalWithSignAndWhiteSpace) {
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("0"), 0);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>(" \t10\r\n"), 10);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("+7"), 7);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("-2147483648"), -2147483648LL);
  EXPECT_EQ(parse_decimal_trimmed<std::int32_t>("2147483647"), 2147483647);
  for (std::string_view bad : {"", " ", "+", "-", "2147483648", "1 2", "0x10", "+-1", "1.0", "ten"})
    EXPECT_EQ(parse_decimal_trimmed<std::int32_t>(bad), std::nullopt) << bad;
}

// A backup file lies where programs without rights can write it; a planted one must not make
// revert write anything outside the tweak's own values.
TEST(RevertTweak, APlantedBackupNamingAnotherKeyIsNotWritten) {
  const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string gd = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
  const std::vector<std::vector<Saved>> planted = {
      {reg(true, run, "evil", sz_value("C:\\evil.exe"))},
      {reg(true, gd, "HwSchMode", dword_value(1)), reg(true, run, "evil", sz_value("C:\\evil.exe"))},
      {reg(false, gd, "HwSchMode", dword_value(1))},  // right key, wrong hive
      {reg(true, gd, "TdrDelay", dword_value(1))},  // another tweak's value
      {saved::Ini{"/Script/FortniteGame.FortGameUserSettings", "bMotionBlur", "True"}},
      {reg(true, "memory_compression_marker", "was_on", dword_value(1))},
  };
  for (const auto& records : planted) {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    plant(m, "hags", records);
    EXPECT_EQ(revert_tweak(m, "hags"), already);
    EXPECT_EQ(m.has_key(HKLM, run), false);
    EXPECT_EQ(m.has_key(HKLM, gd), false);
    EXPECT_EQ(m.has_key(HKCU, gd), false);
    EXPECT_TRUE(m.tool_calls().empty());
    EXPECT_TRUE(std::filesystem::exists(rig_m.backup_file("hags")));
  }
}

}  // namespace
}  // namespace kite
