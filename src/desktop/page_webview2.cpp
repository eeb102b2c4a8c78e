// The page in the Windows host's browser: the front end served from the asset table at
// http://kite.localhost/ by request interception, the page's calls taken as web messages and
// answered as scripts, what the page asks of its window, and the guards that keep the browser
// on the program's own page.

#include <windows.h>

#include <WebView2.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_app_webview2.h"
#include "desktop/elevation_webview2.h"
#include "desktop/file_dialog_webview2.h"
#include "desktop/window_webview2.h"
#include "lib/app.h"
#include "lib/host_page.h"
#include "lib/ipc.h"
#include "lib/self_test.h"
#include "platform/win32_text.h"

namespace kite {

namespace {

constexpr wchar_t origin[] = L"http://kite.localhost/";

bool same_origin(std::wstring_view uri) { return uri.starts_with(origin); }

void post_page_script(HWND window, DesktopApp* app, std::string script) {
  post_to_window(window, [self = app, script = std::move(script)] {
    if (self->webview) self->webview->ExecuteScript(win32::wide(script).c_str(), nullptr);
  });
}

// The page hears of a link that no program took.
Answer open_with_default_handler(const std::string& url) {
  const std::wstring address = win32::wide(url);
  // Opened from an elevated program, the browser would start elevated too.
  if (win32::process_is_elevated()) {
    if (auto opened = win32::open_through_desktop_shell(address); !opened) {
      return std::unexpected(opened.error());
    }
    return Json(nullptr);
  }
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = L"open";
  request.lpFile = address.c_str();
  request.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&request)) {
    return std::unexpected("The link could not be opened: " + win32::system_message(::GetLastError()));
  }
  return Json(nullptr);
}

// The system's move loop, for a press on the page's title bar. It is modal, so it runs only
// outside the runtime's handlers (page messages are handled after theirs has returned).
void drag_window(DesktopApp& app) {
  if (app.window == nullptr) return;
  // The press may be over by the time the request arrives; then there is nothing to drag, and
  // a move loop started now would stick the window to the pointer.
  const int primary = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  if ((::GetAsyncKeyState(primary) & 0x8000) == 0) return;
  // Handed to the system's move loop as a press on a title bar.
  ::ReleaseCapture();
  ::SendMessageW(app.window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  // A modal loop may take the end of the event loop for itself when the window closed in it.
  if (app.quitting && !app.failing) ::PostQuitMessage(app.exit_status);
}

// The profile dialogs are modal loops as well, run outside the runtime's handlers too.
std::optional<std::filesystem::path> choose_file(DesktopApp& app, const std::string* suggested_name) {
  auto chosen = win32::choose_profile_file(app.window, suggested_name);
  if (app.quitting && !app.failing) ::PostQuitMessage(app.exit_status);
  return chosen;
}

void run_window_op(DesktopApp& app, WindowOp op) {
  switch (op) {
    case WindowOp::minimize:
      ::ShowWindow(app.window, SW_MINIMIZE);
      break;
    case WindowOp::toggle_maximize:
      ::ShowWindow(app.window, ::IsZoomed(app.window) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case WindowOp::close:
      ::PostMessageW(app.window, WM_CLOSE, 0, 0);
      break;
    case WindowOp::start_dragging:
      drag_window(app);
      break;
  }
}

// Elevated, the yes to a tweak that lowers the PC's protection comes from this dialog of the
// program's own window: the browser's processes run with the user's rights, so any program of
// the user that reaches them could send the page's command, question or not. A modal loop too,
// so it runs outside the runtime's handlers as the file dialogs do.
bool confirm_danger(DesktopApp& app, const DangerTweak& tweak) {
  const std::string text = "Switch on \"" + std::string(tweak.title) +
                           "\"?\n\nThis lowers your PC's protection against attacks. Kite Zozovovaz asks in "
                           "its own window because only you can give this answer.\n\nChoose Yes only if you "
                           "understand the risk.";
  const int answer = ::MessageBoxW(app.window, win32::wide(text).c_str(), win32::wide(product_name).c_str(),
                                   MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  if (app.quitting && !app.failing) ::PostQuitMessage(app.exit_status);
  return answer == IDYES;
}


}  // namespace

void close_with_status(DesktopApp& app, int status) {
  app.exit_status = status;
  if (app.window != nullptr) ::PostMessageW(app.window, WM_CLOSE, 0, 0);
}

namespace {

void on_page_message(DesktopApp& app, const std::string& text) {
  PageHost host{
      .send = [window = app.window, self = &app](std::string script) {
        post_page_script(window, self, std::move(script));
      },
      .window = [&app](WindowOp op) { run_window_op(app, op); },
      .open_url = &open_with_default_handler,
      .choose_save_path = [&app](const std::string& name) { return choose_file(app, &name); },
      .choose_open_path = [&app] { return choose_file(app, nullptr); },
      .confirm_danger = {},  // unless elevated, the page asks the danger question itself
  };
  if (win32::process_is_elevated()) {
    host.confirm_danger = [&app](const DangerTweak& tweak) { return confirm_danger(app, tweak); };
  }
  take_page_message(text, *app.config, *app.bridge, host, [&app](int status) { close_with_status(app, status); });
}

HRESULT serve_asset(DesktopApp& app, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request))) return S_OK;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
  const std::wstring uri = taken_text(raw_uri);
  const auto response = page_response(*app.config, win32::narrow(std::wstring_view(origin)), win32::narrow(uri));

  const auto body = adopt(::SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                               static_cast<UINT>(response.body.size())));
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  const HRESULT made = app.environment->CreateWebResourceResponse(
      body.Get(), response.status, win32::wide(response.phrase).c_str(), win32::wide(header_block(response)).c_str(),
      &answer);
  if (FAILED(made)) return made;
  return args->put_Response(answer.Get());
}

}  // namespace

std::expected<void, std::string> configure_browser(DesktopApp& app) {
  if (auto configured = configure_settings(app.webview.Get()); !configured) return configured;

  // The page's own background until it draws, so the window never flashes white.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(app.controller->QueryInterface(IID_ICoreWebView2Controller2,
                                               reinterpret_cast<void**>(controller2.GetAddressOf())))) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, GetRValue(win32::page_background),
                                                                GetGValue(win32::page_background),
                                                                GetBValue(win32::page_background)});
  }
  app.controller->put_Bounds(win32::browser_area(app.window));

  EventRegistrationToken token{};
  DesktopApp* self = &app;

  HRESULT result = app.webview->AddWebResourceRequestedFilter(
      (std::wstring(origin) + L"*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(result)) return failed("serving the page failed", result);
  result = app.webview->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return serve_asset(*self, args);
          })
          .Get(),
      &token);
  if (FAILED(result)) return failed("serving the page failed", result);

  result = app.webview->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr;
            // Only the program's own page may call the back end.
            if (FAILED(args->get_Source(&source)) || !same_origin(taken_text(source))) return S_OK;
            LPWSTR text = nullptr;
            if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
            renderer_answered(self->renderer);
            // Answered once this handler has returned: the move loop of a drag and the shell's
            // link opening run message loops of their own, and the runtime's later events
            // must never be handled inside one of its handlers.
            post_to_window(self->window, [self, message = win32::narrow(taken_text(text))] {
              on_page_message(*self, message);
            });
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(result)) return failed("the page's channel could not be opened", result);

  // The window shows only the program's page; other addresses never replace it.
  result = app.webview->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            if (SUCCEEDED(args->get_Uri(&uri)) && !same_origin(taken_text(uri))) {
              args->put_Cancel(TRUE);
            } else {
              page_starts_loading();
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(result)) return failed("the navigation guard could not be installed", result);
  // A new window would be a second browser: outward links go to the default handler instead.
  result = app.webview->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            if (SUCCEEDED(args->get_Uri(&uri))) {
              auto url = win32::narrow(taken_text(uri));
              // The shell runs message loops of its own: opened once this handler returned.
              if (openable_url(url)) {
                post_to_window(self->window, [self, url = std::move(url)] {
                  if (const auto opened = open_with_default_handler(url); !opened) {
                    post_page_script(self->window, self, link_failed_script(opened.error()));
                  }
                });
              }
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(result)) return failed("the navigation guard could not be installed", result);

  result = app.webview->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(*self, kind);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(result)) return failed("the browser's failures could not be watched", result);

  // The browser's accelerator keys are off, and Alt+F4 with them: the window closes itself.
  result = app.controller->add_AcceleratorKeyPressed(
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [self](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (SUCCEEDED(args->get_KeyEventKind(&kind)) && SUCCEEDED(args->get_VirtualKey(&key)) &&
                kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN && key == VK_F4) {
              args->put_Handled(TRUE);
              // As the system does for a window with a frame; handled after this returns.
              ::PostMessageW(self->window, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(result)) return failed("the window's keys could not be watched", result);

  // The bridge must exist before the page's first script; wait until the browser has it. The
  // self-test's script comes after it.
  std::vector<std::string> scripts{
      bridge_script("(text) => window.chrome.webview.postMessage(text)", win32::process_is_elevated())};
  if (app.config->self_test) scripts.push_back(self_test_script());
  for (const auto& script : scripts) {
    const auto added = std::make_shared<Pending<IUnknown>>();
    result = app.webview->AddScriptToExecuteOnDocumentCreated(
        win32::wide(script).c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [added](HRESULT outcome, LPCWSTR) {
              added->outcome = outcome;
              added->done = true;
              return S_OK;
            })
            .Get());
    if (FAILED(result)) return failed("the page's channel could not be installed", result);
    if (!wait_while_starting(app, added->done)) return {};
    if (FAILED(added->outcome)) return failed("the page's channel could not be installed", added->outcome);
  }

  result = app.webview->Navigate(origin);
  if (FAILED(result)) return failed("the page could not be opened", result);
  if (app.focused) app.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

}  // namespace kite
