#include "lib/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lib/profile_file.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "lib/entry_rules.h"
#include "tweaks/mechanisms.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ReadsEachFormOfTheArguments) {
  const auto parse = [](Args args) { return *parse_command_line(args); };
  EXPECT_EQ(parse({}).verb, Verb::open_window);
  EXPECT_EQ(parse({"--help"}).verb, Verb::help);
  EXPECT_EQ(parse({"--list", "--help"}).verb, Verb::help);
  EXPECT_EQ(parse({"--list", "--revert-all", "/?"}).verb, Verb::help);
  EXPECT_EQ(parse({"--version"}).verb, Verb::version);
  const auto listed = parse({"--list"});
  EXPECT_EQ(listed.verb, Verb::list);
  EXPECT_FALSE(listed.json);
  EXPECT_TRUE(parse({"--json", "--list"}).json);
  EXPECT_FALSE(parse({"--revert-all"}).restore_point);
  EXPECT_TRUE(parse({"--restore-point", "--revert-all"}).restore_point);
  const auto apply = parse({"--apply-profile", "--list"});
  EXPECT_EQ(apply.verb, Verb::apply_profile);
  EXPECT_EQ(apply.file, "--list");  // the word after the option is its file, whatever it looks like
  EXPECT_FALSE(apply.restore_point);
  const auto joined = parse({"--apply-profile=My Profile.json", "--restore-point", "--json"});
  EXPECT_EQ(joined.file, "My Profile.json");
  EXPECT_TRUE(joined.restore_point);
  EXPECT_TRUE(joined.json);
  const auto check = parse({"--json", "--check-profile", "lab.json"});
  EXPECT_EQ(check.verb, Verb::check_profile);
  EXPECT_EQ(check.file, "lab.json");
  EXPECT_TRUE(check.json);
  EXPECT_EQ(parse({"--self-test"}).verb, Verb::self_test);
  EXPECT_TRUE(wants_self_test(Args{"--self-test"}));
  EXPECT_FALSE(wants_self_test(Args{}));
  EXPECT_FALSE(wants_self_test(Args{"--list"}));
  EXPECT_FALSE(wants_self_test(Args{"--self-test", "--json"}));
}

TEST(CommandLine, RefusesUnusableArguments) {
  const std::string one_of = "only one of --apply-profile, --check-profile, --revert-all, --list and --version at a time, not also ";
  const struct {
    Args args;
    std::string error;
  } cases[] = {
      {{"--apply-profile"}, "--apply-profile needs the profile's FILE"},
      {{"--apply-profile="}, "--apply-profile needs the profile's FILE"},
      {{"--check-profile"}, "--check-profile needs the profile's FILE"},
      {{"--list", "--revert-all"}, one_of + "--revert-all"},
      {{"--apply-profile", "a.json", "--apply-profile", "b.json"}, one_of + "--apply-profile"},
      {{"--check-profile", "a.json", "--apply-profile", "a.json"}, one_of + "--apply-profile"},
      {{"--version", "--list"}, one_of + "--list"},
      {{"--restore-point"}, "--restore-point goes with --apply-profile or --revert-all"},
      {{"--list", "--restore-point"}, "--restore-point goes with --apply-profile or --revert-all"},
      {{"--check-profile", "a.json", "--restore-point"}, "--restore-point goes with --apply-profile or --revert-all"},
      {{"--json"}, "--json goes with --apply-profile, --check-profile, --revert-all or --list"},
      {{"--version", "--json"}, "--json goes with --apply-profile, --check-profile, --revert-all or --list"},
      {{"--list=all"}, "unknown argument --list=all"},
      {{"profile.json"}, "unknown argument profile.json"},
      {{"--List"}, "unknown argument --List"},
      {{"--revert-all", "--accept-danger"}, "--accept-danger goes with --apply-profile"},
      {{"--accept-danger"}, "--accept-danger goes with --apply-profile"},
      {{"--self-test", "--list"}, one_of + "--list"},
      {{"--self-test", "--restore-point"}, "--restore-point goes with --apply-profile or --revert-all"},
      {{"--self-test", "--json"}, "--json goes with --apply-profile, --check-profile, --revert-all or --list"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_command_line(c.args);
    ASSERT_FALSE(parsed.has_value()) << c.args[0];
    EXPECT_EQ(parsed.error(), c.error);
  }
  test::Rig rig;
  std::ostringstream out, err;
  EXPECT_EQ(run_without_window(Args{"--frobnicate"}, rig.m, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(err.str().starts_with("kite: unknown argument --frobnicate\nUsage: kite ")) << err.str();
  EXPECT_EQ(run_without_window(Args{}, rig.m, out, err), std::nullopt);
}

TEST(CommandLine, HelpAndVersion) {
  test::Rig rig;
  std::ostringstream out, err;
  EXPECT_EQ(run_without_window(Args{"--version"}, rig.m, out, err), 0);
  EXPECT_EQ(out.str(), "Kite Vuvovod Zozovovaz " KITE_VERSION "\n");
  out.str("");
  EXPECT_EQ(run_without_window(Args{"--help"}, rig.m, out, err), 0);
  for (const char* verb : {"--apply-profile FILE", "--check-profile FILE", "--revert-all", "--list", "--version",
                           "--restore-point", "--json", "--help"}) {
    EXPECT_NE(out.str().find("\n  " + std::string(verb) + " "), std::string::npos) << verb << "\n" << out.str();
  }
  EXPECT_NE(out.str().find(" and " + std::to_string(exit_restart_needed) + " when"), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "");
}

struct Run {
  int status;
  std::string out;
  std::string err;
};

Run run(Machine& machine, Args args) {
  std::ostringstream out, err;
  const auto status = run_without_window(args, machine, out, err);
  return {status.value_or(-1), out.str(), err.str()};
}

std::string profile_in(const test::TempFolder& dir, std::string_view text) {
  const auto file = dir.path() / "profile.json";
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

TEST(CommandLine, WithoutRightsAdministratorTweaksAreRefusedAndTheRestApplied) {
  test::Rig rig;
  rig.m.set_elevated(false);
  const auto file = profile_in(rig.dir, R"({"format":"kite-profile","version":1,"name":"Mixed",
      "tweaks":["timer_resolution","game_mode"]})");
  const auto applied = run(rig.m, {"--apply-profile", file});
  // Catalogue order, not the file's.
  EXPECT_EQ(applied.out,
            "timer_resolution: refused: Needs administrator. Run it again from a console opened as administrator.\n"
            "game_mode: Applied\n");
  EXPECT_EQ(applied.status, 1);
  EXPECT_TRUE(std::filesystem::exists(rig.backup_file("game_mode")));
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("timer_resolution")));

  const auto listed = run(rig.m, {"--list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("\ngame_mode: on\n"), std::string::npos);
  EXPECT_NE(listed.out.find("\ntimer_resolution: off\n"), std::string::npos);
  EXPECT_TRUE(listed.out.starts_with("high_perf_plan: off\n"));

  const auto again = run(rig.m, {"--apply-profile", file});
  EXPECT_EQ(again.out,
            "timer_resolution: refused: Needs administrator. Run it again from a console opened as administrator.\n");
  EXPECT_EQ(run(rig.m, {"--revert-all"}).out, "game_mode: Reverted\n");
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("game_mode")));
  const auto nothing = run(rig.m, {"--revert-all"});
  EXPECT_EQ(nothing.out, "Nothing to revert: no tweaks are on.\n");
  EXPECT_EQ(nothing.status, 0);
}

// A profile file can come from anyone; the tweaks that lower the PC's protection go on only when
// the one who runs it says so.
TEST(CommandLine, AProfilesDangerTweaksGoOnOnlyWithAcceptDanger) {
  test::Rig rig;
  rig.m.put_key(Hive::local_machine, "SOFTWARE");  // elevated: the danger tweaks need administrator
  const auto file = profile_in(rig.dir, R"({"format":"kite-profile","version":1,"name":"Risky",
      "tweaks":["game_mode","memory_integrity_off"]})");
  const auto refused = run(rig.m, {"--apply-profile", file});
  EXPECT_EQ(refused.out,
            "game_mode: Applied\n"
            "memory_integrity_off: refused: This lowers your PC's protection. Add --accept-danger to switch it on "
            "from the command line.\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("memory_integrity_off")));
  EXPECT_TRUE(parse_command_line(Args{"--accept-danger", "--apply-profile", file})->accept_danger);
  const auto accepted = run(rig.m, {"--apply-profile", file, "--accept-danger"});
  EXPECT_EQ(accepted.out, "memory_integrity_off: Applied\n");
  EXPECT_EQ(accepted.status, exit_restart_needed);  // it takes full effect after a restart
  // Switching one off asks for nothing.
  EXPECT_EQ(run(rig.m, {"--revert-all"}).out, "game_mode: Reverted\nmemory_integrity_off: Reverted\n");
}

TEST(CommandLine, TheGameSettingsTweaksWaitForTheGameToClose) {
  test::Rig rig;
  rig.m.answer_tools([](const test::ToolCall& call) -> std::expected<std::string, std::string> {
    if (call.program == "tasklist") return "FortniteClient-Win64-Shipping.exe   4242 Console   1   812,344 K\r\n";
    return std::string();
  });
  const auto file = profile_in(rig.dir, R"({"format":"kite-profile","version":1,"name":"Game",
      "tweaks":["fn_vsync_off","fn_competitive"]})");
  const auto applied = run(rig.m, {"--apply-profile", file});
  const std::string refused =
      ": refused: Close Fortnite first. Fortnite overwrites its settings when it exits, which would undo this.\n";
  EXPECT_EQ(applied.out, "fn_competitive" + refused + "fn_vsync_off" + refused);
  EXPECT_EQ(applied.status, 1);
  // Asked once for the whole run.
  EXPECT_EQ(std::ranges::count(rig.m.tool_calls(), std::string("tasklist"), &test::ToolCall::program), 1);
}

TEST(CommandLine, AnUnusableProfileChangesNothing) {
  test::Rig rig;
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"not a profile", " is not a Kite Zozovovaz profile: it is not JSON. Nothing was changed.\n"},
      {R"({"format":"kite-profile","version":1,"name":"X","tweaks":["game_mode","warp_drive"]})",
       " names tweaks this version doesn't have: warp_drive. Nothing was changed.\n"},
      {std::string(profile_file_limit + 1, ' '),
       " is larger than 1 MB, too large for a profile. Nothing was changed.\n"},
  };
  for (const auto& c : cases) {
    const auto file = profile_in(rig.dir, c.text);
    const auto refused = run(rig.m, {"--apply-profile", file});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, file + c.error);
  }
  const auto missing = run(rig.m, {"--apply-profile", (rig.dir.path() / "none.json").string()});
  EXPECT_EQ(missing.status, 2);
  // One sentence for the reason, then the one that says nothing happened.
  const std::string read_error = "Couldn't read " + (rig.dir.path() / "none.json").string() + ": ";
  EXPECT_TRUE(missing.err.starts_with(read_error)) << missing.err;
  EXPECT_TRUE(missing.err.ends_with(". Nothing was changed.\n")) << missing.err;
  EXPECT_EQ(missing.err.find(".."), std::string::npos) << missing.err;
  EXPECT_GT(missing.err.size(), read_error.size() + std::string_view(". Nothing was changed.\n").size());
  const auto unchecked = run(rig.m, {"--check-profile", (rig.dir.path() / "none.json").string()});
  EXPECT_EQ(unchecked.status, 2);
  EXPECT_TRUE(unchecked.err.starts_with(read_error) && unchecked.err.ends_with(".\n")) << unchecked.err;
  EXPECT_TRUE(rig.m.tool_calls().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("game_mode")));
}

TEST(CommandLine, ARestorePointIsMadeFirstOnlyWhenAskedFor) {
  test::Rig rig;
  const auto file = profile_in(rig.dir, R"({"format":"kite-profile","version":1,"name":"A","tweaks":["game_mode"]})");
  const auto applied = run(rig.m, {"--apply-profile", file, "--restore-point"});
  EXPECT_TRUE(applied.out.starts_with("restore_point: ")) << applied.out;
  EXPECT_TRUE(applied.out.ends_with("\ngame_mode: Applied\n")) << applied.out;
  const auto calls = rig.m.tool_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().program, "powershell.exe");
  const auto before = rig.m.tool_calls().size();
  EXPECT_EQ(run(rig.m, {"--revert-all"}).out, "game_mode: Reverted\n");
  EXPECT_EQ(rig.m.tool_calls().size(), before);
}

std::string profile_of(const test::TempFolder& dir, std::string_view name, std::string_view tweaks) {
  return profile_in(dir, R"({"format":"kite-profile","version":1,"name":")" + std::string(name) +
                             R"(","tweaks":[)" + std::string(tweaks) + "]}");
}

constexpr std::string_view game_bar = R"(Software\Microsoft\GameBar)";

TEST(CommandLine, CheckProfileTellsEachDifferenceAndChangesNothing) {
  test::Rig rig;
  const auto first = profile_of(rig.dir, "First", R"("game_mode","disable_game_dvr","menu_delay_off")");
  ASSERT_EQ(run(rig.m, {"--apply-profile", first}).status, 0);
  EXPECT_EQ(run(rig.m, {"--check-profile", first}).out,
            "Every tweak of \"First\" is on and in effect, and no others are.\n");
  EXPECT_EQ(run(rig.m, {"--check-profile", first}).status, 0);

  // Windows puts back one of game_mode's two values and both of disable_game_dvr's.
  rig.m.put(Hive::current_user, game_bar, "AllowAutoGameMode", dword_value(0));
  rig.m.put(Hive::current_user, R"(System\GameConfigStore)", "GameDVR_Enabled", dword_value(1));
  rig.m.put(Hive::current_user, R"(Software\Microsoft\Windows\CurrentVersion\GameDVR)", "AppCaptureEnabled",
            dword_value(1));
  const auto wanted = profile_of(rig.dir, "Lab", R"("transparency_off","disable_game_dvr","game_mode")");
  const auto before = test::all_values(rig.m.snapshot());
  const auto backups = read_file(rig.backup_file("game_mode"));
  const auto checked = run(rig.m, {"--check-profile", wanted});
  EXPECT_EQ(checked.out,
            "game_mode: on, but only partly in effect\n"
            "  HKCU\\Software\\Microsoft\\GameBar \u203a AllowAutoGameMode: sets 1, now 0\n"
            "disable_game_dvr: on, but not in effect\n"
            "  HKCU\\System\\GameConfigStore \u203a GameDVR_Enabled: sets 0, now 1\n"
            "  HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR \u203a AppCaptureEnabled: sets 0, now 1\n"
            "transparency_off: off\n"
            "menu_delay_off: on, but not in the profile\n");
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(test::all_values(rig.m.snapshot()), before);
  EXPECT_EQ(read_file(rig.backup_file("game_mode")), backups);
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("transparency_off")));
  EXPECT_TRUE(std::filesystem::exists(rig.backup_file("menu_delay_off")));

  // The remediation: what was undone is applied again, over the first record.
  const auto applied = run(rig.m, {"--apply-profile", wanted});
  EXPECT_EQ(applied.out,
            "game_mode: Applied (again: it was partly in effect)\n"
            "disable_game_dvr: Applied (again: it was not in effect)\n"
            "transparency_off: Applied\n"
            "menu_delay_off: Reverted\n");
  EXPECT_EQ(applied.status, 0);
  EXPECT_EQ(run(rig.m, {"--check-profile", wanted}).status, 0);
  EXPECT_EQ(run(rig.m, {"--apply-profile", wanted}).out,
            "Nothing to change: the tweaks of \"Lab\" are already on and in effect, and no others are.\n");
  ASSERT_EQ(run(rig.m, {"--revert-all"}).status, 0);
  EXPECT_EQ(rig.m.get(Hive::current_user, game_bar, "AllowAutoGameMode"), std::nullopt);
}

TEST(CommandLine, AProfileWithoutTweaksSaysWhatItDid) {
  test::Rig rig;
  const auto empty = profile_of(rig.dir, "Empty", "");
  EXPECT_EQ(run(rig.m, {"--apply-profile", empty}).out, "Nothing to change: \"Empty\" names no tweaks, and none are on.\n");
  EXPECT_EQ(run(rig.m, {"--check-profile", empty}).out, "\"Empty\" names no tweaks, and none are on.\n");
  ASSERT_EQ(run(rig.m, {"--apply-profile", profile_of(rig.dir, "Two", R"("game_mode","fso_off")")}).status, 0);
  const auto emptied = run(rig.m, {"--apply-profile", profile_of(rig.dir, "Empty", "")});
  EXPECT_EQ(emptied.out,
            "game_mode: Reverted\n"
            "fso_off: Reverted\n"
            "\"Empty\" names no tweaks: every tweak that was on is switched off.\n");
  EXPECT_EQ(emptied.status, 0);
}

TEST(CommandLine, ARestartPendingEndsWithItsOwnStatus) {
  test::Rig rig;
  // visual_effects takes full effect after a restart; game_mode at once.
  const auto restart = profile_of(rig.dir, "Looks", R"("visual_effects","game_mode")");
  const auto applied = run(rig.m, {"--apply-profile", restart});
  EXPECT_EQ(applied.out, "game_mode: Applied\nvisual_effects: Applied\n");
  EXPECT_EQ(applied.status, exit_restart_needed);
  EXPECT_EQ(run(rig.m, {"--revert-all"}).status, exit_restart_needed);
  EXPECT_EQ(run(rig.m, {"--apply-profile", profile_of(rig.dir, "Quick", R"("game_mode")")}).status, 0);
  // A failure wins over the restart.
  rig.m.set_elevated(false);
  const auto refused = run(rig.m, {"--apply-profile", profile_of(rig.dir, "Mixed", R"("visual_effects","timer_resolution")")});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("visual_effects: Applied\n"), std::string::npos) << refused.out;
#ifdef _WIN32
  EXPECT_EQ(exit_restart_needed, 3010);
#endif
}

TEST(CommandLine, TheSystemAccountLeavesTheUsersOwnSettingsAlone) {
  test::Rig rig;
  rig.m.set_system_account(true);
  rig.m.put_key(Hive::local_machine, "SOFTWARE");  // the system account holds administrator rights
  const auto file = profile_of(rig.dir, "Lab", R"("game_mode","timer_resolution","fn_vsync_off")");
  const auto applied = run(rig.m, {"--apply-profile", file});
  const std::string refused =
      ": refused: Changes the signed-in user's own settings. Run it in the user's session, not as the system account.\n";
  EXPECT_EQ(applied.out, "timer_resolution: Applied\ngame_mode" + refused + "fn_vsync_off" + refused);
  EXPECT_EQ(applied.status, 1);
  EXPECT_FALSE(std::filesystem::exists(rig.backup_file("game_mode")));
  EXPECT_EQ(rig.m.get(Hive::current_user, game_bar, "AllowAutoGameMode"), std::nullopt);
  // Neither asks whether the game runs: the account alone refuses them.
  EXPECT_TRUE(std::ranges::none_of(rig.m.tool_calls(), [](const auto& call) { return call.program == "tasklist"; }));
  const auto checked = run(rig.m, {"--check-profile", file});
  EXPECT_EQ(checked.out, "game_mode: not checked" + refused.substr(std::string_view(": refused").size()) +
                             "fn_vsync_off: not checked" + refused.substr(std::string_view(": refused").size()));
  EXPECT_EQ(checked.status, 1);
  // Machine-wide tweaks that read the user's hive too are per-user as well.
  EXPECT_TRUE(changes_user_settings("disable_bg_apps"));
  EXPECT_FALSE(changes_user_settings("high_perf_plan"));
}

TEST(CommandLine, JsonIsOneDocumentWithEachTweak) {
  test::Rig rig;
  const auto parse = [](const kite::Run& r) {
    EXPECT_EQ(std::ranges::count(r.out, '\n'), 1) << r.out;  // one document, one line
    return nlohmann::json::parse(r.out);
  };
  const auto file = profile_of(rig.dir, "Looks", R"("visual_effects","game_mode")");
  const auto applied = parse(run(rig.m, {"--apply-profile", file, "--json"}));
  EXPECT_EQ(applied["program"], "Kite Vuvovod Zozovovaz");
  EXPECT_EQ(applied["version"], KITE_VERSION);
  EXPECT_EQ(applied["command"], "apply-profile");
  EXPECT_EQ(applied["profile"], "Looks");
  EXPECT_EQ(applied["status"], exit_restart_needed);
  EXPECT_EQ(applied["restart_needed"], true);
  ASSERT_EQ(applied["tweaks"].size(), 2u);
  const auto& looks = applied["tweaks"][1];
  EXPECT_EQ(looks["id"], "visual_effects");
  EXPECT_EQ(looks["title"], "Performance visual effects");
  EXPECT_EQ(looks["flags"], nlohmann::json::array({"restart"}));
  EXPECT_EQ(looks["state"], "on");
  EXPECT_EQ(looks["action"], "apply");
  EXPECT_EQ(looks["result"], "done");
  EXPECT_EQ(looks["answer"], "Applied");

  const auto listed = parse(run(rig.m, {"--json", "--list"}));
  EXPECT_EQ(listed["status"], 0);
  ASSERT_EQ(listed["tweaks"].size(), catalogue_toggles().size());
  EXPECT_EQ(listed["tweaks"][0]["id"], "high_perf_plan");
  EXPECT_EQ(listed["tweaks"][0]["state"], "off");
  EXPECT_EQ(listed["tweaks"][1]["flags"], nlohmann::json::array({"admin"}));
  EXPECT_EQ(listed["tweaks"][0]["account"], "machine");
  EXPECT_EQ(looks["account"], "user");
  EXPECT_EQ(std::ranges::count_if(listed["tweaks"], [](const auto& t) { return t["state"] == "on"; }), 2);

  rig.m.put(Hive::current_user, game_bar, "AllowAutoGameMode", dword_value(0));
  const auto checked = parse(run(rig.m, {"--check-profile", file, "--json"}));
  EXPECT_EQ(checked["status"], 1);
  EXPECT_EQ(checked["differences"], 1);
  ASSERT_EQ(checked["tweaks"].size(), 2u);
  EXPECT_EQ(checked["tweaks"][0]["effect"], "partly");
  EXPECT_EQ(checked["tweaks"][0]["differs"], true);
  EXPECT_EQ(checked["tweaks"][0]["answer"], "on, but only partly in effect");
  // Each setting of the undone tweak, as the page's inspector shows it.
  const auto& settings = checked["tweaks"][0]["settings"];
  ASSERT_EQ(settings.size(), 2u) << settings;
  const auto changed = std::ranges::find(settings, "changed since", [](const auto& row) { return row["state"]; });
  ASSERT_NE(changed, settings.end()) << settings;
  EXPECT_EQ((*changed)["setting"], "HKCU\\Software\\Microsoft\\GameBar \u203a AllowAutoGameMode");
  EXPECT_EQ((*changed)["sets"], "1");
  EXPECT_EQ((*changed)["now"], "0");
  EXPECT_EQ((*changed)["before"], "not set");
  EXPECT_FALSE(checked["tweaks"][1].contains("settings"));
  EXPECT_EQ(checked["tweaks"][1]["differs"], false);

  const auto reverted = parse(run(rig.m, {"--revert-all", "--json"}));
  EXPECT_EQ(reverted["tweaks"][0]["state"], "off");
  EXPECT_EQ(reverted["tweaks"][0]["answer"], "Reverted");
  const auto nothing = parse(run(rig.m, {"--revert-all", "--json"}));
  EXPECT_EQ(nothing["summary"], "Nothing to revert: no tweaks are on.");
  EXPECT_EQ(nothing["tweaks"], nlohmann::json::array());

  const auto unusable = run(rig.m, {"--apply-profile", profile_in(rig.dir, "nope"), "--json"});
  EXPECT_EQ(unusable.status, 2);
  EXPECT_EQ(parse(unusable)["error"], profile_in(rig.dir, "nope") + " is not a Kite Zozovovaz profile: it is not JSON. Nothing was changed.");
  EXPECT_EQ(unusable.err, profile_in(rig.dir, "nope") + " is not a Kite Zozovovaz profile: it is not JSON. Nothing was changed.\n");
}

TEST(CommandLine, AProfileSavedByWindowsPowerShellIsRead) {
  test::Rig rig;
  // Out-File in Windows PowerShell 5.1: UTF-16 LE with a byte-order mark, CR LF.
  const std::string text = "{\r\n  \"format\": \"kite-profile\", \"version\": 1, \"name\": \"Caf\u00e9\",\r\n"
                           "  \"tweaks\": [\"game_mode\"]\r\n}\r\n";
  std::string bytes = "\xFF\xFE";
  for (const auto unit : utf16le_bytes(text)) bytes += static_cast<char>(unit);
  const auto file = profile_in(rig.dir, bytes);
  EXPECT_EQ(run(rig.m, {"--apply-profile", file}).out, "game_mode: Applied\n");
  EXPECT_EQ(run(rig.m, {"--check-profile", file}).out, "Every tweak of \"Caf\u00e9\" is on and in effect, and no others are.\n");
}

}  // namespace
}  // namespace kite
