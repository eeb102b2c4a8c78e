// The Windows desktop host: one frameless window with a WebView2 browser that fills it. The
// front end is served from the asset table at http://kite.localhost/ by request interception,
// the page's calls arrive as web messages, and answers go back as scripts. WebView2Loader.dll
// is loaded at run time from beside the program, so a missing DLL or browser runtime is an
// error the start routine can show, not a loader failure before main.

#include <windows.h>

#include <WebView2.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/app.h"
#include "lib/command_line.h"
#include "lib/host_page.h"
#include "lib/ipc.h"
#include "lib/self_test.h"
#include "platform/this_machine.h"
#include "platform/folder_name.h"
#include "platform/win32_text.h"
#include "desktop/console_webview2.h"
#include "desktop/elevation_webview2.h"
#include "desktop/file_dialog_webview2.h"
#include "desktop/instance_webview2.h"
#include "desktop/renderer_watch.h"
#include "desktop/window_webview2.h"

namespace kite {

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t origin[] = L"http://kite.localhost/";
constexpr wchar_t loader_name[] = L"WebView2Loader.dll";

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The system's text for a failed call, with its code.
std::string hresult_text(HRESULT result) {
  const auto code = static_cast<DWORD>(result);
  const std::string text = HRESULT_FACILITY(result) == FACILITY_WIN32
                               ? win32::system_message(HRESULT_CODE(result))
                               : win32::system_message(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return text + " (" + hex + ")";
}

// A COM completion or event handler that forwards Invoke to a function. The SDK's handler
// interfaces differ only in Invoke's arguments, which are taken from the interface itself.
template <class Interface, class Method>
class Handler;

template <class Interface, class Class, class... Args>
class Handler<Interface, HRESULT (Class::*)(Args...)> final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> body)
      : iid_(iid), body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }
  // Nothing may unwind into the runtime: a body that throws fails the call instead.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  const IID& iid_;
  std::function<HRESULT(Args...)> body_;
  LONG references_ = 1;
};

// Takes over a reference the caller already holds (a new object, a Create function's result).
// MinGW-w64's ComPtr::Attach adds a reference of its own, unlike Microsoft's, so every object
// attached with it would be kept forever.
template <class Interface>
ComPtr<Interface> adopt(Interface* owned) {
  ComPtr<Interface> held;
  *held.GetAddressOf() = owned;
  return held;
}

template <class Interface, class Body>
ComPtr<Interface> handler(const IID& iid, Body body) {
  return adopt<Interface>(new Handler<Interface, decltype(&Interface::Invoke)>(iid, std::move(body)));
}

std::wstring taken_text(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return copy;
}

bool same_origin(std::wstring_view uri) { return uri.starts_with(origin); }

}  // namespace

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

namespace {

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

// Runs work on the window thread after the handler that is running now has returned. From a
// worker the window may already be gone; the work is then dropped.
void post_to_window(HWND window, std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  if (::PostMessageW(window, win32::wm_posted, 0, reinterpret_cast<LPARAM>(owned.get()))) {
    (void)owned.release();
  }
}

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

// The self-test's verdict on the console it was started from; the window closes with its status.
void close_with_status(DesktopApp& app, int status) {
  app.exit_status = status;
  if (app.window != nullptr) ::PostMessageW(app.window, WM_CLOSE, 0, 0);
}

void finish_self_test(DesktopApp& app, const SelfTestVerdict& verdict) {
  std::fputs(verdict.text.c_str(), stdout);
  std::fflush(stdout);
  close_with_status(app, verdict.status);
}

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

void show_error_dialog(std::string_view caption, std::string_view text) {
  ::MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::expected<void, std::string> failed(std::string_view step, HRESULT result) {
  return std::unexpected(std::string(step) + ": " + hresult_text(result));
}

using BoolSetting = HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*)(BOOL);
struct SettingValue {
  BoolSetting put;
  BOOL value;
};
// The page is the program's interface, not a web page: no developer tools, no browser menus,
// no zoom, and nothing of the page reachable from script but the channel.
constexpr SettingValue base_settings[] = {
    {&ICoreWebView2Settings::put_IsWebMessageEnabled, TRUE},
    {&ICoreWebView2Settings::put_AreHostObjectsAllowed, FALSE},
    {&ICoreWebView2Settings::put_AreDevToolsEnabled, FALSE},
    {&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled, FALSE},
    {&ICoreWebView2Settings::put_IsStatusBarEnabled, FALSE},
    {&ICoreWebView2Settings::put_IsZoomControlEnabled, FALSE},
};

// A setting of a later settings interface; a runtime without that interface lacks the
// feature too, which is fine.
template <class Settings>
HRESULT put_if_offered(ICoreWebView2Settings* settings, const IID& iid,
                       HRESULT (STDMETHODCALLTYPE Settings::*put)(BOOL), BOOL value) {
  ComPtr<Settings> later;
  if (FAILED(settings->QueryInterface(iid, reinterpret_cast<void**>(later.GetAddressOf())))) return S_OK;
  return (later.Get()->*put)(value);
}

std::expected<void, std::string> configure_settings(ICoreWebView2* webview) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = webview->get_Settings(&settings);
  if (FAILED(result)) return failed("the browser's settings could not be read", result);
  for (const auto& [put, value] : base_settings) {
    result = (settings.Get()->*put)(value);
    if (FAILED(result)) return failed("the browser's settings could not be changed", result);
  }
  // The browser's own keys (printing, finding, reloading in the middle of an apply), pinch
  // zoom and the browser's memory of typed text.
  const HRESULT later[] = {
      put_if_offered(settings.Get(), IID_ICoreWebView2Settings3,
                     &ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled, FALSE),
      put_if_offered(settings.Get(), IID_ICoreWebView2Settings4,
                     &ICoreWebView2Settings4::put_IsGeneralAutofillEnabled, FALSE),
      put_if_offered(settings.Get(), IID_ICoreWebView2Settings4,
                     &ICoreWebView2Settings4::put_IsPasswordAutosaveEnabled, FALSE),
      put_if_offered(settings.Get(), IID_ICoreWebView2Settings5,
                     &ICoreWebView2Settings5::put_IsPinchZoomEnabled, FALSE),
      // The page's title bar (app-region: drag) becomes the window's caption: dragged by
      // mouse, touch and pen, maximised by a double press, the system menu on a right press.
      put_if_offered(settings.Get(), IID_ICoreWebView2Settings9,
                     &ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled, TRUE),
  };
  for (const HRESULT outcome : later) {
    if (FAILED(outcome)) return failed("the browser's settings could not be changed", outcome);
  }
  return {};
}

void restart_browser(DesktopApp& app);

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

// Once the controller is closed: runs the window's messages until the last browser's processes
// have left the data folder, ten seconds at most (then the next start reports what it meets).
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

constexpr ULONGLONG restart_spacing_ms = 60'000;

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
