// The Windows desktop host: one frameless window with a WebView2 browser that fills it, and
// the program's WinMain. The browser's life is in browser_webview2.cpp, the page it shows in
// page_webview2.cpp, its settings in settings_webview2.cpp. WebView2Loader.dll is loaded at
// run time from beside the program, so a missing DLL or browser runtime is an error the start
// routine can show, not a loader failure before main.

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/console_webview2.h"
#include "desktop/desktop_app_webview2.h"
#include "desktop/elevation_webview2.h"
#include "desktop/instance_webview2.h"
#include "desktop/window_webview2.h"
#include "lib/app.h"
#include "lib/command_line.h"
#include "lib/host_page.h"
#include "lib/self_test.h"
#include "platform/folder_name.h"
#include "platform/this_machine.h"
#include "platform/win32_text.h"

namespace kite {

void post_to_window(HWND window, std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  if (::PostMessageW(window, win32::wm_posted, 0, reinterpret_cast<LPARAM>(owned.get()))) {
    (void)owned.release();
  }
}

void show_error_dialog(std::string_view caption, std::string_view text) {
  ::MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

namespace {

void finish_self_test(DesktopApp& app, const SelfTestVerdict& verdict) {
  std::fputs(verdict.text.c_str(), stdout);
  std::fflush(stdout);
  close_with_status(app, verdict.status);
}

std::expected<void, std::string> check_window(DesktopApp&, const WindowEntry& entry) {
  if (auto usable = check_window_entry(entry); !usable) return usable;
  if (entry.decorations) {
    return std::unexpected("the window \"" + std::string(entry.label) +
                           "\" asks for a system frame, which this host does not draw");
  }
  return {};
}

// Elevated, the browser's profile belongs to the desktop's user: the runtime's processes may
// run with that user's rights only, and an elevated account may be another user's. Either
// way the folder is this instance's alone while it runs.
std::expected<std::optional<std::filesystem::path>, std::string> browser_data_folder(
    DesktopApp& app, const std::optional<FolderBelow>& chosen) {
  const bool elevated = win32::process_is_elevated();
  if (elevated) {
    // A folder of this account's own would be out of the browser's reach when the desktop is
    // another user's: no quiet fallback to one.
    const auto local = win32::desktop_user_local_app_data();
    if (!local) return std::unexpected("the browser's data folder must be the desktop user's, and " + local.error());
    if (*local) {
      auto claimed = win32::claim_data_folder(FolderBelow{**local, {std::string(folder_name), "WebView2"}}, true);
      if (!claimed) return std::unexpected(claimed.error());
      app.data_folder_lock = std::move(claimed->lock);
      return claimed->folder;
    }
  }
  if (!chosen) return std::nullopt;
  auto claimed = win32::claim_data_folder(*chosen, elevated);
  if (!claimed) return std::unexpected(claimed.error());
  app.data_folder_lock = std::move(claimed->lock);
  return claimed->folder;
}

std::expected<void, std::string> build_main_window(
    DesktopApp& app, const WindowEntry& entry,
    const std::optional<FolderBelow>& data_folder) {
  auto folder = browser_data_folder(app, data_folder);
  if (!folder) return std::unexpected(folder.error());
  DesktopApp* self = &app;
  win32::FrameEvents events;
  events.resized = [self](const RECT& area) {
    if (self->controller) self->controller->put_Bounds(area);
  };
  // A minimised browser is told so, and stops drawing.
  events.shown = [self](bool visible) {
    if (self->controller) self->controller->put_IsVisible(visible ? TRUE : FALSE);
  };
  events.moved = [self] {
    if (self->controller) self->controller->NotifyParentWindowPositionChanged();
  };
  events.focused = [self] {
    if (self->controller) self->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  };
  events.destroyed = [self] {
    close_browser(*self);
    if (self->running) {
      self->quitting = true;
      if (!self->failing) ::PostQuitMessage(self->exit_status);
    } else {
      self->closed_while_starting = true;
    }
  };
  events.posted = [](LPARAM work) {
    const std::unique_ptr<std::function<void()>> owned(reinterpret_cast<std::function<void()>*>(work));
    (*owned)();
  };
  auto frame = win32::create_frame(
      entry.title, {entry.width, entry.height, entry.min_width, entry.min_height}, std::move(events));
  if (!frame) return std::unexpected(frame.error());
  app.window = *frame;

  app.data_folder = *folder;
  app.focused = entry.focused;
  auto started = start_browser(app);
  if (started && !app.closed_while_starting) started = configure_browser(app);
  if (app.closed_while_starting) {
    // Closed by the user before the page was up: an ordinary end, not a failure.
    app.window = nullptr;
    return {};
  }
  if (!started) {
    // Gone before the dialog, so the user sees only the message box.
    ::DestroyWindow(std::exchange(app.window, nullptr));
    return started;
  }
  app.running = true;
  return {};
}

DesktopApp* self_test_app = nullptr;  // the one application, for the self-test's clock

void CALLBACK self_test_overdue(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  if (self_test_app == nullptr || self_test_app->quitting) return;
  finish_self_test(*self_test_app, failed_self_test("the page did not report within " +
                                                    std::to_string(self_test_limit_seconds) + " seconds"));
}

void start_self_test_clock(DesktopApp& app) {
  self_test_app = &app;
  ::SetTimer(nullptr, 0, self_test_limit_seconds * 1000, &self_test_overdue);
}

std::expected<int, std::string> run_shell(const ShellConfig& config, Bridge& bridge,
                                    const SetupStep& setup) {
  // Declared before the application, so COM ends only after the browser and its loader are gone.
  const win32::ComStart com(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  if (!com) return std::unexpected("COM could not be started: " + hresult_text(com.get()));
  DesktopApp app;
  app.config = &config;
  app.bridge = &bridge;

  std::expected<int, std::string> ended = 0;
  if (config.self_test) start_self_test_clock(app);
  if (auto ready = setup(app); !ready) {
    ended = std::unexpected(ready.error());
  } else if (app.closed_while_starting) {
    ended = app.exit_status;  // 0, or the self-test's verdict when its time ran out meanwhile
  } else {
    MSG message{};
    BOOL got = 0;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ended = got == -1 ? std::expected<int, std::string>(std::unexpected(
                            "the event loop failed: " + win32::system_message(::GetLastError())))
                      : std::expected<int, std::string>(static_cast<int>(message.wParam));
  }
  close_browser(app);
  if (app.window != nullptr && ::IsWindow(app.window)) ::DestroyWindow(app.window);
  // The data folder and the instance's claims are let go when the process ends: not before the
  // browser's processes are gone, so a quick restart finds the folder free.
  wait_for_browser_exit(app);
  return ended;
}

}  // namespace

}  // namespace kite

// Without arguments the window opens; with them the program runs in the calling console.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Every library loaded later by name (delay-loaded imports too) comes from the system
  // folder, never from the folder the program was started from.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // With arguments it runs in the calling console, also while a window is open.
  if (const auto status = kite::win32::run_from_console()) return *status;
  // The self-test opens a window of its own beside a running one.
  const bool self_test = kite::wants_self_test(kite::win32::command_line_arguments());
  // Held until the process ends.
  const auto first = self_test ? std::optional<kite::win32::Handle>(kite::win32::Handle())
                               : kite::win32::claim_first_instance();
  if (!first) {
    // Brought forward, or the user hears why not (its window refused the request). Without a
    // window that comes forward, whatever holds the mutex (it may be any program of the user)
    // is no reason to stay away: start anyway.
    const auto brought = kite::win32::bring_first_instance_forward();
    if (!brought) {
      kite::show_error_dialog(kite::product_name, brought.error());
      return 1;
    }
    if (*brought) return 0;
  }
  static constexpr kite::DesktopHost host{kite::run_shell, kite::check_window, kite::build_main_window,
                                          kite::show_error_dialog};
  auto machine = kite::open_this_machine();
  if (!machine) {
    host.show_error_dialog(kite::product_name, machine.error());
    return 1;
  }
  const int status = kite::run(host, **machine, kite::embedded_assets(), self_test);
  // Command bodies still running use the machine: end here rather than destroy it beneath
  // them; their answers have nowhere to go.
  std::fflush(nullptr);
  std::_Exit(status);
}
