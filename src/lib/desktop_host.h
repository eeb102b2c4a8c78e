#pragma once
// What the start routine hands a desktop host and what the host offers back. One host per
// build, in src/desktop: GTK 3 + WebKitGTK on Linux (desktop_gtk.cpp), WebView2 on Windows
// (desktop_webview2.cpp). The host serves the asset table under its own origin and hands the
// page's messages to the page-message handler (lib/ipc.h).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands.h"
#include "platform/assets.h"

namespace kite {

struct WindowEntry {
  std::string_view label;
  std::string_view title;
  std::string_view page;  // the entry page inside the asset table, without the leading slash
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool created_at_start = false;  // the set-up step builds it
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = false;  // the page draws its own title bar
  bool visible = true;
  bool focused = true;
  bool centred = true;
  bool file_drop = true;
};

struct ShellConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view entry_page;
  std::vector<WindowEntry> windows;
  std::string content_security_policy;  // sent with every served file
  std::span<const Asset> assets;
  // The self-test (lib/self_test.h): the host injects its script, takes its report, prints
  // the verdict and ends with its status; failures print instead of showing a dialog.
  bool self_test = false;
};

// A folder below one of the machine's known folders, to be reached from there without following
// a link (open_folder_below): the elevated program must not be sent elsewhere by a link the
// user made on the way.
struct FolderBelow {
  std::filesystem::path known;
  std::vector<std::string> names;
  std::filesystem::path path() const {
    auto path = known;
    for (const auto& name : names) path /= std::filesystem::path(std::u8string(name.begin(), name.end()));
    return path;
  }
  friend bool operator==(const FolderBelow&, const FolderBelow&) = default;
};

// The host's running application, defined by each host.
struct DesktopApp;

// Called once by the host before the first window exists; an error aborts start-up.
using SetupStep = std::function<std::expected<void, std::string>(DesktopApp&)>;

struct DesktopHost {
  // Builds the application from the configuration, answers the page's calls through the
  // bridge (and the reserved names itself), calls the set-up step and runs the event loop.
  // Result: the status the loop ended with, or the shell's description of why it could not
  // run (including the set-up step's error).
  std::expected<int, std::string> (*run)(const ShellConfig& config, Bridge& bridge,
                                         const SetupStep& setup);
  // Whether the shell can make a window from this entry; the error is its reason.
  std::expected<void, std::string> (*check_window)(DesktopApp& app, const WindowEntry& entry);
  // Builds and shows the window with its embedded browser, the browser's profile in the data
  // folder when one is given, and loads the entry page. Error: why the browser could not start.
  std::expected<void, std::string> (*build_window)(
      DesktopApp& app, const WindowEntry& entry,
      const std::optional<FolderBelow>& data_folder);
  // A modal message box with no owner, the error icon and one OK button; returns after OK.
  void (*show_error_dialog)(std::string_view caption, std::string_view text);
};

}  // namespace kite
