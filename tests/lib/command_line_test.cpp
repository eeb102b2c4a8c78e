#include "lib/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "lib/profile_file.h"
#include "platform/registry.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, ReadsEachFormOfTheArguments) {
  const auto parse = [](Args args) { return parse_command_line(args); };
  EXPECT_TRUE(std::holds_alternative<OpenWindow>(*parse({})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(*parse({"--help"})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(*parse({"--list", "--help"})));
  EXPECT_TRUE(std::holds_alternative<ListTweaks>(*parse({"--list"})));
  EXPECT_FALSE(std::get<RevertAll>(*parse({"--revert-all"})).restore_point);
  EXPECT_TRUE(std::get<RevertAll>(*parse({"--restore-point", "--revert-all"})).restore_point);
  const auto apply = std::get<ApplyProfile>(*parse({"--apply-profile", "--list"}));
  EXPECT_EQ(apply.file, "--list");  // the word after the option is its file, whatever it looks like
  EXPECT_FALSE(apply.restore_point);
  const auto joined = std::get<ApplyProfile>(*parse({"--apply-profile=My Profile.json", "--restore-point"}));
  EXPECT_EQ(joined.file, "My Profile.json");
  EXPECT_TRUE(joined.restore_point);
}

TEST(CommandLine, RefusesUnusableArguments) {
  const struct {
    Args args;
    std::string error;
  } cases[] = {
      {{"--apply-profile"}, "--apply-profile needs the profile's FILE"},
      {{"--apply-profile="}, "--apply-profile needs the profile's FILE"},
      {{"--list", "--revert-all"}, "only one of --apply-profile, --revert-all and --list at a time, not also --revert-all"},
      {{"--apply-profile", "a.json", "--apply-profile", "b.json"},
       "only one of --apply-profile, --revert-all and --list at a time, not also --apply-profile"},
      {{"--restore-point"}, "--restore-point goes with --apply-profile or --revert-all"},
      {{"--list", "--restore-point"}, "--restore-point goes with --apply-profile or --revert-all"},
      {{"profile.json"}, "unknown argument profile.json"},
      {{"--List"}, "unknown argument --List"},
      {{"--revert-all", "--accept-danger"}, "--accept-danger goes with --apply-profile"},
      {{"--accept-danger"}, "--accept-danger goes with --apply-profile"},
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
  EXPECT_TRUE(std::get<ApplyProfile>(*parse_command_line(Args{"--accept-danger", "--apply-profile", file})).accept_danger);
  const auto accepted = run(rig.m, {"--apply-profile", file, "--accept-danger"});
  EXPECT_EQ(accepted.out, "memory_integrity_off: Applied\n");
  EXPECT_EQ(accepted.status, 0);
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
  EXPECT_TRUE(missing.err.starts_with("Couldn't read ")) << missing.err;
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

}  // namespace
}  // namespace kite
