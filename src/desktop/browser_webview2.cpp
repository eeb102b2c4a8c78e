// The browser's life in the Windows host: WebView2Loader.dll loaded from beside the program,
// the environment and controller made in the window, the browser's processes watched until
// they have left the data folder, and the browser started again when its process ended.

#include <windows.h>

#include <WebView2.h>

#include <cstdio>
#include <expected>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/desktop_app_webview2.h"
#include "lib/app.h"
#include "lib/self_test.h"
#include "platform/win32_text.h"

namespace kite {

namespace {

constexpr wchar_t loader_name[] = L"WebView2Loader.dll";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

std::expected<CreateEnvironment, std::string> load_loader(DesktopApp& app) {
  if (app.loader) {
    if (const auto create = ::GetProcAddress(app.loader.get(), "CreateCoreWebView2EnvironmentWithOptions")) {
      return reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(create));
    }
  }
  wchar_t module[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
  if (length == 0 || length >= std::size(module)) {
    return std::unexpected("the program's own path could not be read: " +
                           win32::system_message(::GetLastError()));
  }
  std::wstring path(module, length);
  path.resize(path.find_last_of(L"\\/") + 1);
  path += loader_name;
  // A full path: the DLL beside the program, never one found on the search path; what it
  // depends on comes from the system folder only.
  app.loader.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!app.loader) {
    const DWORD error = ::GetLastError();
    return std::unexpected("WebView2Loader.dll could not be loaded from beside the program: " +
                           hresult_text(HRESULT_FROM_WIN32(error)));
  }
  const auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(::GetProcAddress(app.loader.get(), "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) {
    const DWORD error = ::GetLastError();
    return std::unexpected("WebView2Loader.dll lacks CreateCoreWebView2EnvironmentWithOptions: " +
                           hresult_text(HRESULT_FROM_WIN32(error)));
  }
  return create;
}

// The browser's processes leave the data folder only some time after the browser has ended or
// been closed; an environment made on the folder before then fails (0x800700AA). A runtime
// without ICoreWebView2Environment5 does not say when.
void watch_browser_exit(DesktopApp& app) {
  app.browser_exit.reset();
  ComPtr<ICoreWebView2Environment5> environment;
  if (FAILED(app.environment->QueryInterface(IID_ICoreWebView2Environment5,
                                             reinterpret_cast<void**>(environment.GetAddressOf())))) {
    return;
  }
  auto exited = std::make_shared<bool>(false);
  EventRegistrationToken token{};
  const HRESULT added = environment->add_BrowserProcessExited(
      handler<ICoreWebView2BrowserProcessExitedEventHandler>(
          IID_ICoreWebView2BrowserProcessExitedEventHandler,
          [exited](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            *exited = true;
            return S_OK;
          })
          .Get(),
      &token);
  if (SUCCEEDED(added)) app.browser_exit = BrowserExitWatch{std::move(environment), token, std::move(exited)};
}

constexpr ULONGLONG browser_exit_limit_ms = 10'000;

constexpr ULONGLONG restart_spacing_ms = 60'000;

void restart_browser(DesktopApp& app);

}  // namespace

bool wait_while_starting(DesktopApp& app, const bool& done) {
  MSG message{};
  while (!done && !app.closed_while_starting) {
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0) {
      // Once the page is up only the event loop may take the end of the program.
      if (app.running) ::PostQuitMessage(static_cast<int>(message.wParam));
      app.closed_while_starting = true;
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return !app.closed_while_starting;
}

// The browser's processes: a page whose renderer ended, or has hung for a minute
// (renderer_watch.h), is loaded again; when the browser process itself ended, everything made
// from it is dead and is made anew.
void on_process_failed(DesktopApp& app, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      post_to_window(app.window, [self = &app] { restart_browser(*self); });
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      renderer_answered(app.renderer);
      if (app.webview) app.webview->Reload();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (renderer_hung(app.renderer, ::GetTickCount64()) && app.webview) app.webview->Reload();
      break;
    default:  // the runtime starts its other processes again itself
      break;
  }
}

void wait_for_browser_exit(DesktopApp& app) {
  if (!app.browser_exit) return;
  const ULONGLONG deadline = ::GetTickCount64() + browser_exit_limit_ms;
  bool quit = false;
  int quit_status = 0;
  while (!*app.browser_exit->exited && !quit) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) break;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quit_status = static_cast<int>(message.wParam);
        break;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  (void)app.browser_exit->environment->remove_BrowserProcessExited(app.browser_exit->token);
  app.browser_exit.reset();
  // The end of the program asked for meanwhile is the event loop's to take.
  if (quit) ::PostQuitMessage(quit_status);
}

std::expected<void, std::string> start_browser(DesktopApp& app) {
  const auto& data_folder = app.data_folder;
  auto create = load_loader(app);
  if (!create) return std::unexpected(create.error());

  const auto environment = std::make_shared<Pending<ICoreWebView2Environment>>();
  const std::wstring folder = data_folder ? data_folder->wstring() : std::wstring();
  HRESULT result = (*create)(
      nullptr, data_folder ? folder.c_str() : nullptr, nullptr,
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [environment](HRESULT created, ICoreWebView2Environment* made) {
            environment->outcome = created;
            environment->value = made;
            environment->done = true;
            return S_OK;
          })
          .Get());
  if (FAILED(result)) return failed("the WebView2 runtime could not be started", result);
  // Shown now, in the page's colour, while the browser starts behind it; a browser started
  // again leaves the window maximised or minimised as it was.
  if (!app.shown) {
    ::ShowWindow(app.window, SW_SHOWNORMAL);
    ::UpdateWindow(app.window);
    app.shown = true;
  }
  if (!wait_while_starting(app, environment->done)) return {};
  if (FAILED(environment->outcome) || !environment->value) {
    return failed("the WebView2 runtime could not be started",
                  FAILED(environment->outcome) ? environment->outcome : E_FAIL);
  }
  app.environment = environment->value;
  watch_browser_exit(app);

  const auto controller = std::make_shared<Pending<ICoreWebView2Controller>>();
  result = app.environment->CreateCoreWebView2Controller(
      app.window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      [controller](HRESULT created, ICoreWebView2Controller* made) {
                        controller->outcome = created;
                        controller->value = made;
                        controller->done = true;
                        return S_OK;
                      })
                      .Get());
  if (FAILED(result)) return failed("the browser could not be created in the window", result);
  if (!wait_while_starting(app, controller->done)) return {};
  if (FAILED(controller->outcome) || !controller->value) {
    return failed("the browser could not be created in the window",
                  FAILED(controller->outcome) ? controller->outcome : E_FAIL);
  }
  app.controller = controller->value;
  result = app.controller->get_CoreWebView2(&app.webview);
  if (FAILED(result)) return failed("the browser could not be created in the window", result);
  return {};
}

void close_browser(DesktopApp& app) {
  if (app.controller) app.controller->Close();
  app.webview.Reset();
  app.controller.Reset();
  app.environment.Reset();
  app.renderer = {};
}

namespace {

// A failure once the page was up: the window goes, the user sees the failure dialog, and the
// program ends with status 1.
void fail_while_running(DesktopApp& app, std::string_view error) {
  app.failing = true;
  app.exit_status = 1;
  if (app.window != nullptr && ::IsWindow(app.window)) ::DestroyWindow(app.window);
  if (app.config->self_test) {
    std::fputs(failed_self_test(std::string("the browser failed: ") + std::string(error)).text.c_str(), stdout);
    std::fflush(stdout);
  } else {
    show_error_dialog(product_name, browser_failure_text(error));
  }
  ::PostQuitMessage(app.exit_status);
}

// The browser process ended: once a minute at most it is started again in the same window.
void restart_browser(DesktopApp& app) {
  if (app.quitting) return;
  const ULONGLONG now = ::GetTickCount64();
  if (app.last_restart && now - *app.last_restart < restart_spacing_ms) {
    fail_while_running(app, "the browser process ended again within a minute of its restart");
    return;
  }
  app.last_restart = now;
  close_browser(app);
  wait_for_browser_exit(app);
  if (app.quitting) return;
  auto started = start_browser(app);
  if (started && !app.closed_while_starting) started = configure_browser(app);
  if (!started && !app.quitting) fail_while_running(app, started.error());
}

}  // namespace

}  // namespace kite
