#include "lib/app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <vector>

#include "platform/held_folder.h"
#include "platform/folder_name.h"
#include "lib/self_test.h"
#include "platform/stack_thread.h"

namespace kite {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;
constexpr int panic_status = 101;

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(panic_status);
}

// Makes the folder and proves it takes a file; a test file that cannot be removed again does
// not count against it. Published as a sibling renamed over the name, so a link planted there
// is replaced, never written through.
bool usable_data_folder(const FolderBelow& candidate) {
  const std::vector<std::string_view> names(candidate.names.begin(), candidate.names.end());
  const auto folder = open_folder_below(candidate.known, names, FolderRules{true, false, true});
  if (!folder) return false;
  const bool written = write_file_in(*folder, write_test_name, "ok").has_value();
  (void)remove_file_in(*folder, write_test_name);
  return written;
}

}  // namespace

std::string content_security_policy() {
  return "default-src 'self'; "
         "connect-src 'self' ws://localhost:1420 ipc: http://ipc.localhost; "
         "img-src 'self' data: asset: http://asset.localhost; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "script-src 'self'";
}

WindowEntry main_window_entry() {
  WindowEntry entry;
  entry.label = main_window_label;
  entry.title = product_name;
  entry.page = entry_page;
  entry.width = 1280;
  entry.height = 820;
  entry.min_width = 1040;
  entry.min_height = 680;
  return entry;
}

ShellConfig build_shell_config(std::span<const Asset> assets) {
  ShellConfig config;
  config.product_name = product_name;
  config.version = product_version;
  config.identifier = app_identifier;
  config.entry_page = entry_page;
  config.windows.push_back(main_window_entry());
  config.content_security_policy = content_security_policy();
  config.assets = assets;
  return config;
}

std::optional<FolderBelow> choose_data_folder(Machine& machine) {
  std::vector<FolderBelow> candidates;
  const std::string own(folder_name);
  if (auto local = machine.local_app_data()) candidates.push_back({*local, {own, "WebView2"}});
  if (auto roaming = machine.roaming_app_data()) candidates.push_back({*roaming, {own, "WebView2"}});
  if (auto temp = machine.temp_folder()) candidates.push_back({*temp, {own + "-WebView2"}});
  if (auto exe = machine.executable_folder()) candidates.push_back({*exe, {"KiteData"}});
  for (const auto& candidate : candidates) {
    if (usable_data_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string browser_failure_text(std::string_view error) {
  const std::string_view lines[] = {
      "Kite Zozovovaz couldn't start its built-in browser (Microsoft Edge WebView2).",
      "",
      "Try this:",
      "1. Make sure you extracted the zip first (don't run it from inside the zip).",
      "2. Install or repair \"Microsoft Edge WebView2 Runtime\" from microsoft.com.",
      "3. Allow Kite Zozovovaz in your antivirus, then open it again.",
      "",
  };
  std::string text;
  for (const auto line : lines) {
    text += line;
    text += '\n';
  }
  text += "Details: ";
  text += error;
  return text;
}

int run(const DesktopHost& host, Machine& machine, std::span<const Asset> assets, bool self_test) {
  std::optional<ShellConfig> config;
  const bool started = run_on_thread_with_stack(config_stack_bytes, [&] {
    try {
      config = build_shell_config(assets);
      config->self_test = self_test;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "building the shell configuration failed: %s\n", e.what());
      std::exit(panic_status);
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack");

  Bridge bridge(machine);
  bool browser_failed = false;
  const SetupStep setup = [&](DesktopApp& app) -> std::expected<void, std::string> {
    const WindowEntry* entry = nullptr;
    for (const auto& window : config->windows) {
      if (window.label == main_window_label) entry = &window;
    }
    if (entry == nullptr) fatal("the window \"main\" is missing from the shell configuration");
    if (auto refused = host.check_window(app, *entry); !refused) return refused;
    const auto data_folder = choose_data_folder(machine);
    if (auto built = host.build_window(app, *entry, data_folder); !built) {
      // A self-test runs unattended: nobody would close a dialog.
      if (self_test) {
        const auto verdict = failed_self_test("the browser could not start: " + built.error());
        std::fputs(verdict.text.c_str(), stdout);
        std::fflush(stdout);
      } else {
        host.show_error_dialog(product_name, browser_failure_text(built.error()));
      }
      browser_failed = true;
      return std::unexpected(built.error());
    }
    return {};
  };

  const auto ended = host.run(*config, bridge, setup);
  if (browser_failed) return 1;
  if (!ended) fatal("error while running " + std::string(product_name) + ": " + ended.error());
  return *ended;
}

}  // namespace kite
