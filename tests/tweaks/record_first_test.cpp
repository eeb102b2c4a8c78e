// Nothing changes before its record can be kept, "Reverted" only when the backup is gone too,
// and a backup folder that cannot be trusted is said wherever the tweaks it keeps are asked for.

#include <gtest/gtest.h>

#include <sstream>

#include "lib/command_line.h"
#include "lib/commands.h"
#include "platform/files.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/power_rig.h"
#include "tweaks/revert.h"

namespace kite {
namespace {

using namespace test;  // the rig, the scripted powercfg and their GUIDs

namespace fs = std::filesystem;
const std::string balanced = balanced_guid;
const std::string high_perf = high_performance_guid;
const std::string denied(access_denied_text);
const std::string gd = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";

// Balanced active with every power setting at 7, High performance listed, Ultimate Performance a template.
FakePowercfg power_machine() {
  FakePowercfg pc = two_plans_with_every_setting();
  pc.templates[ultimate_guid] = {};
  return pc;
}

// How the protected backup folder is made unusable for a change.
enum class Place {
  no_rights,    // this run may not write it
  link,         // KiteZozovovaz is a link to a folder anybody may plant
  others_write  // anybody may change it
};

// Sets the place up; false when this system cannot (links and modes are POSIX-only here).
bool spoil(PowerRig& rig, Place place) {
  const fs::path ours = rig.dir.path() / "ProgramData" / "KiteZozovovaz";
  switch (place) {
    case Place::no_rights: rig.m.set_elevated(false); return true;
    case Place::link: {
#ifdef _WIN32
      return false;
#else
      const fs::path elsewhere = rig.dir.path() / "planted";
      fs::create_directories(elsewhere / "backups");
      fs::remove_all(ours);
      fs::create_directory_symlink(elsewhere, ours);
      return true;
#endif
    }
    case Place::others_write: {
#ifdef _WIN32
      return false;
#else
      fs::create_directories(ours / "backups");
      fs::permissions(ours, fs::perms::all);
      return true;
#endif
    }
  }
  return false;
}

// powercfg as scripted; every other tool succeeds without output.
void serve_every_tool(PowerRig& rig) {
  rig.m.answer_tools([&pc = rig.pc](const ToolCall& call) -> std::expected<std::string, std::string> {
    if (call.program == "powercfg") return pc.answer(call);
    return std::string();
  });
}

std::string expected_refusal(PowerRig& rig, Place place) {
  if (place == Place::no_rights) return denied;
  return *refused_backup_folder(rig.m, BackupPlace::protected_folder);
}

TEST(RecordFirst, NothingChangesWhileTheBackupFolderCannotBeUsed) {
  // One tweak of every mechanism that keeps its backup in the protected folder.
  const char* ids[] = {"high_perf_plan", "ultimate_plan",  "cpu_min_100", "hags",
                       "cloudflare_dns", "nagle_off",      "wifi_power_off", "full_tick_off",
                       "disable_memory_compression", "custom_pagefile"};
  for (const Place place : {Place::no_rights, Place::link, Place::others_write}) {
    for (const char* id : ids) {
      SCOPED_TRACE(std::string(id) + " place " + std::to_string(static_cast<int>(place)));
      PowerRig rig(power_machine());
      rig.m.put(Hive::local_machine, gd, "HwSchMode", dword_value(1));
      if (!spoil(rig, place)) continue;
      const auto values = all_values(rig.m.snapshot());
      const auto plans = rig.pc.plans;

      const auto answer = apply_tweak(rig.m, id);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), expected_refusal(rig, place));
      EXPECT_EQ(rig.m.tool_calls(), std::vector<ToolCall>{}) << "no tool was run";
      EXPECT_EQ(all_values(rig.m.snapshot()), values);
      EXPECT_EQ(rig.pc.active, balanced);
      EXPECT_EQ(rig.pc.plans, plans);
      EXPECT_FALSE(load_backup(rig.m, id));
    }
  }
}

TEST(RecordFirst, RevertedOnlyWhenTheBackupCanGoToo) {
  const std::string needs_admin = "refused: Needs administrator. Run it again from a console opened as administrator.";
  struct Case {
    const char* id;
    std::optional<std::string> active_after;  // the plan left active, for the plan tweak
    std::string line;                         // what --revert-all prints without rights
  };
  const Case cases[] = {
      {"high_perf_plan", high_perf, "failed: " + denied},
      {"cpu_min_100", std::nullopt, needs_admin},
      {"hags", std::nullopt, needs_admin},
      {"wifi_power_off", std::nullopt, needs_admin},  // its script would be refused without rights
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PowerRig rig(power_machine());
    serve_every_tool(rig);
    rig.m.put(Hive::local_machine, gd, "HwSchMode", dword_value(1));
    ASSERT_TRUE(apply_tweak(rig.m, c.id));
    const auto backup = read_file(rig.backup_file(c.id));
    ASSERT_TRUE(backup);
    const auto values = all_values(rig.m.snapshot());
    const auto plans = rig.pc.plans;
    const auto calls = rig.m.tool_calls().size();

    rig.m.set_elevated(false);
    EXPECT_EQ(revert_tweak(rig.m, c.id), std::unexpected(denied));
    EXPECT_EQ(rig.calls_since(calls), std::vector<ToolCall>{}) << "nothing was put back half";
    EXPECT_EQ(all_values(rig.m.snapshot()), values);
    EXPECT_EQ(rig.pc.plans, plans);
    if (c.active_after) {
      EXPECT_EQ(rig.pc.active, *c.active_after);
    }
    EXPECT_EQ(read_file(rig.backup_file(c.id)), backup);
    EXPECT_EQ(list_applied(rig.m), std::vector<std::string>{c.id});

    // The command line says so and fails.
    std::ostringstream out, err;
    EXPECT_EQ(run_command_line(CommandLine{.verb = Verb::revert_all}, rig.m, out, err), 1);
    EXPECT_EQ(out.str(), std::string(c.id) + ": " + c.line + "\n");

    rig.m.set_elevated(true);
    EXPECT_EQ(revert_tweak(rig.m, c.id), "Reverted");
    EXPECT_EQ(rig.pc.active, balanced);
    EXPECT_FALSE(fs::exists(rig.backup_file(c.id)));
  }
}

#ifndef _WIN32
TEST(RecordFirst, ARefusedBackupFolderIsSaidNotHidden) {
  for (const Place place : {Place::link, Place::others_write}) {
    SCOPED_TRACE(static_cast<int>(place));
    PowerRig rig(power_machine());
    ASSERT_EQ(apply_tweak(rig.m, "high_perf_plan"), "Power plan switched");
    ASSERT_EQ(apply_tweak(rig.m, "game_mode"), "Applied");
    if (place == Place::link) {
      // The real folder moves away and a link to a copy of it takes its place.
      const fs::path ours = rig.dir.path() / "ProgramData" / "KiteZozovovaz";
      fs::rename(ours, rig.dir.path() / "planted");
      fs::create_directory_symlink(rig.dir.path() / "planted", ours);
    } else {
      ASSERT_TRUE(spoil(rig, place));
    }
    const auto reason = refused_backup_folder(rig.m, BackupPlace::protected_folder);
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->starts_with("Couldn't use the backup folder: ")) << *reason;
    EXPECT_TRUE(reason->ends_with(unusable_protected_folder_advice)) << *reason;

    const auto list = read_applied_list(rig.m);
    EXPECT_EQ(list.ids, std::vector<std::string>{"game_mode"});
    EXPECT_EQ(list.refused, reason);
    Bridge bridge(rig.m);
    EXPECT_EQ(bridge.invoke_and_wait("list_applied", Json::object()), std::unexpected(*reason));

    EXPECT_EQ(revert_tweak(rig.m, "high_perf_plan"), std::unexpected(*reason));
    EXPECT_EQ(rig.pc.active, high_perf);

    std::ostringstream listed, reverted, err;
    EXPECT_EQ(run_command_line(CommandLine{.verb = Verb::list}, rig.m, listed, err), 1);
    EXPECT_EQ(listed.str(), *reason + "\n");
    // A profile's set cannot be made or checked while that folder's tweaks cannot be told.
    const auto profile = rig.dir.path() / "one.json";
    ASSERT_TRUE(write_file_atomic(profile, R"({"format":"kite-profile","version":1,"name":"One","tweaks":["game_mode"]})"));
    for (const Verb verb : {Verb::apply_profile, Verb::check_profile}) {
      std::ostringstream said;
      EXPECT_EQ(run_command_line(CommandLine{.verb = verb, .file = profile}, rig.m, said, err), 1);
      EXPECT_EQ(said.str(), *reason + "\n");
    }
    CommandLine listed_as_json{.verb = Verb::list};
    listed_as_json.json = true;
    std::ostringstream document;
    EXPECT_EQ(run_command_line(listed_as_json, rig.m, document, err), 1);
    EXPECT_NE(document.str().find("\"error\":"), std::string::npos) << document.str();
    EXPECT_EQ(list_applied(rig.m), std::vector<std::string>{"game_mode"}) << "nothing changed";

    EXPECT_EQ(run_command_line(CommandLine{.verb = Verb::revert_all}, rig.m, reverted, err), 1);
    EXPECT_EQ(reverted.str(), *reason + "\ngame_mode: Reverted\n");
    EXPECT_EQ(rig.pc.active, high_perf);
  }
}
#endif

}  // namespace
}  // namespace kite
