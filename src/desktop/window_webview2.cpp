#include "desktop/window_webview2.h"

#include <shellapi.h>
#include <shellscalingapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/win32_text.h"
#include "platform/folder_name.h"

namespace kite::win32 {

namespace {

const wchar_t* class_name() {
  static const std::wstring name = wide(folder_name) + L"Main";
  return name.c_str();
}
constexpr int logical_dpi = 96;
constexpr int resize_band_logical = 5;

struct Frame {
  FrameSize size;
  FrameEvents events;
};

// Handed to CreateWindowExW: the window takes the frame on WM_NCCREATE and frees it on
// WM_NCDESTROY, so whoever created it must know whether it was taken.
struct Creation {
  Frame* frame = nullptr;
  bool taken = false;
};

Frame* frame_of(HWND window) {
  return reinterpret_cast<Frame*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), logical_dpi); }

int resize_band(HWND window) { return scaled(resize_band_logical, ::GetDpiForWindow(window)); }

// A maximised window without a frame would reach past the monitor's edges by the width of the
// frame it no longer draws.
void fit_maximised(HWND window, RECT& client) {
  const UINT dpi = ::GetDpiForWindow(window);
  const int frame_x = ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
                      ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  const int frame_y = ::GetSystemMetricsForDpi(SM_CYFRAME, dpi) +
                      ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  client.left += frame_x;
  client.right -= frame_x;
  client.top += frame_y;
  client.bottom -= frame_y;
}

// An auto-hide taskbar comes up when the pointer touches its edge of the monitor; a maximised
// window that covers that edge keeps it down, so one pixel of each such edge is left to it.
void leave_auto_hide_taskbars(HWND window, RECT& client) {
  APPBARDATA state{};
  state.cbSize = sizeof state;
  if ((::SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE) == 0) return;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return;
  struct Edge {
    UINT edge;
    LONG RECT::*side;
    LONG inward;
  };
  constexpr Edge edges[] = {{ABE_TOP, &RECT::top, 1}, {ABE_BOTTOM, &RECT::bottom, -1},
                            {ABE_LEFT, &RECT::left, 1}, {ABE_RIGHT, &RECT::right, -1}};
  for (const auto& [edge, side, inward] : edges) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = edge;
    bar.rc = info.rcMonitor;
    if (::SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0) client.*side += inward;
  }
}

// Windows 10 draws no shadow around a window without a frame unless the frame reaches into
// the client area; one pixel is enough. The desktop window manager's library is not one that
// every program loads, so it is loaded from the system folder when first needed.
void keep_shadow(HWND window) {
  using ExtendFrame = HRESULT(WINAPI*)(HWND, const MARGINS*);
  static const Module dwm(::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!dwm) return;
  const auto extend = reinterpret_cast<ExtendFrame>(
      reinterpret_cast<void*>(::GetProcAddress(dwm.get(), "DwmExtendFrameIntoClientArea")));
  if (extend == nullptr) return;
  const MARGINS margins{0, 0, 1, 0};
  (void)extend(window, &margins);
}

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* creation =
        static_cast<Creation*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->frame));
    creation->taken = true;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  Frame* frame = frame_of(window);
  if (frame == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  if (message == come_forward_message()) {
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    // The later start has allowed this process the foreground.
    ::SetForegroundWindow(window);
    return 0;
  }

  switch (message) {
    case WM_NCCALCSIZE:
      // The whole window is client area: the page draws its own title bar.
      if (wparam == TRUE) {
        if (::IsZoomed(window)) {
          RECT& client = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
          fit_maximised(window, client);
          leave_auto_hide_taskbars(window, client);
        }
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      if (::IsZoomed(window)) return HTCLIENT;
      RECT bounds{};
      ::GetWindowRect(window, &bounds);
      const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      return frame_hit(bounds, point, resize_band(window));
    }
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = ::GetDpiForWindow(window);
      limits->ptMinTrackSize.x = scaled(frame->size.min_width, dpi);
      limits->ptMinTrackSize.y = scaled(frame->size.min_height, dpi);
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (frame->events.resized) frame->events.resized(browser_area(window));
      if (frame->events.shown) frame->events.shown(wparam != SIZE_MINIMIZED);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (frame->events.moved) frame->events.moved();
      break;
    case WM_SETFOCUS:
      if (frame->events.focused) frame->events.focused();
      return 0;
    case wm_posted:
      if (frame->events.posted) frame->events.posted(lparam);
      return 0;
    case WM_DESTROY:
      if (frame->events.destroyed) frame->events.destroyed();
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete frame;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

std::expected<void, std::string> register_frame_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(instance, class_name(), &existing)) return {};
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = frame_procedure;
  type.hInstance = instance;
  type.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                                               LR_DEFAULTSIZE | LR_SHARED));
  type.hIconSm = static_cast<HICON>(
      ::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                   ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = ::CreateSolidBrush(page_background);
  type.lpszClassName = class_name();
  if (::RegisterClassExW(&type) == 0) {
    return std::unexpected("the window class could not be registered: " +
                           system_message(::GetLastError()));
  }
  return {};
}

}  // namespace

LRESULT frame_hit(const RECT& window, POINT point, int resize_band) {
  const bool left = point.x < window.left + resize_band;
  const bool right = point.x >= window.right - resize_band;
  const bool top = point.y < window.top + resize_band;
  const bool bottom = point.y >= window.bottom - resize_band;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return HTCLIENT;
}

UINT come_forward_message() {
  static const UINT message = ::RegisterWindowMessageW((wide(folder_name) + L"-ComeForward").c_str());
  return message;
}

bool is_main_frame(HWND window) {
  wchar_t name[256] = {};  // the longest name a window class can have
  return ::GetClassNameW(window, name, static_cast<int>(std::size(name))) > 0 &&
         std::wstring_view(name) == class_name();
}

RECT browser_area(HWND frame) {
  RECT client{};
  ::GetClientRect(frame, &client);
  if (::IsZoomed(frame) || ::IsIconic(frame)) return client;
  const int band = resize_band(frame);
  client.left += band;
  client.top += band;
  client.right -= band;
  client.bottom -= band;
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

std::expected<HWND, std::string> create_frame(std::string_view title, const FrameSize& size,
                                              FrameEvents events) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (auto registered = register_frame_class(instance); !registered) {
    return std::unexpected(registered.error());
  }

  const HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(monitor, &info);
  UINT dpi_x = logical_dpi;
  UINT dpi_y = logical_dpi;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = logical_dpi;
  const RECT work = info.rcWork;
  const int work_width = work.right - work.left;
  const int work_height = work.bottom - work.top;
  const int width = std::min(scaled(size.width, dpi_x), work_width);
  const int height = std::min(scaled(size.height, dpi_x), work_height);
  const int x = work.left + (work_width - width) / 2;
  const int y = work.top + (work_height - height) / 2;

  auto frame = std::make_unique<Frame>(Frame{size, std::move(events)});
  Creation creation{frame.get()};
  const HWND window =
      ::CreateWindowExW(0, class_name(), wide(title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                        x, y, width, height, nullptr, nullptr, instance, &creation);
  const DWORD error = ::GetLastError();
  if (creation.taken) frame.release();
  if (window == nullptr) {
    return std::unexpected("the window could not be created: " + system_message(error));
  }
  keep_shadow(window);
  // An unelevated start may not post to an elevated window unless the window lets it.
  ::ChangeWindowMessageFilterEx(window, come_forward_message(), MSGFLT_ALLOW, nullptr);
  // Applies the frameless client area before the window is first shown.
  ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return window;
}

}  // namespace kite::win32
