// The Linux process runner with real child processes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "platform/process.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

std::expected<std::string, std::string> child(std::vector<std::string> args) {
  const auto exe = (test::test_bin_folder() / "kite-test-child").string();
  return spawn_tool(exe, exe, "kite-test-child", args, {});
}

TEST(ProcessRunner, ExitCodesChooseBetweenOutputAndTheErrorText) {
  using R = std::expected<std::string, std::string>;
  struct Case {
    std::vector<std::string> args;
    R expected;
  };
  const Case cases[] = {
      {{"out: out \n", "err:warning", "exit:0"}, R(" out \n")},  // success: untrimmed stdout
      {{"out:  only stdout \r\n", "exit:1"}, std::unexpected(std::string("only stdout"))},
      {{"out:ignored", "err: \t why \n", "exit:3"}, std::unexpected(std::string("why"))},
      {{"out: \n", "err: \n", "exit:2"}, std::unexpected(std::string(""))},
      {{"exit:2"}, std::unexpected(std::string(""))},
  };
  for (const auto& c : cases) EXPECT_EQ(child(c.args), c.expected) << c.args.front();
}

// As on Windows, what would load the caller's code into a tool never reaches it.
TEST(ProcessRunner, ACallersRuntimeHooksAndModuleFolderStayBehind) {
  const std::pair<const char*, bool> planted[] = {
      {"COR_ENABLE_PROFILING", false}, {"COR_PROFILER_PATH", false}, {"COMPlus_EnableDiagnostics", false},
      {"DOTNET_STARTUP_HOOKS", false}, {"psmodulepath", false},       {"PSModulePath", false},
      {"DOTNET_ROOT", true},           {"KITE_TEST_KEPT", true},
  };
  for (const auto& [name, kept] : planted) ::setenv(name, "/tmp/planted", 1);
  const auto seen = child({"env"});
  for (const auto& [name, kept] : planted) ::unsetenv(name);
  ASSERT_TRUE(seen) << seen.error();
  for (const auto& [name, kept] : planted) {
    const bool found = seen->find("\n" + std::string(name) + "=/tmp/planted\n") != std::string::npos;
    EXPECT_EQ(found, kept) << name;
  }
}

TEST(ProcessRunner, DrainsBothPipesPastTheirBuffers) {
  const auto result = child({"fill:1048576", "err:!", "exit:1"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().size(), 1048577u);  // the whole of standard error arrived
  const auto ok = child({"fill:300000"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 300000u);
}

TEST(ProcessRunner, InvalidUtf8BecomesTheReplacementCharacter) {
  EXPECT_EQ(child({"out:a", "outhex:81", "out:b"}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80 \xC3"), "\xF0\x9F\x98\x80 \xEF\xBF\xBD");
}

TEST(ProcessRunner, AMissingProgramIsNamedInTheError) {
  EXPECT_EQ(spawn_tool("no-such-program-kite", "no-such-program-kite", "no-such-program-kite", {}, {}),
            std::unexpected(std::string("Couldn't run no-such-program-kite: program not found")));
}

TEST(ProcessRunner, EveryArgumentArrivesAsOneArgument) {
  const std::vector<std::string> args = {"plain", "with space", "tab\there", "\"quoted\"",
                                         "trailing\\", "", "multi\nline \"script\""};
  const auto exe = (test::test_bin_folder() / "kite-print-args").string();
  const auto printed = spawn_tool(exe, exe, "kite-print-args", args, {});
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_EQ(nlohmann::json::parse(*printed).get<std::vector<std::string>>(), args);
}

TEST(ProcessRunner, PowerShellGetsTheScriptAsItsLastArgument) {
  const std::string script = "$a = \"x y\"\nWrite-Output \"$a\"\n";
  EXPECT_EQ(powershell_args(script),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                      "Bypass", "-Command", script}));
}

TEST(ProcessRunner, AToolThatNeverEndsIsStoppedWithEverythingItStarted) {
  const auto exe = (test::test_bin_folder() / "kite-test-child").string();
  // The grandchild holds the output pipes open too, as a tool's own helper process would.
  const auto answer = spawn_tool(exe, exe, "kite-test-child", {"spawn:sleep:600000", "out:started", "sleep:600000"},
                                 {}, std::chrono::seconds(2));
  EXPECT_EQ(answer, std::unexpected(std::string("kite-test-child did not finish within 2 seconds and was stopped.")));
  EXPECT_EQ(tool_time_out_text("powershell.exe", restore_point_time_limit),
            "powershell.exe did not finish within 10 minutes and was stopped.");
  EXPECT_EQ(tool_time_out_text("sc", default_tool_time_limit), "sc did not finish within 2 minutes and was stopped.");
}

TEST(ProcessRunner, AToolKilledWithoutAWordSaysSo) {
  EXPECT_EQ(child({"signal:9"}), std::unexpected(std::string("Couldn't run kite-test-child: it was ended by signal 9")));
  // What it wrote before it was killed is still its answer.
  EXPECT_EQ(child({"err:out of memory", "signal:9"}), std::unexpected(std::string("out of memory")));
}

}  // namespace
}  // namespace kite
