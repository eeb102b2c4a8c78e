#include "desktop/com_webview2.h"

#include <cstdio>

#include "platform/win32_text.h"

namespace kite {

std::string hresult_text(HRESULT result) {
  const auto code = static_cast<DWORD>(result);
  const std::string text = HRESULT_FACILITY(result) == FACILITY_WIN32
                               ? win32::system_message(HRESULT_CODE(result))
                               : win32::system_message(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return text + " (" + hex + ")";
}

std::expected<void, std::string> failed(std::string_view step, HRESULT result) {
  return std::unexpected(std::string(step) + ": " + hresult_text(result));
}

std::wstring taken_text(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return copy;
}

}  // namespace kite
