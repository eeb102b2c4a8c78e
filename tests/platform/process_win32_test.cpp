// The process runner against real Windows children under Wine: the C runtime's own parsing of
// our command lines, both pipes drained at once, and the result rules.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it builds on
#include <shellapi.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/win32_machine.h"
#include "platform/win32_text.h"

namespace kite {
namespace {

using Result = std::expected<std::string, std::string>;

// Readable in a failure message, unlike the raw bytes GoogleTest prints for std::expected.
std::string shown(const Result& r) { return r ? "output [" + *r + "]" : "error [" + r.error() + "]"; }

std::string helper(const char* name) {
  auto folder = Win32Machine().executable_folder();
  EXPECT_TRUE(folder.has_value());
  return path_to_utf8(folder.value_or(".") / name);
}

std::vector<std::string> args_seen_by_child(const std::vector<std::string>& args) {
  Win32Machine machine;
  const auto printed = machine.run_tool(helper("kite-print-args.exe"), args);
  EXPECT_TRUE(printed.has_value()) << printed.error();
  if (!printed) return {};
  const auto json = nlohmann::json::parse(*printed);
  return json.get<std::vector<std::string>>();
}

const std::vector<std::string> awkward_arguments = {
    "plain",
    "two words",
    "tab\there",
    "line\nfeed",
    "vertical\vtab",
    "say \"hi\"",
    "\"",
    "\"\"",
    "trailing\\",
    "trailing space \\",
    "two trailing\\\\",
    "C:\\Program Files\\Kite\\",
    "back\\\"quote",
    "\\\\\"",
    "\\\\server\\share",
    "",
    "a\\\\b",
    " ",
    "  leading and trailing  ",
    "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "\xF0\x9F\x98\x80 emoji",
    "{current}",
    "%PATH% & | ^ < > ( )",
    "",
};

TEST(Win32RunTool, EveryArgumentReachesTheChildUnchanged) {
  // One child for the whole table: each start costs a tenth of a second under Wine.
  EXPECT_EQ(args_seen_by_child(awkward_arguments), awkward_arguments);
}

TEST(Win32RunTool, QuotingIsUndoneByCommandLineToArgvW) {
  for (const auto& arg : awkward_arguments) {
    const std::wstring line = L"prog.exe " + quote_argument(win32::wide(arg)) + L" end";
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> parsed;
    for (int i = 0; i < count; ++i) parsed.push_back(win32::narrow(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(parsed, (std::vector<std::string>{"prog.exe", arg, "end"})) << arg;
  }
}

TEST(Win32RunTool, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(quote_argument(L"/enum"), L"/enum");
  EXPECT_EQ(quote_argument(L"a\\b\\"), L"a\\b\\");
  EXPECT_EQ(quote_argument(L""), L"\"\"");
  EXPECT_EQ(quote_argument(L"a b\\"), L"\"a b\\\\\"");
  EXPECT_EQ(quote_argument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
}

TEST(Win32RunTool, PowerShellScriptArrivesAsTheLastSingleArgument) {
  const std::string script =
      "$name = \"Kite \\\"quoted\\\"\"\n"
      "Get-Process | Where-Object { $_.Name -eq \"explorer\" }\n"
      "Write-Output 'done' \"two words\"\n"
      "$path = \"C:\\Temp\\\"\n";
  const auto seen = args_seen_by_child(powershell_args(script));
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen, powershell_args(script));
  EXPECT_EQ(seen[4], "-Command");
  EXPECT_EQ(seen[5], script);
}

TEST(Win32RunTool, BothStreamsLargerThanAPipeArriveWhole) {
  Win32Machine machine;
  constexpr std::size_t size = 1 << 20;
  // Exit 0 gives the whole standard output; exit 1 the whole standard error.
  const auto out = machine.run_tool(helper("kite-test-child.exe"), {"fill:" + std::to_string(size)});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, std::string(size, 'x'));
  const auto err =
      machine.run_tool(helper("kite-test-child.exe"), {"fill:" + std::to_string(size), "exit:1"});
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error(), std::string(size, 'x'));
}

TEST(Win32RunTool, ResultRules) {
  struct Case {
    std::vector<std::string> args;
    Result result;
  };
  const std::vector<Case> cases = {
      {{"out:a", "outhex:81", "out:b"}, "a\xEF\xBF\xBD" "b"},
      {{"out:  only stdout \n", "exit:1"}, std::unexpected("only stdout")},
      {{"exit:2"}, std::unexpected("")},
      {{"out: result ", "err:a warning"}, " result "},
      {{"out:ignored", "err: \t the reason \r\n", "exit:3"}, std::unexpected("the reason")},
      {{"out: shown ", "err: \r\n ", "exit:4"}, std::unexpected("shown")},
      {{"exit:-1"}, std::unexpected("")},
  };
  Win32Machine machine;
  for (const auto& c : cases) {
    EXPECT_EQ(shown(machine.run_tool(helper("kite-test-child.exe"), c.args)), shown(c.result))
        << c.args[0];
  }
}

TEST(Win32RunTool, MissingProgramIsNotFound) {
  Win32Machine machine;
  EXPECT_EQ(shown(machine.run_tool("nosuchprogram", {"x"})),
            "error [Couldn't run nosuchprogram: program not found]");
  EXPECT_EQ(shown(machine.run_tool("C:\\no\\such\\folder\\tool.exe", {})),
            "error [Couldn't run C:\\no\\such\\folder\\tool.exe: program not found]");
}

TEST(Win32RunTool, ProgramIsFoundInTheSystemFolderWithoutItsExtension) {
  // cmd.exe is in the system folder of every prefix; named bare like powercfg or sc.
  Win32Machine machine;
  const auto echoed = machine.run_tool("cmd", {"/c", "echo", "kite"});
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_EQ(trim_white(*echoed), "kite");
}

TEST(Win32RunTool, BareToolNamesAreTheSystemsOwnCopies) {
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring sys = system, win = windows;
  struct Case { const wchar_t* program; std::wstring path; };
  const Case cases[] = {
      {L"sc", sys + L"\\sc.exe"},
      {L"ipconfig", sys + L"\\ipconfig.exe"},
      {L"powershell.exe", sys + L"\\WindowsPowerShell\\v1.0\\powershell.exe"},
      {L"PowerShell.EXE", sys + L"\\WindowsPowerShell\\v1.0\\PowerShell.EXE"},
      {L"explorer.exe", win + L"\\explorer.exe"},
      {L"C:\\tools\\own.exe", L"C:\\tools\\own.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_path(c.program), c.path) << win32::narrow(c.program);
}

TEST(Win32RunTool, ChildReadsEndOfFileNotOurStandardInput) {
  // Our own standard input holds a line; a child that inherited it would find and print it.
  HANDLE read_end = nullptr, write_end = nullptr;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  win32::Handle read_owner(read_end), write_owner(write_end);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(write_end, "needle\r\n", 8, &written, nullptr));
  write_owner.reset();
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, read_end);
  const auto found = Win32Machine().run_tool("find", {"needle"});
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  EXPECT_EQ(shown(found), "error []");
}

TEST(Win32RunTool, CallsOnSeveralThreadsKeepTheirOwnOutput) {
  constexpr int count = 6;
  std::vector<Result> results(count);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([i, &results] {
        Win32Machine machine;
        results[static_cast<std::size_t>(i)] = machine.run_tool(
            helper("kite-test-child.exe"), {"fill:200000", "out:|child " + std::to_string(i)});
      });
    }
  }
  for (int i = 0; i < count; ++i) {
    const auto& r = results[static_cast<std::size_t>(i)];
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, std::string(200000, 'x') + "|child " + std::to_string(i));
  }
}

TEST(Win32Process, TheBrowsersOverridesLeaveTheEnvironment) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"webview2_browser_executable_folder", L"C:\\Users\\Public\\b"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"KITE_WEBVIEW2_NOTE", L"kept"));
  auto removed = remove_browser_overrides();
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                                               "webview2_browser_executable_folder"}));
  Win32Machine machine;
  EXPECT_FALSE(machine.environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"));
  EXPECT_FALSE(machine.environment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"));
  EXPECT_EQ(machine.environment("KITE_WEBVIEW2_NOTE"), "kept");
  ::SetEnvironmentVariableW(L"KITE_WEBVIEW2_NOTE", nullptr);
}

TEST(Win32RunTool, AToolThatNeverEndsIsStoppedWithEverythingItStarted) {
  Win32Machine machine;
  const auto exe = helper("kite-test-child.exe");
  const auto answer = machine.run_tool_within(exe, {"spawn:sleep:600000", "out:started", "sleep:600000"},
                                              std::chrono::seconds(2));
  EXPECT_EQ(answer, std::unexpected(exe + " did not finish within 2 seconds and was stopped."));
}

// What the user sets in the environment of an elevated run (HKCU\\Environment, or the console
// it was started from) must not reach its tools: the .NET runtime loads a profiler DLL named by
// COR_PROFILER_PATH into every managed process, PowerShell loads modules from PSModulePath.
TEST(Win32RunTool, AChildSeesTheSystemsEnvironmentNotTheCallers) {
  const std::pair<const wchar_t*, const wchar_t*> planted[] = {
      {L"COR_ENABLE_PROFILING", L"1"},
      {L"COR_PROFILER", L"{00000000-0000-0000-0000-000000000001}"},
      {L"COR_PROFILER_PATH", L"C:\\users\\Public\\profiler.dll"},
      {L"COMPlus_EnableDiagnostics", L"1"},
      {L"DOTNET_STARTUP_HOOKS", L"C:\\users\\Public\\hook.dll"},
      {L"PSModulePath", L"C:\\users\\Public\\Modules"},
      {L"Path", L"C:\\users\\Public;C:\\windows\\system32"},
      {L"TEMP", L"C:\\users\\Public"},
      {L"TMP", L"C:\\users\\Public"},
      {L"KITE_PLANTED", L"1"},
  };
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> before;
  for (const auto& [name, value] : planted) {
    wchar_t old[4096];
    const DWORD n = ::GetEnvironmentVariableW(name, old, 4096);
    before.emplace_back(name, n > 0 && n < 4096 ? std::optional<std::wstring>(old) : std::nullopt);
    ASSERT_TRUE(::SetEnvironmentVariableW(name, value));
  }
  Win32Machine machine;
  const auto seen = machine.run_tool(helper("kite-test-child.exe"), {"env"});
  for (const auto& [name, value] : before) ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  ASSERT_TRUE(seen) << seen.error();

  std::map<std::string, std::string> env;
  std::istringstream lines(*seen);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=', 1);
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    env[name] = line.substr(equals + 1);
  }
  for (const auto& [name, value] : env) {
    for (const char* prefix : {"COR_", "COMPLUS_", "DOTNET_", "KITE_"}) {
      EXPECT_FALSE(name.starts_with(prefix)) << name << "=" << value;
    }
    // Without rights the user's own temporary folder is the user's to choose.
    if (process_is_elevated() || (name != "TEMP" && name != "TMP")) {
      EXPECT_EQ(value.find("users\\Public"), std::string::npos) << name << "=" << value;
    }
  }
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::string system_folder = win32::narrow(system);
  EXPECT_EQ(env["CWD"], system_folder);
  EXPECT_EQ(env["PSMODULEPATH"], system_folder + "\\WindowsPowerShell\\v1.0\\Modules");
  EXPECT_TRUE(env["PATH"].starts_with(system_folder + ";")) << env["PATH"];
  ASSERT_TRUE(env.contains("SYSTEMROOT"));
  ASSERT_TRUE(env.contains("SYSTEMDRIVE"));
  // Elevated, the temporary folder is the administrators' own.
  if (!process_is_elevated()) GTEST_SKIP() << "the temporary folder of an elevated run needs an elevated run";
  const auto data = machine.program_data();
  ASSERT_TRUE(data);
  EXPECT_EQ(env["TEMP"], path_to_utf8(*data / "KiteZozovovaz" / "temp"));
  EXPECT_EQ(env["TMP"], env["TEMP"]);
  EXPECT_TRUE(std::filesystem::is_directory(*data / "KiteZozovovaz" / "temp"));
}

}  // namespace
}  // namespace kite
