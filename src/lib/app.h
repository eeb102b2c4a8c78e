#pragma once
// The program's start: the shell configuration, the set-up step that makes the main window,
// the browser's data folder, and the start routine that runs it all on a desktop host.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/desktop_host.h"
#include "platform/machine.h"

namespace kite {

inline constexpr std::string_view product_name = "Kite Vuvovod Zozovovaz";
// The build's one version (the project() line of CMakeLists.txt), which the page, the version
// resource and the package also show.
inline constexpr std::string_view product_version = KITE_VERSION;
inline constexpr std::string_view app_identifier = "com.kitetweaks.zozovovaz";
inline constexpr std::string_view entry_page = "index.html";
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view write_test_name = ".kite-write-test";

// Every directive admits only the program itself (and the development server and the IPC and
// asset schemes of the shell), never a remote host.
std::string content_security_policy();

// The main window's entry: 1280 by 820, at least 1040 by 680, centred, no system frame.
WindowEntry main_window_entry();

// The whole configuration, with the asset table given.
ShellConfig build_shell_config(std::span<const Asset> assets);

// The browser's data folder: the first candidate that can be made and written to, in order
// local application data, roaming application data, the temporary folder, the executable's
// folder. Each is walked down to from its known folder without following a link, and the test
// file is never written through one. None when every candidate fails.
std::optional<FolderBelow> choose_data_folder(Machine& machine);

// The lines of the dialog shown when the embedded browser cannot start.
std::string browser_failure_text(std::string_view error);

// The start routine (the program's entry hands it its host, machine and asset table): builds the configuration on a thread with an 8 MiB stack, runs the host
// with the bridge and the set-up step, and answers the status the process ends with. Fatal
// stops print their message and end the process with status 101.
// With self_test the window runs the self-test, and a browser that cannot start is reported as
// its verdict on standard output instead of in the dialog.
int run(const DesktopHost& host, Machine& machine, std::span<const Asset> assets, bool self_test = false);

}  // namespace kite
