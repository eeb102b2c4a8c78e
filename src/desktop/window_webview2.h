#pragma once
// The main window of the Windows host: a top-level window without the system frame that still
// resizes from its edges and corners, keeps a minimum size, follows the monitor's DPI and is
// painted in the page's background colour until the browser covers it.

#include <windows.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kite::win32 {

// Logical pixels (96 per inch); the window scales them to its monitor.
struct FrameSize {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// A message posted to the window with an lParam for the posted event; the window procedure
// hands it over, so it is delivered in modal loops (moving, resizing, dialogs) too.
inline constexpr UINT wm_posted = WM_APP + 1;

struct FrameEvents {
  std::function<void(const RECT& browser_area)> resized;  // client coordinates
  std::function<void(bool visible)> shown;                 // false while minimised
  std::function<void()> moved;
  std::function<void()> focused;
  std::function<void()> destroyed;
  std::function<void(LPARAM)> posted;
};

// The message a later start of the program posts to the main window to have it come forward
// (restored, in front). Let through from unelevated processes to an elevated window too.
UINT come_forward_message();

// The page's background, so the window never shows white before the page draws.
inline constexpr COLORREF page_background = RGB(0x03, 0x0a, 0x0d);

// Whether the window is a main window of this program (of any process).
bool is_main_frame(HWND window);

// Creates the window hidden, centred on the primary monitor's work area.
std::expected<HWND, std::string> create_frame(std::string_view title, const FrameSize& size,
                                              FrameEvents events);

// The part of the client area the browser covers: all of it when maximised, otherwise all but
// a thin band along the edges that the window keeps for resizing.
RECT browser_area(HWND frame);

// Whether the point (screen coordinates) resizes the window, and which edge or corner.
// HTCLIENT when it does not; the band is resize_band pixels wide.
LRESULT frame_hit(const RECT& window, POINT point, int resize_band);

}  // namespace kite::win32
