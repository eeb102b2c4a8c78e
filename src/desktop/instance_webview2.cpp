#include "desktop/instance_webview2.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "desktop/window_webview2.h"
#include "platform/win32_text.h"
#include "platform/folder_name.h"

namespace kite::win32 {

namespace {

constexpr DWORD wait_for_window_ms = 5000;
constexpr DWORD poll_ms = 100;

// The user's SID as text, so that another user running kite.exe in the same session ("Run as"
// with other credentials) has an instance of their own.
std::wstring user_of(HANDLE process) {
  Handle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, token.out())) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

struct Search {
  std::wstring user;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  if (!is_main_frame(window)) return TRUE;
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  // An elevated instance's token cannot be read from here; its window is the user's too (the
  // mutex of this user's name was taken).
  const std::wstring owner = process ? user_of(process.get()) : std::wstring();
  if (!owner.empty() && owner != search.user) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

std::optional<Handle> claim_first_instance() {
  const std::wstring name = L"Local\\" + wide(folder_name) + L"-" + user_of(::GetCurrentProcess());
  Handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
  const DWORD error = ::GetLastError();
  if (mutex && error != ERROR_ALREADY_EXISTS) return mutex;
  // Held by another instance; ERROR_ACCESS_DENIED when that one is elevated. Any other failure
  // leaves nothing to find, and the program starts as the only one.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) return std::nullopt;
  return Handle();
}

std::expected<bool, std::string> bring_first_instance_forward() {
  Search search{user_of(::GetCurrentProcess())};
  for (DWORD waited = 0; search.found == nullptr && waited < wait_for_window_ms; waited += poll_ms) {
    ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) ::Sleep(poll_ms);
  }
  // Something holds the name but shows no window of kite's: an instance stuck starting or
  // ending, or any program of the user that took the name first. Neither may keep this one out.
  if (search.found == nullptr) return false;
  // Started by the user just now, this process may hand the foreground on. The window restores
  // itself: an elevated one may not be restored from an unelevated process.
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(search.found, &process_id);
  ::AllowSetForegroundWindow(process_id);
  if (!::PostMessageW(search.found, come_forward_message(), 0, 0)) {
    return std::unexpected(
        "Kite Vuvovod Zozovovaz is already running (as administrator, it may be), and Windows does not let "
        "this start bring its window forward (" + system_message(::GetLastError()) +
        "). Switch to it from the taskbar, or close it and start the program again.");
  }
  return true;
}

}  // namespace kite::win32
