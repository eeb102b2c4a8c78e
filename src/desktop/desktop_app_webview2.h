#pragma once
// The Windows host's running application, shared by its parts: the program and its window
// (desktop_webview2.cpp), the browser's life (browser_webview2.cpp), the page it shows
// (page_webview2.cpp) and the browser's settings (settings_webview2.cpp).

#include <windows.h>

#include <WebView2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/com_webview2.h"
#include "desktop/renderer_watch.h"
#include "lib/desktop_host.h"
#include "platform/unique_owner.h"

namespace kite {

// Tells when the browser's processes have all gone and left the data folder (runtimes that
// offer ICoreWebView2Environment5).
struct BrowserExitWatch {
  ComPtr<ICoreWebView2Environment5> environment;
  EventRegistrationToken token{};
  std::shared_ptr<bool> exited;
};

struct DesktopApp {
  const ShellConfig* config = nullptr;
  Bridge* bridge = nullptr;
  win32::Module loader;
  HWND window = nullptr;
  // Kept for starting the browser again after its process ended.
  std::optional<std::filesystem::path> data_folder;
  win32::Handle data_folder_lock;  // the folder is this instance's alone while it runs
  bool focused = true;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  std::optional<BrowserExitWatch> browser_exit;  // of the browser started last
  UnresponsiveSpell renderer;
  bool shown = false;    // the window is shown once; a new browser keeps it as the user left it
  bool running = false;  // the window's closing ends the event loop only once the page is up
  bool closed_while_starting = false;
  bool quitting = false;  // the window is gone; the event loop ends with exit_status
  bool failing = false;   // the failure dialog comes before the end
  int exit_status = 0;
  std::optional<ULONGLONG> last_restart;  // when the browser was last started again
};

// What an asynchronous creation call answers. Shared with its handler, which the browser may
// still call after the waiting side has given up.
template <class Result>
struct Pending {
  bool done = false;
  HRESULT outcome = S_OK;
  ComPtr<Result> value;
};

// Runs the window thread's messages until done holds: the browser's creation callbacks arrive
// as messages. False when the user closed the window meanwhile (start-up then just ends).
bool wait_while_starting(DesktopApp& app, const bool& done);

// The browser's life (browser_webview2.cpp).
std::expected<void, std::string> start_browser(DesktopApp& app);
void close_browser(DesktopApp& app);
// Once the controller is closed: runs the window's messages until the last browser's processes
// have left the data folder, ten seconds at most (then the next start reports what it meets).
void wait_for_browser_exit(DesktopApp& app);
// What the runtime reports of a failed process of the browser.
void on_process_failed(DesktopApp& app, COREWEBVIEW2_PROCESS_FAILED_KIND kind);

// The page in the browser (page_webview2.cpp): serving, the channel, navigation, keys.
std::expected<void, std::string> configure_browser(DesktopApp& app);
// The self-test's verdict on the console it was started from; the window closes with its status.
void close_with_status(DesktopApp& app, int status);

// What the page may do in the browser (settings_webview2.cpp).
std::expected<void, std::string> configure_settings(ICoreWebView2* webview);

// The program and its window (desktop_webview2.cpp).
// Runs work on the window thread after the handler that is running now has returned. From a
// worker the window may already be gone; the work is then dropped.
void post_to_window(HWND window, std::function<void()> work);
void show_error_dialog(std::string_view caption, std::string_view text);

}  // namespace kite
