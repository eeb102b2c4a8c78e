#include <windows.h>

#include <shlobj.h>

#include "platform/win32_machine.h"
#include "platform/win32_text.h"

#include <cstddef>
#include <vector>

namespace kite {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = std::filesystem::path(path);
  ::CoTaskMemFree(path);  // owed even when the call failed
  return folder;
}

// GetTempPath2W gives SYSTEM processes their own folder; it exists from Windows 11 and late
// Windows 10 builds on, so it is looked up rather than linked.
using TempPathCall = DWORD(WINAPI*)(DWORD, LPWSTR);
TempPathCall temp_path_call() {
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (FARPROC found = ::GetProcAddress(kernel, "GetTempPath2W")) {
      return reinterpret_cast<TempPathCall>(reinterpret_cast<void (*)()>(found));
    }
  }
  return &::GetTempPathW;
}

}  // namespace

bool is_below_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto at = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;  // a trailing separator
    if (at == path.end()) return false;
    const auto& a = part.native();
    const auto& b = at->native();
    if (::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) !=
        CSTR_EQUAL) {
      return false;
    }
    ++at;
  }
  bool below = false;
  for (; at != path.end(); ++at) {
    if (at->empty()) continue;
    if (*at == L"." || *at == L"..") return false;
    below = true;
  }
  return below;
}

std::optional<std::filesystem::path> local_app_data_within(const std::optional<std::filesystem::path>& known,
                                                           const std::optional<std::filesystem::path>& profile) {
  if (!profile) return std::nullopt;
  if (known && is_below_folder(*known, *profile)) return known;
  return *profile / L"AppData" / L"Local";
}

std::optional<std::filesystem::path> Win32Machine::local_app_data() {
  // The known folder follows the user's own registry (User Shell Folders), which anything the
  // user runs may point at any folder; the profile folder comes from the machine's.
  return local_app_data_within(known_folder(FOLDERID_LocalAppData), user_profile());
}

std::optional<std::filesystem::path> Win32Machine::roaming_app_data() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> Win32Machine::program_data() {
  return known_folder(FOLDERID_ProgramData);
}

bool Win32Machine::may_change_program_data() { return true; }

bool Win32Machine::runs_as_system_account() {
  win32::Handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
  DWORD size = 0;
  (void)::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<std::byte> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return false;
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return ::IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE;
}

std::optional<std::filesystem::path> Win32Machine::user_profile() { return known_folder(FOLDERID_Profile); }

std::optional<std::filesystem::path> Win32Machine::windows_folder() { return known_folder(FOLDERID_Windows); }

std::optional<std::filesystem::path> Win32Machine::temp_folder() {
  const auto call = temp_path_call();
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n + 1);
  }
  // The call ends the folder with a backslash; a root such as C:\ keeps it.
  if (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  // TEMP often holds short names (C:\Users\JOHNDO~1\...); the long form compares with the
  // known folders.
  if (const DWORD n = ::GetLongPathNameW(buffer.c_str(), nullptr, 0); n > 0) {
    std::wstring long_form(n, L'\0');
    const DWORD written = ::GetLongPathNameW(buffer.c_str(), long_form.data(), n);
    if (written > 0 && written < n) {
      long_form.resize(written);
      return std::filesystem::path(long_form);
    }
  }
  return std::filesystem::path(buffer);
}

std::optional<std::filesystem::path> Win32Machine::executable_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    // A full buffer means the name was cut short.
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::filesystem::path(buffer).parent_path();
}

std::optional<std::string> Win32Machine::environment(std::string_view name) {
  const auto wname = win32::wide(name);
  std::wstring buffer(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // Zero is also the length of a variable that is set but empty.
      if (::GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  return win32::narrow_exact(buffer);
}

}  // namespace kite
