#include "lib/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace kite {

// The recording host below is this test's host; its application holds nothing.
struct DesktopApp {};

namespace {

namespace fs = std::filesystem;

// A machine whose known folders point where a case wants them; nothing else is asked of it.
class FolderMachine final : public Machine {
 public:
  std::optional<fs::path> local, roaming, temp, exe;

  std::expected<RegKey, SysError> open_key(Hive, std::string_view, std::uint32_t) override {
    return std::unexpected(win_error::access_denied);
  }
  std::expected<RegKey, SysError> create_key(Hive, std::string_view) override {
    return std::unexpected(win_error::access_denied);
  }
  std::expected<RegValue, SysError> query_value(const RegKey&, std::string_view) override {
    return std::unexpected(win_error::file_not_found);
  }
  std::expected<void, SysError> set_value(const RegKey&, std::string_view, const RegValue&) override {
    return std::unexpected(win_error::access_denied);
  }
  std::expected<void, SysError> delete_value(const RegKey&, std::string_view) override {
    return std::unexpected(win_error::access_denied);
  }
  std::expected<std::string, SysError> enum_subkey(const RegKey&, std::uint32_t) override {
    return std::unexpected(win_error::no_more_items);
  }
  RegistryTransaction begin_transaction() override { return {}; }
  std::string error_description(SysError) override { return "error"; }
  std::expected<std::string, std::string> run_tool_within(std::string_view, const std::vector<std::string>&,
                                                          std::chrono::seconds) override {
    return std::unexpected(std::string("no tools here"));
  }
  std::optional<fs::path> local_app_data() override { return local; }
  std::optional<fs::path> roaming_app_data() override { return roaming; }
  std::optional<fs::path> temp_folder() override { return temp; }
  std::optional<fs::path> executable_folder() override { return exe; }
  std::optional<fs::path> program_data() override { return std::nullopt; }
  std::optional<fs::path> user_profile() override { return std::nullopt; }
  std::optional<fs::path> windows_folder() override { return std::nullopt; }
  bool may_change_program_data() override { return false; }
  bool runs_as_system_account() override { return false; }
  std::optional<std::string> environment(std::string_view) override { return std::nullopt; }
  ProcessorFacts processor() override { return {}; }
  MemoryFacts memory() override { return {}; }
  bool set_mouse(const std::array<std::int32_t, 3>&) override { return false; }
};

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("kite-app-test-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path folder(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  // A plain file where a folder is expected: nothing can be created under it, not even by root.
  fs::path blocked(const std::string& name) {
    std::ofstream(root_ / name) << "not a folder";
    return root_ / name;
  }
  fs::path root_;
};

TEST_F(DataFolderTest, TakesTheFirstCandidateThatCanBeMadeAndWritten) {
  struct Case {
    const char* what;
    bool local_known, local_ok, roaming_ok, temp_ok, exe_ok;
    const char* expected;  // relative to root, or nullptr for none
  };
  const Case cases[] = {
      {"all usable", true, true, true, true, true, "local/KiteZozovovaz/WebView2"},
      {"local unknown", false, false, true, true, true, "roaming/KiteZozovovaz/WebView2"},
      {"local read-only", true, false, true, true, true, "roaming/KiteZozovovaz/WebView2"},
      {"local and roaming read-only", true, false, false, true, true, "temp/KiteZozovovaz-WebView2"},
      {"only beside the program", true, false, false, false, true, "exe/KiteData"},
      {"nothing usable", true, false, false, false, false, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(n++) + "-";
    FolderMachine machine;
    if (c.local_known) machine.local = c.local_ok ? folder(tag + "local") : blocked(tag + "local");
    machine.roaming = c.roaming_ok ? folder(tag + "roaming") : blocked(tag + "roaming");
    machine.temp = c.temp_ok ? folder(tag + "temp") : blocked(tag + "temp");
    machine.exe = c.exe_ok ? folder(tag + "exe") : blocked(tag + "exe");
    const auto chosen = choose_data_folder(machine);
    if (c.expected == nullptr) {
      EXPECT_FALSE(chosen.has_value());
      continue;
    }
    const auto expected = root_ / (tag + c.expected);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_FALSE(fs::exists(expected / ".kite-write-test")) << "the probe file is removed again";
  }
}

TEST_F(DataFolderTest, AFolderThatTakesNoFileIsPassedOver) {
  FolderMachine machine;
  machine.local = folder("local");
  machine.roaming = folder("roaming");
  // The folder exists, but the probe cannot be written: its name is taken by a non-empty folder.
  fs::create_directories(root_ / "local/KiteZozovovaz/WebView2/.kite-write-test/inside");
  const auto chosen = choose_data_folder(machine);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path(), root_ / "roaming/KiteZozovovaz/WebView2");
}

#ifndef _WIN32  // planted with POSIX links; the Win32 walk refuses every reparse point the same way
TEST_F(DataFolderTest, ALinkOnTheWayIsPassedOverAndNothingIsWrittenThroughIt) {
  // The user's folders are the user's to fill with links; the elevated program's probe must
  // neither truncate nor remove what such a link names.
  const fs::path victim = folder("victim");
  std::ofstream(victim / "precious") << "keep";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& local, const fs::path& victim);
  };
  const Case cases[] = {
      {"the data folder a link to a folder whose probe name is a link to the victim",
       [](const fs::path& local, const fs::path& v) {
         fs::create_directories(local / "KiteZozovovaz");
         fs::create_directories(v / "decoy");
         fs::create_symlink(v / "precious", v / "decoy" / ".kite-write-test");
         fs::create_directory_symlink(v / "decoy", local / "KiteZozovovaz" / "WebView2");
       }},
      {"the folder above it a link", [](const fs::path& local, const fs::path& v) {
         fs::create_directories(v / "above" / "WebView2");
         fs::create_directory_symlink(v / "above", local / "KiteZozovovaz");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "link-" + std::to_string(n++) + "-";
    FolderMachine machine;
    machine.local = folder(tag + "local");
    machine.roaming = folder(tag + "roaming");
    c.plant(*machine.local, victim);
    const auto chosen = choose_data_folder(machine);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path(), root_ / (tag + "roaming") / "KiteZozovovaz/WebView2");
    std::ifstream in(victim / "precious");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  }
}

TEST_F(DataFolderTest, AProbeNameThatIsALinkIsReplacedNotWrittenThrough) {
  const fs::path victim = folder("victim2");
  std::ofstream(victim / "precious") << "keep";
  FolderMachine machine;
  machine.local = folder("local");
  fs::create_directories(root_ / "local/KiteZozovovaz/WebView2");
  fs::create_symlink(victim / "precious", root_ / "local/KiteZozovovaz/WebView2/.kite-write-test");
  const auto chosen = choose_data_folder(machine);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path(), root_ / "local/KiteZozovovaz/WebView2");
  std::ifstream in(victim / "precious");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_FALSE(fs::exists(root_ / "local/KiteZozovovaz/WebView2/.kite-write-test"));
}
#endif

TEST(BrowserFailureText, HasTheLinesInOrderAndEndsWithTheDetails) {
  const auto text = browser_failure_text("the runtime is missing");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> expected = {
      "Kite Zozovovaz couldn't start its built-in browser (Microsoft Edge WebView2).",
      "",
      "Try this:",
      "1. Make sure you extracted the zip first (don't run it from inside the zip).",
      "2. Install or repair \"Microsoft Edge WebView2 Runtime\" from microsoft.com.",
      "3. Allow Kite Zozovovaz in your antivirus, then open it again.",
      "",
      "Details: the runtime is missing",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(text.back(), 'g') << "no line feed after the details";
}

TEST(ContentSecurityPolicy, AdmitsNoRemoteHost) {
  const auto policy = content_security_policy();
  const std::vector<std::string> allowed = {"'self'", "'unsafe-inline'", "data:", "ipc:", "asset:",
                                            "http://ipc.localhost", "http://asset.localhost",
                                            "ws://localhost:1420"};
  std::istringstream directives(policy);
  std::vector<std::string> names;
  for (std::string directive; std::getline(directives, directive, ';');) {
    std::istringstream words(directive);
    std::string name;
    words >> name;
    names.push_back(name);
    for (std::string source; words >> source;) {
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), source), allowed.end())
          << name << " admits " << source;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "connect-src", "img-src", "style-src",
                                             "font-src", "script-src"}));
}

// A host that records what the start routine asked of it.
struct HostLog {
  int setups = 0;
  std::string built_label;
  std::optional<fs::path> data_folder;  // where the folder handed over leads
  std::string dialog_caption;
  std::string dialog_text;
  std::optional<std::string> refuse;
  std::optional<std::string> fail_build;
  int loop_status = 0;
};
HostLog host_log;

const DesktopHost recording_host{
    [](const ShellConfig& config, Bridge&, const SetupStep& setup) -> std::expected<int, std::string> {
      EXPECT_EQ(config.windows.size(), 1u);
      DesktopApp app;
      ++host_log.setups;
      if (auto ready = setup(app); !ready) return std::unexpected(ready.error());
      return host_log.loop_status;
    },
    [](DesktopApp&, const WindowEntry&) -> std::expected<void, std::string> {
      if (host_log.refuse) return std::unexpected(*host_log.refuse);
      return {};
    },
    [](DesktopApp&, const WindowEntry& entry, const std::optional<FolderBelow>& folder)
        -> std::expected<void, std::string> {
      host_log.built_label = std::string(entry.label);
      if (folder) host_log.data_folder = folder->path();
      if (host_log.fail_build) return std::unexpected(*host_log.fail_build);
      return {};
    },
    [](std::string_view caption, std::string_view text) {
      host_log.dialog_caption = std::string(caption);
      host_log.dialog_text = std::string(text);
    },
};

TEST_F(DataFolderTest, RunBuildsTheMainWindowWithTheChosenDataFolder) {
  host_log = {};
  host_log.loop_status = 0;
  FolderMachine machine;
  machine.local = blocked("local");
  machine.roaming = folder("roaming");
  EXPECT_EQ(run(recording_host, machine, {}), 0);
  EXPECT_EQ(host_log.setups, 1);
  EXPECT_EQ(host_log.built_label, "main");
  EXPECT_EQ(host_log.data_folder, root_ / "roaming/KiteZozovovaz/WebView2");
  EXPECT_TRUE(host_log.dialog_text.empty());
}

TEST_F(DataFolderTest, ABrowserThatCannotStartShowsTheDialogAndEndsWithStatusOne) {
  host_log = {};
  host_log.fail_build = "no browser runtime";
  FolderMachine machine;
  EXPECT_EQ(run(recording_host, machine, {}), 1);
  EXPECT_EQ(host_log.dialog_caption, "Kite Vuvovod Zozovovaz");
  EXPECT_EQ(host_log.dialog_text, browser_failure_text("no browser runtime"));
  EXPECT_FALSE(host_log.data_folder.has_value()) << "no candidate was usable";
}

#if !defined(_WIN32)
TEST(RunDeathTest, ARefusedWindowEntryStopsStartUp) {
  host_log = {};
  host_log.refuse = "the entry has no size";
  FolderMachine machine;
  EXPECT_EXIT(run(recording_host, machine, {}), ::testing::ExitedWithCode(101),
              "error while running Kite Vuvovod Zozovovaz: the entry has no size");
}
#endif

TEST(MainWindowEntry, IsTheFramelessCentredMainWindow) {
  const auto config = build_shell_config({});
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Kite Vuvovod Zozovovaz");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 820));
  EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(1040, 680));
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.created_at_start);
  EXPECT_TRUE(main.resizable && main.centred && main.focused && main.visible);
}

}  // namespace
}  // namespace kite
