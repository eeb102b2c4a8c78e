// The game's settings tweaks switched on and off through the real kite-invoke against a fresh
// sandbox, whose settings file is in the layout the game writes.

#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "support/sandbox_folder.h"
#include "tweaks/backup_store.h"
#include "tweaks/fortnite_settings.h"
#include "tweaks/settings_round_trip.h"

namespace kite {
namespace {

namespace fs = std::filesystem;

class Sandbox : public test::SandboxFolder {
 public:
  fs::path settings_file() const {
    return folder() / "Users/player/AppData/Local/FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini";
  }
  std::string settings() const { return read_file(settings_file()).value_or("<missing>"); }
  void put_settings(std::string_view bytes) const { ASSERT_TRUE(write_file_atomic(settings_file(), bytes)); }
  // The answer of kite-invoke without administrator rights, which these tweaks do not need:
  // the text of a success, or of an error.
  TweakResult call(std::string_view command, std::string_view id) const {
    const auto out = invoke(command, id, false);
    const auto text = [](const std::string& printed) {
      const auto value = nlohmann::json::parse(printed, nullptr, false);
      return value.is_string() ? value.get<std::string>() : "<not a JSON text: " + printed + ">";
    };
    if (!out) return std::unexpected(text(out.error()));
    return text(*out);
  }
  test::SettingsRoundTrip round_trip(std::string original,
                                     std::function<std::string(const std::vector<std::string_view>&)> expected) const {
    return {
        .reset = [this, original] { put_settings(original); },
        .read = [this] { return settings(); },
        .apply = [this](std::string_view id) { return call("apply_tweak", id); },
        .revert = [this](std::string_view id) { return call("revert_tweak", id); },
        .expected = std::move(expected),
    };
  }
};

bool contains(const std::vector<std::string_view>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The seed with the keys it lacks added in the game's own places.
std::string with_every_edited_key(std::string seed) {
  const std::string after = "bShowFPS=False\r\n";
  seed.insert(seed.find(after) + after.size(), "bStreamCosmeticContent=True\r\n");
  return seed + "\r\n[D3DRHIPreference]\r\nPreferredRHI=dx12\r\nPreferredFeatureLevel=sm6\r\n";
}

TEST(FortniteSandbox, AFreshMachineHasTheSettingsFileInTheGamesLayout) {
  Sandbox box;
  const std::string bytes = box.settings();
  EXPECT_EQ(bytes, read_file(test::source_path("tools/sandbox/GameUserSettings.ini")).value_or("<missing>"));
  EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.ends_with("\r\n"));
  for (std::size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', lf + 1)) {
    ASSERT_TRUE(lf > 0 && bytes[lf - 1] == '\r') << "a line end without CR at byte " << lf;
  }
  // Most of the keys the tweaks edit are there, some are not.
  const IniDoc doc = decode_ini(bytes);
  int present = 0, missing = 0;
  for (const std::string_view id : fortnite_tweak_ids()) {
    for (const IniEdit& edit : fortnite_edits(id)) ++(ini_value(doc, edit.section, edit.key) ? present : missing);
  }
  EXPECT_GT(present, 3 * missing);
  EXPECT_GT(missing, 0);
}

TEST(FortniteSandbox, AFileThatWasThereBeforeTheFirstUseIsKept) {
  test::TempFolder dir;
  const auto folder = dir.path() / "sandbox";
  const auto file = folder / "Users/player/AppData/Local/FortniteGame/Saved/Config/WindowsClient/GameUserSettings.ini";
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_atomic(file, "[ScalabilityGroups]\nsg.TextureQuality=3\n"));
  ASSERT_TRUE(sandbox::ensure_seeded(folder));
  EXPECT_EQ(read_file(file), "[ScalabilityGroups]\nsg.TextureQuality=3\n");
}

TEST(FortniteSandbox, AFileWithEveryKeyComesBackByteForByte) {
  Sandbox box;
  const std::string complete = with_every_edited_key(box.settings());
  test::expect_round_trips(box.round_trip(complete, [&](const auto&) { return complete; }));
}

TEST(FortniteSandbox, AFileWithoutSomeKeysKeepsOnlyTheHeadersTheTweaksAppended) {
  Sandbox box;
  const std::string seed = box.settings();
  test::expect_round_trips(box.round_trip(seed, [&](const std::vector<std::string_view>& were_on) {
    return contains(were_on, "fn_performance_mode") ? seed + "\r\n[D3DRHIPreference]\r\n" : seed;
  }));
}

TEST(FortniteSandbox, TheAnswersWithoutTheFile) {
  Sandbox box;
  ASSERT_EQ(box.call("apply_tweak", "fn_show_fps"), std::string("Fortnite settings updated"));
  fs::remove(box.settings_file());
  EXPECT_EQ(box.call("apply_tweak", "fn_vsync_off"),
            std::unexpected(std::string(
                "Fortnite's settings file wasn't found. Launch Fortnite once, close it, then try again.")));
  EXPECT_EQ(box.call("revert_tweak", "fn_show_fps"),
            std::unexpected(std::string(
                "Fortnite's settings file wasn't found. Launch Fortnite once, close it, then try again.")));
  SandboxMachine machine(box.folder(), false);
  EXPECT_TRUE(load_backup(machine, "fn_show_fps"));
  EXPECT_FALSE(load_backup(machine, "fn_vsync_off"));
}

// All ten edit one file: switched on and off from ten processes at once, no edit may be lost
// and every backup must hold the values from before.
TEST(FortniteSandbox, TweaksSwitchedAtOnceFromManyProcessesLoseNothing) {
  Sandbox box;
  const std::string complete = with_every_edited_key(box.settings());
  box.put_settings(complete);
  const auto ids = fortnite_tweak_ids();
  const auto all_at_once = [&](std::string_view command, std::string_view answer) {
    std::vector<std::jthread> calls;
    for (const std::string_view id : ids) {
      calls.emplace_back([&, id] { EXPECT_EQ(box.call(command, id), std::string(answer)) << command << " " << id; });
    }
  };
  all_at_once("apply_tweak", "Fortnite settings updated");
  test::expect_edits_in_effect(box.settings(), {ids.begin(), ids.end()});
  SandboxMachine machine(box.folder(), false);
  const IniDoc before = decode_ini(complete);
  for (const std::string_view id : ids) {
    std::vector<Saved> want;
    for (const IniEdit& e : fortnite_edits(id)) {
      want.push_back(saved::Ini{std::string(e.section), std::string(e.key), ini_value(before, e.section, e.key)});
    }
    EXPECT_EQ(load_backup(machine, id), want) << id;
  }
  all_at_once("revert_tweak", "Reverted");
  EXPECT_EQ(box.settings(), complete);
}

// The user's folders may hold links to files the user may not change; the elevated program,
// which may change them, must never write one through such a link.
TEST(FortniteSandbox, ALinkOnTheWayToTheSettingsFileIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& config, const fs::path& victim);
  };
  const Case cases[] = {
      {"WindowsClient a link to another folder",
       [](const fs::path& config, const fs::path& victim) {
         fs::remove_all(config / "WindowsClient");
         fs::create_directory_symlink(victim, config / "WindowsClient");
       }},
      {"the file itself a link",
       [](const fs::path& config, const fs::path& victim) {
         fs::remove(config / "WindowsClient" / "GameUserSettings.ini");
         fs::create_symlink(victim / "GameUserSettings.ini", config / "WindowsClient" / "GameUserSettings.ini");
       }},
      {"Config a link to a folder holding WindowsClient",
       [](const fs::path& config, const fs::path& victim) {
         fs::remove_all(config);
         fs::create_directories(victim / "above");
         fs::create_directory_symlink(victim, victim / "above" / "WindowsClient");
         fs::create_directory_symlink(victim / "above", config);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    test::TempFolder other;
    const fs::path victim = other.path() / "victim";
    fs::create_directories(victim);
    const std::string original = "[/Script/FortniteGame.FortGameUserSettings]\r\nbShowFPS=False\r\n";
    ASSERT_TRUE(write_file_atomic(victim / "GameUserSettings.ini", original));
    fs::permissions(victim / "GameUserSettings.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    c.plant(box.settings_file().parent_path().parent_path(), victim);
    const auto answer = box.call("apply_tweak", "fn_show_fps");
    EXPECT_FALSE(answer) << *answer;
    EXPECT_EQ(read_file(victim / "GameUserSettings.ini"), original);
    EXPECT_EQ(fs::status(victim / "GameUserSettings.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(box.backup_file("fn_show_fps"))) << "a backup of a change that was not made";
  }
}

}  // namespace
}  // namespace kite
