#include "tweaks/apply.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/registry.h"
#include "tweaks/backup_store.h"
#include "tweaks/revert.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

using test::Rig;
using test::ToolCall;
constexpr auto HKLM = Hive::local_machine;
constexpr auto HKCU = Hive::current_user;

const std::string denied(access_denied_text);
const std::string nothing_to_change =
    "This setting doesn't exist on your version of Windows, so there's nothing to change.";

std::string file_text(const std::filesystem::path& file) {
  auto text = read_file(file);
  return text ? *text : std::string("<missing>");
}

saved::Reg reg(bool hklm, std::string path, std::string name, std::optional<RegValue> old) {
  return saved::Reg{hklm, std::move(path), std::move(name), std::move(old)};
}

TEST(ApplyTweak, IdsAreMatchedByteForByte) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  m.put(HKCU, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", dword_value(0));
  for (std::string id : {"Game_mode", "GAME_MODE", " game_mode", "game_mode ", "", "game-mode",
                         "game_mode\n"}) {
    const auto answer = apply_tweak(m, id);
    ASSERT_FALSE(answer) << id;
    EXPECT_EQ(answer.error(), "Unknown tweak: " + id);
  }
  EXPECT_EQ(*m.get(HKCU, "Software\\Microsoft\\GameBar", "AllowAutoGameMode"), dword_value(0));
  EXPECT_FALSE(std::filesystem::exists(rig_m.dir.path() / "KiteZozovovaz" / "backups" / "game_mode.json"));
  EXPECT_TRUE(m.tool_calls().empty());
}

TEST(ApplyTweak, RecordsWhatWasThereThenWritesThePlan) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  const RegValue odd_type{reg_type::binary, {1, 2, 3}};
  m.put(HKCU, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled", odd_type);
  ASSERT_EQ(apply_tweak(m, "game_mode"), "Applied");

  EXPECT_EQ(*m.get(HKCU, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled"), dword_value(1));
  EXPECT_EQ(*m.get(HKCU, "Software\\Microsoft\\GameBar", "AllowAutoGameMode"), dword_value(1));
  const std::vector<Saved> want = {
      reg(false, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled", odd_type),
      reg(false, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", std::nullopt)};
  EXPECT_EQ(file_text(rig_m.backup_file("game_mode")), backup_text(want));
  EXPECT_TRUE(m.tool_calls().empty());
  EXPECT_TRUE(m.mouse_calls().empty());
}

TEST(ApplyTweak, TextValuesAreUtf16WithOneNul) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  m.put(HKCU, "Control Panel\\Mouse", "MouseSpeed", sz_value("1"));
  ASSERT_EQ(apply_tweak(m, "mouse_accel_off"), "Applied");
  const RegValue zero{reg_type::sz, {'0', 0, 0, 0}};
  EXPECT_EQ(*m.get(HKCU, "Control Panel\\Mouse", "MouseSpeed"), zero);
  EXPECT_EQ(*m.get(HKCU, "Control Panel\\Mouse", "MouseThreshold2"), zero);
  ASSERT_EQ(m.mouse_calls().size(), 1u);
  EXPECT_EQ(m.mouse_calls()[0], (std::array<std::int32_t, 3>{0, 0, 0}));
  const auto records = load_backup(m, "mouse_accel_off");
  ASSERT_TRUE(records);
  EXPECT_EQ(std::get<saved::Reg>((*records)[0]).old, sz_value("1"));
}

// The second apply rewrites the values but must leave the first backup alone, or a revert
// would restore the tweak's own values.
TEST(ApplyTweak, SecondApplyKeepsTheFirstBackupByteForByte) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  m.put(HKCU, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled", dword_value(0));
  ASSERT_EQ(apply_tweak(m, "game_mode"), "Applied");
  const std::string first = file_text(rig_m.backup_file("game_mode"));
  m.put(HKCU, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled", dword_value(7));
  ASSERT_EQ(apply_tweak(m, "game_mode"), "Applied");
  EXPECT_EQ(file_text(rig_m.backup_file("game_mode")), first);
  EXPECT_EQ(*m.get(HKCU, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled"), dword_value(1));
  ASSERT_EQ(revert_tweak(m, "game_mode"), "Reverted");
  EXPECT_EQ(*m.get(HKCU, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled"), dword_value(0));
  EXPECT_EQ(m.get(HKCU, "Software\\Microsoft\\GameBar", "AllowAutoGameMode"), std::nullopt);
}

TEST(ApplyTweak, AnUnreadableOrForeignBackupIsRecordedAfresh) {
  const std::vector<std::string> bad = {
      "[{\"Reg\": {\"hklm\": false,",  // does not parse
      // parses, but names a value the tweak never writes
      backup_text({reg(true, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "x", sz_value("evil.exe"))}),
      // the right path and name under the wrong hive
      backup_text({reg(true, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", dword_value(5))}),
      // a record of another kind
      backup_text({saved::Power{"381b4222-f694-41f0-9685-ff5bb260df2e", std::nullopt}}),
  };
  for (const std::string& planted : bad) {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    m.put(HKCU, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", dword_value(0));
    ASSERT_TRUE(write_file_atomic(*backup_path(m, "game_mode"), planted));
    ASSERT_EQ(apply_tweak(m, "game_mode"), "Applied. " + std::string(set_aside_notice));
    // Set aside whole, never overwritten, and not listed as applied.
    auto aside = rig_m.backup_file("game_mode");
    aside += ".unusable";
    EXPECT_EQ(file_text(aside), planted);
    EXPECT_EQ(apply_tweak(m, "game_mode"), "Applied");
    const auto records = load_backup(m, "game_mode");
    ASSERT_TRUE(records) << planted;
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(std::get<saved::Reg>((*records)[1]).old, dword_value(0)) << planted;
  }
}

TEST(ApplyTweak, FaxAndRetailDemoRowsDependOnTheirServiceKeys) {
  const std::string fax = "SYSTEM\\CurrentControlSet\\Services\\Fax";
  const std::string retail = "SYSTEM\\CurrentControlSet\\Services\\RetailDemo";
  {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    m.put(HKLM, "SYSTEM\\CurrentControlSet\\Services\\Spooler", "Start", dword_value(2));
    const auto answer = apply_tweak(m, "disable_fax_retail");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), nothing_to_change);
    EXPECT_FALSE(std::filesystem::exists(rig_m.backup_file("disable_fax_retail")));
    EXPECT_EQ(m.has_key(HKLM, fax), false);
    EXPECT_TRUE(m.tool_calls().empty());
  }
  {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    m.put(HKLM, retail, "Start", dword_value(3));
    m.answer_tools([](const ToolCall& call) -> std::expected<std::string, std::string> {
      if (call.args.back() == "Fax") return std::unexpected("[SC] OpenService FAILED 1060:");
      return "";
    });
    ASSERT_EQ(apply_tweak(m, "disable_fax_retail"), "Applied");
    EXPECT_EQ(file_text(rig_m.backup_file("disable_fax_retail")),
              backup_text({reg(true, retail, "Start", dword_value(3))}));
    EXPECT_EQ(*m.get(HKLM, retail, "Start"), dword_value(4));
    EXPECT_EQ(m.has_key(HKLM, fax), false);
    EXPECT_EQ(m.tool_calls(), (std::vector<ToolCall>{{"sc", {"stop", "Fax"}}, {"sc", {"stop", "RetailDemo"}}}));
  }
}

// Only service keys are checked for existence: a policy key is created, a missing service is
// left out of the backup and the writes.
TEST(ApplyTweak, PolicyKeysAreCreatedAndMissingServicesSkipped) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  m.put(HKLM, "SYSTEM\\CurrentControlSet\\Services\\DiagTrack", "Start", dword_value(2));
  ASSERT_EQ(m.has_key(HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection"), false);
  ASSERT_EQ(apply_tweak(m, "disable_telemetry"), "Applied");
  EXPECT_EQ(*m.get(HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection", "AllowTelemetry"),
            dword_value(0));
  EXPECT_EQ(*m.get(HKLM, "SYSTEM\\CurrentControlSet\\Services\\DiagTrack", "Start"), dword_value(4));
  EXPECT_EQ(m.has_key(HKLM, "SYSTEM\\CurrentControlSet\\Services\\dmwappushservice"), false);
  EXPECT_EQ(file_text(rig_m.backup_file("disable_telemetry")),
            backup_text({reg(true, "SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection",
                             "AllowTelemetry", std::nullopt),
                         reg(true, "SYSTEM\\CurrentControlSet\\Services\\DiagTrack", "Start",
                             dword_value(2))}));
  // Both services are asked to stop, in list order, whatever exists.
  EXPECT_EQ(m.tool_calls(), (std::vector<ToolCall>{{"sc", {"stop", "DiagTrack"}},
                                                 {"sc", {"stop", "dmwappushservice"}}}));
}

TEST(ApplyTweak, ARefusedFirstWriteLeavesNoBackupBehind) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  const std::string gd = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
  m.put(HKLM, gd, "HwSchMode", dword_value(1));
  m.set_elevated(false);
  const auto answer = apply_tweak(m, "hags");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), denied);
  // Nothing changed, so nothing may show the tweak as on.
  EXPECT_FALSE(std::filesystem::exists(rig_m.backup_file("hags")));
  EXPECT_EQ(*m.get(HKLM, gd, "HwSchMode"), dword_value(1));

  // A backup that was there before the refused call stays as it was.
  m.set_elevated(true);
  ASSERT_EQ(apply_tweak(m, "hags"), "Applied");
  const auto first = file_text(rig_m.backup_file("hags"));
  m.set_elevated(false);
  EXPECT_FALSE(apply_tweak(m, "hags"));
  EXPECT_EQ(file_text(rig_m.backup_file("hags")), first);
}

TEST(ApplyTweak, WithoutRightsATweakWithMachineRecordsChangesNothing) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  m.set_elevated(false);
  // HKCU, HKCU, then HKLM: its backup belongs in the protected folder, which cannot be written,
  // so not even the user's values are changed.
  const auto answer = apply_tweak(m, "disable_bg_apps");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), denied);
  EXPECT_FALSE(m.get(HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Search", "BackgroundAppGlobalToggle"));
  EXPECT_FALSE(std::filesystem::exists(rig_m.backup_file("disable_bg_apps")));
  EXPECT_FALSE(std::filesystem::exists(rig_m.dir.path() / "ProgramData" / "KiteZozovovaz"));
}

TEST(ApplyTweak, AFailedWriteStopsThePlanWhereItFailed) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  // HKCU, HKCU, then HKLM: the first two are written, the third fails, no service stop.
  m.fail(test::RegOp::create, HKLM, "SOFTWARE\\Policies\\Microsoft\\Windows\\AppPrivacy", std::nullopt,
         win_error::access_denied);
  const auto answer = apply_tweak(m, "disable_bg_apps");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), denied);
  EXPECT_EQ(*m.get(HKCU, "Software\\Microsoft\\Windows\\CurrentVersion\\Search", "BackgroundAppGlobalToggle"),
            dword_value(0));
  EXPECT_TRUE(std::filesystem::exists(rig_m.backup_file("disable_bg_apps")));
  EXPECT_TRUE(m.tool_calls().empty());
}

TEST(ApplyTweak, AFailedBackupSaveChangesNothing) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  std::filesystem::create_directories(rig_m.dir.path() / "KiteZozovovaz");
  std::ofstream(rig_m.dir.path() / "KiteZozovovaz" / "backups") << "a file where the folder should be";
  const auto answer = apply_tweak(m, "game_mode");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Couldn't create backup folder: ")) << answer.error();
  EXPECT_EQ(m.has_key(HKCU, "Software\\Microsoft\\GameBar"), false);
}

TEST(ApplyTweak, DeletingAnAutostartEntry) {
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  {
    Rig rig_m;  // no Run key at all
    test::FakeMachine& m = rig_m.m;
    ASSERT_EQ(apply_tweak(m, "onedrive_startup_off"), "Applied");
    EXPECT_EQ(file_text(rig_m.backup_file("onedrive_startup_off")),
              backup_text({reg(false, run, "OneDrive", std::nullopt)}));
    EXPECT_EQ(m.has_key(HKCU, run), false);
  }
  {
    Rig rig_m;
    test::FakeMachine& m = rig_m.m;
    const RegValue entry{reg_type::expand_sz, utf16le_bytes("%LOCALAPPDATA%\\OneDrive.exe /background")};
    m.put(HKCU, run, "OneDrive", entry);
    m.put(HKCU, run, "Other", sz_value("x"));
    ASSERT_EQ(apply_tweak(m, "onedrive_startup_off"), "Applied");
    EXPECT_EQ(m.get(HKCU, run, "OneDrive"), std::nullopt);
    EXPECT_NE(m.get(HKCU, run, "Other"), std::nullopt);
    ASSERT_EQ(revert_tweak(m, "onedrive_startup_off"), "Reverted");
    EXPECT_EQ(*m.get(HKCU, run, "OneDrive"), entry);  // its own type and bytes, no NUL added
  }
}

TEST(RegistryErrorText, AccessRefusalHasItsOwnSentence) {
  Rig rig_m;
  test::FakeMachine& m = rig_m.m;
  EXPECT_EQ(registry_error_text(m, 5), denied);
  EXPECT_EQ(registry_error_text(m, 2), "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(registry_error_text(m, 1015), "The registry is corrupted. (os error 1015)");
}

}  // namespace
}  // namespace kite
