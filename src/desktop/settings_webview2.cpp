// The browser's settings in the Windows host: what the page may do in it.

#include <windows.h>

#include <WebView2.h>

#include <expected>
#include <string>

#include "desktop/desktop_app_webview2.h"

namespace kite {

namespace {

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

}  // namespace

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

}  // namespace kite
