#include "tweaks/maintenance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "lib/catalogue.h"
#include "platform/folder_cleaning.h"
#include "platform/registry.h"
#include "support/fake_machine.h"
#include "tweaks/documented_script.h"
#include "tweaks/maintenance_scripts.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using test::FakeMachine;
using test::TempFolder;
using test::ToolCall;
using test::documented_script;
using ToolResult = std::expected<std::string, std::string>;

constexpr std::uint64_t MiB = 1024 * 1024;

void write_bytes(const fs::path& file, std::uint64_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << std::string(size, 'x');
}

// Answers each program from a table; programs not in it succeed with no output.
void answer(FakeMachine& m, std::map<std::string, ToolResult> by_call) {
  m.answer_tools([by_call](const ToolCall& call) -> ToolResult {
    std::string key = call.program;
    for (const auto& a : call.args) key += " " + a;
    for (const auto& [prefix, result] : by_call) {
      if (key.starts_with(prefix)) return result;
    }
    return std::string();
  });
}

std::vector<std::string> programs(const FakeMachine& m) {
  std::vector<std::string> out;
  for (const auto& c : m.tool_calls()) {
    std::string line = c.program;
    if (c.program != "powershell.exe") {
      for (const auto& a : c.args) line += " " + a;
    }
    out.push_back(line);
  }
  return out;
}

TEST(FormatSize, MegabytesThenGigabytes) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 MB"},
      {512 * MiB, "512 MB"},
      {1023 * MiB, "1023 MB"},
      {1024 * MiB, "1.0 GB"},
      {1536 * MiB, "1.5 GB"},
      {12 * MiB + 100, "12 MB"},
      {10ull * 1024 * 1024 * MiB, "10240.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(RunAction, UnknownIdentifiers) {
  FakeMachine m;
  EXPECT_EQ(run_action(m, "").error(), "Unknown action: ");
  EXPECT_EQ(run_action(m, "flush_DNS").error(), "Unknown action: flush_DNS");
  EXPECT_TRUE(m.tool_calls().empty());
}

// The actions the page offers all have their step here, once each, and the restore point beside
// them; nothing else is run.
TEST(RunAction, EveryActionOfTheCatalogueAndTheRestorePoint) {
  std::set<std::string_view> offered(catalogue_action_ids().begin(), catalogue_action_ids().end());
  offered.insert("restore_point");
  const std::vector<std::string_view> ids(action_ids().begin(), action_ids().end());
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()), offered);
  EXPECT_EQ(offered.size(), ids.size()) << "an action has two rows";
}

TEST(RunAction, ActionsBelowAppDataNeedTheFolder) {
  FakeMachine m;  // no local application-data folder
  for (const char* id : {"clear_shader_cache", "clear_dxcache", "clean_fn_logs", "rebuild_icon_cache"}) {
    EXPECT_EQ(run_action(m, id).error(), no_app_data_text) << id;
  }
  EXPECT_TRUE(m.tool_calls().empty());
}

TEST(RunAction, CleanTempEmptyAndWithFiles) {
  TempFolder temp;
  FakeMachine m;
  m.temp = temp.path();
  m.profile = temp.path().parent_path();  // the temporary folder lies in it
  EXPECT_EQ(run_action(m, "clean_temp").value(), "Freed 0 MB");
  write_bytes(temp.path() / "a.tmp", 5 * MiB);
  write_bytes(temp.path() / "sub" / "deeper" / "b.tmp", 7 * MiB);
  EXPECT_EQ(run_action(m, "clean_temp").value(), "Freed 12 MB");
  EXPECT_TRUE(fs::exists(temp.path()));
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// TMP and TEMP are the user's to set: as administrator, a temporary folder outside the user's
// profile is left alone.
TEST(RunAction, CleanTempEmptiesOnlyATemporaryFolderInTheUsersProfile) {
  TempFolder local, elsewhere;
  write_bytes(elsewhere.path() / "Windows" / "System32" / "driver.sys", 1 * MiB);
  FakeMachine m;
  m.profile = local.path();
  for (const auto& temp : {elsewhere.path() / "Windows" / "System32", local.path() / ".." / "x",
                           local.path() / "Temp" / ".." / ".."}) {
    m.temp = temp;
    EXPECT_EQ(run_action(m, "clean_temp").value(), "Freed 0 MB") << temp;
  }
  EXPECT_TRUE(fs::exists(elsewhere.path() / "Windows" / "System32" / "driver.sys"));
  write_bytes(local.path() / "Temp" / "old.tmp", 2 * MiB);
  m.temp = local.path() / "Temp";
  EXPECT_EQ(run_action(m, "clean_temp").value(), "Freed 2 MB");
}

TEST(RunAction, ShaderCachesSummedOverTheirFolders) {
  TempFolder local, windir;
  FakeMachine m;
  m.local = local.path();
  m.env = {{"WINDIR", windir.path().string()}};
  EXPECT_EQ(run_action(m, "clear_shader_cache").value(), "Freed 0 MB. Fortnite rebuilds shaders on the next match");
  write_bytes(local.path() / "D3DSCache" / "x", 2 * MiB);
  write_bytes(local.path() / "AMD" / "VkCache" / "y", 3 * MiB);
  write_bytes(local.path() / "NVIDIA" / "Other" / "kept", 1 * MiB);
  EXPECT_EQ(run_action(m, "clear_shader_cache").value(), "Freed 5 MB. Fortnite rebuilds shaders on the next match");
  EXPECT_TRUE(fs::exists(local.path() / "NVIDIA" / "Other" / "kept"));

  write_bytes(local.path() / "NVIDIA" / "GLCache" / "z", 1 * MiB);
  write_bytes(local.path() / "Microsoft" / "DirectX Shader Cache" / "w", 4 * MiB);
  write_bytes(windir.path() / "Temp" / "DirectX Shader Cache" / "v", 6 * MiB);
  EXPECT_EQ(run_action(m, "clear_dxcache").value(), "Freed 11 MB. Shaders will rebuild on next game launch");
  EXPECT_TRUE(fs::exists(windir.path() / "Temp" / "DirectX Shader Cache"));
  EXPECT_TRUE(fs::is_empty(windir.path() / "Temp" / "DirectX Shader Cache"));
}

TEST(RunAction, UpdateCacheIsCleanedEvenWhenTheServiceWillNotStop) {
  TempFolder windir;
  FakeMachine m;
  m.env = {{"WINDIR", windir.path().string()}};
  write_bytes(windir.path() / "SoftwareDistribution" / "Download" / "kb.cab", 3 * MiB);
  answer(m, {{"net stop", std::unexpected(std::string("System error 5 has occurred."))}});
  EXPECT_EQ(run_action(m, "clear_update_cache").value(), "Freed 3 MB");
  EXPECT_EQ(programs(m), (std::vector<std::string>{"net stop wuauserv", "net start wuauserv"}));
}

TEST(RunAction, PrefetchAndGameLogs) {
  TempFolder local, windir;
  FakeMachine m;
  m.local = local.path();
  m.env = {{"WINDIR", windir.path().string()}};
  write_bytes(windir.path() / "Prefetch" / "GAME.EXE-1234.pf", 2 * MiB);
  EXPECT_EQ(run_action(m, "clear_prefetch").value(), "Freed 2 MB");
  write_bytes(local.path() / "FortniteGame" / "Saved" / "Logs" / "FortniteGame.log", 1 * MiB);
  write_bytes(local.path() / "FortniteGame" / "Saved" / "Crashes" / "c1" / "dump", 2 * MiB);
  write_bytes(local.path() / "FortniteGame" / "Saved" / "Config" / "kept.ini", 1 * MiB);
  EXPECT_EQ(run_action(m, "clean_fn_logs").value(), "Freed 3 MB");
  EXPECT_TRUE(fs::exists(local.path() / "FortniteGame" / "Saved" / "Config" / "kept.ini"));
}

TEST(RunAction, ToolSequencesAndWhichFailuresCount) {
  struct Case {
    const char* id;
    std::map<std::string, ToolResult> answers;
    ToolResult want;
    std::vector<std::string> calls;
  };
  const auto fail = [](const char* text) { return ToolResult(std::unexpected(std::string(text))); };
  const Case cases[] = {
      {"flush_dns", {}, "DNS cache cleared", {"ipconfig /flushdns"}},
      {"flush_dns", {{"ipconfig", fail("Could not flush the DNS Resolver Cache: Function failed during execution.")}},
       fail("Could not flush the DNS Resolver Cache: Function failed during execution."), {"ipconfig /flushdns"}},
      {"reset_network", {}, "Network reset. Restart your PC to finish",
       {"netsh winsock reset", "netsh int ip reset", "ipconfig /flushdns"}},
      {"reset_network", {{"netsh int", fail("Resetting Global, failed.")}, {"ipconfig", fail("x")}},
       "Network reset. Restart your PC to finish",
       {"netsh winsock reset", "netsh int ip reset", "ipconfig /flushdns"}},
      {"reset_network", {{"netsh winsock", fail("The requested operation requires elevation (Run as administrator).")}},
       fail("The requested operation requires elevation (Run as administrator)."), {"netsh winsock reset"}},
      {"release_renew_ip", {{"ipconfig /flushdns", fail("x")}}, "IP released and renewed",
       {"ipconfig /release", "ipconfig /renew", "ipconfig /flushdns"}},
      {"release_renew_ip", {{"ipconfig /release", fail("The requested operation requires elevation.")}},
       fail("The requested operation requires elevation."), {"ipconfig /release"}},
      {"release_renew_ip", {{"ipconfig /renew", fail("No adapter is in the state permissible for this operation.")}},
       fail("No adapter is in the state permissible for this operation."), {"ipconfig /release", "ipconfig /renew"}},
      {"clear_event_logs", {{"powershell.exe", ToolResult("\r\n 14 \r\n")}}, "Cleared 14 event logs", {"powershell.exe"}},
      {"clear_event_logs", {{"powershell.exe", fail("Couldn't run powershell.exe: program not found")}},
       fail("Couldn't run powershell.exe: program not found"), {"powershell.exe"}},
      {"flush_standby_list", {{"powershell.exe", ToolResult("7\r\n")}}, "Flushed standby memory for 7 processes",
       {"powershell.exe"}},
      {"flush_standby_list", {{"powershell.exe", fail("Couldn't run powershell.exe: program not found")}},
       "Flushed standby memory for 0 processes", {"powershell.exe"}},
      {"empty_working_sets", {{"powershell.exe", ToolResult("412\r\n")}}, "Freed ~412 MB from working sets",
       {"powershell.exe"}},
      {"empty_working_sets", {{"powershell.exe", fail("")}}, "Freed ~0 MB from working sets", {"powershell.exe"}},
      {"rebuild_font_cache", {{"powershell.exe", ToolResult("ok\r\n")}}, "Font cache rebuilt", {"powershell.exe"}},
      {"rebuild_font_cache", {{"powershell.exe", fail("Access to the path is denied.")}},
       fail("Access to the path is denied."), {"powershell.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    FakeMachine m;
    answer(m, c.answers);
    EXPECT_EQ(run_action(m, c.id), c.want);
    EXPECT_EQ(programs(m), c.calls);
  }
}

TEST(RunAction, ScriptsGoThroughThePowerShellHost) {
  FakeMachine m;
  m.local = fs::path("C:\\Users\\O'Brien\\AppData\\Local");
  const std::pair<const char*, std::string_view> cases[] = {
      {"restore_point", restore_point_script}, {"clear_event_logs", event_logs_script},
      {"flush_standby_list", standby_list_script}, {"empty_working_sets", working_sets_script},
      {"rebuild_font_cache", font_cache_script}};
  for (const auto& [id, script] : cases) {
    (void)run_action(m, id);
    const auto calls = m.tool_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (ToolCall{"powershell.exe", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                         "Bypass", "-Command", std::string(script)}}))
        << id;
  }
}

TEST(RestorePoint, HasTenMinutesWhereOtherToolsHaveTwo) {
  test::FakeMachine m;
  (void)run_action(m, "restore_point");
  (void)run_action(m, "flush_dns");
  const auto limits = m.tool_limits();
  ASSERT_GE(limits.size(), 2u);
  EXPECT_EQ(limits.front(), restore_point_time_limit);
  EXPECT_EQ(limits.back(), default_tool_time_limit);
}

TEST(RestorePoint, FailureTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"Checkpoint-Computer : Access is denied", "Creating a restore point needs Kite Zozovovaz to run as administrator."},
      {"This operation requires a privilege that the client does not hold.",
       "Creating a restore point needs Kite Zozovovaz to run as administrator."},
      {"Permission denied (0x80070005)", "Creating a restore point needs Kite Zozovovaz to run as administrator."},
      {"Checkpoint-Computer : The service cannot be started.\r\nAt line:5 char:1\r\n+ Checkpoint-Computer",
       "Windows couldn't create a restore point: Checkpoint-Computer : The service cannot be started."},
      {"first\nsecond", "Windows couldn't create a restore point: first"},
      {"one line only", "Windows couldn't create a restore point: one line only"},
      {"ends in a return\r", "Windows couldn't create a restore point: ends in a return\r"},
      // The words count only as written: "access" in lower case is no refusal...
      {"Set-Content : the access list is full", "Windows couldn't create a restore point: Set-Content : the access list is full"},
      // ...but the registry's own refusal is.
      {"New-ItemProperty : Requested registry access is not allowed.\r\nAt line:3 char:1",
       "Creating a restore point needs Kite Zozovovaz to run as administrator."},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(restore_point_failure(failure), text) << failure;

  FakeMachine m;
  m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("Access is denied")); });
  EXPECT_EQ(run_action(m, "restore_point").error(), "Creating a restore point needs Kite Zozovovaz to run as administrator.");
  m.answer_tools([](const ToolCall&) -> ToolResult { return std::string("ok\r\n"); });
  EXPECT_EQ(run_action(m, "restore_point").value(), "Restore point created");
}

// The script lifts Windows' one-a-day limit for its restore point; the player's setting comes
// back afterwards, whether the restore point was made or not, and an absent one stays absent.
TEST(RestorePoint, LeavesTheCreationFrequencyAsItFoundIt) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
  const std::string name = "SystemRestorePointCreationFrequency";
  struct Case {
    const char* what;
    std::optional<RegValue> before;
    bool made;
  };
  const Case cases[] = {
      {"absent, made", std::nullopt, true},
      {"absent, failed", std::nullopt, false},
      {"the player's own, made", dword_value(1440), true},
      {"the player's own, failed", dword_value(1440), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine m;
    m.put_key(Hive::local_machine, key);
    if (c.before) m.put(Hive::local_machine, key, name, *c.before);
    // As the script does: the limit goes to 0 first, then the restore point is made or fails.
    m.answer_tools([&](const ToolCall&) -> ToolResult {
      m.put(Hive::local_machine, key, name, dword_value(0));
      if (!c.made) return std::unexpected(std::string("Checkpoint-Computer : The service cannot be started."));
      return std::string("ok\r\n");
    });
    const auto answer = run_action(m, "restore_point");
    EXPECT_EQ(answer.has_value(), c.made);
    if (c.made) {
      EXPECT_EQ(*answer, "Restore point created");
    }
    EXPECT_EQ(m.get(Hive::local_machine, key, name), c.before);
  }
}

TEST(IconCache, QuotesInTheFolderAreDoubled) {
  EXPECT_EQ(icon_cache_script("C:\\Users\\O'Brien\\AppData\\Local"),
            "taskkill /IM explorer.exe /F 2>$null; Start-Sleep 1; Remove-Item "
            "'C:\\Users\\O''Brien\\AppData\\Local\\\\IconCache.db' -Force -ErrorAction SilentlyContinue; "
            "Remove-Item 'C:\\Users\\O''Brien\\AppData\\Local\\\\Microsoft\\\\Windows\\\\Explorer\\\\iconcache*' "
            "-Force -ErrorAction SilentlyContinue; Start-Process explorer.exe; 'ok'");
  // PowerShell also ends a single-quoted string at the typographic quotes.
  const std::string typographic = icon_cache_script("C:\\Users\\O\u2019Neil '{x}'");
  EXPECT_NE(typographic.find("'C:\\Users\\O\u2019\u2019Neil ''{x}''\\\\IconCache.db'"), std::string::npos);

  FakeMachine m;
  m.local = fs::path("C:\\Users\\it's\\AppData\\Local");
  m.answer_tools([](const ToolCall&) -> ToolResult { return std::string("ok\r\n"); });
  EXPECT_EQ(run_action(m, "rebuild_icon_cache").value(), "Icon cache rebuilt. Explorer restarted");
  ASSERT_EQ(m.tool_calls().size(), 1u);
  EXPECT_EQ(m.tool_calls()[0].args.back(), icon_cache_script(m.local->string()));
  m.answer_tools([](const ToolCall&) -> ToolResult { return std::unexpected(std::string("The term 'taskkill' is not recognized")); });
  EXPECT_EQ(run_action(m, "rebuild_icon_cache").error(), "The term 'taskkill' is not recognized");
}

TEST(MaintenanceScripts, MatchTheDocumentedTextExactly) {
  EXPECT_EQ(documented_script("R1"), restore_point_script);
  EXPECT_EQ(documented_script("E1"), event_logs_script);
  EXPECT_EQ(documented_script("S1"), standby_list_script);
  EXPECT_EQ(documented_script("M1"), working_sets_script);
  EXPECT_EQ(documented_script("F1"), font_cache_script);
  EXPECT_EQ(documented_script("I1"), icon_cache_script_template);
  std::string i1 = documented_script("I1");
  for (auto at = i1.find("{local}"); at != std::string::npos; at = i1.find("{local}")) i1.replace(at, 7, "D:\\x");
  EXPECT_EQ(icon_cache_script("D:\\x"), i1);
}

}  // namespace
}  // namespace kite
