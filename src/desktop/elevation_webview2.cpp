#include "desktop/elevation_webview2.h"

#include <exdisp.h>
#include <knownfolders.h>
#include <oleauto.h>
#include <shldisp.h>
#include <shlguid.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>
#include <wtsapi32.h>

#include <system_error>
#include <vector>

#include "platform/held_folder.h"
#include "platform/win32_machine.h"
#include "platform/win32_text.h"

namespace kite::win32 {

namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

std::unexpected<std::string> shell_refused(std::string_view step, HRESULT result) {
  return std::unexpected("The link could not be opened: the desktop's shell " + std::string(step) +
                         " (" + system_message(static_cast<DWORD>(result)) + ")");
}

template <class Interface>
HRESULT query(IUnknown* object, const IID& iid, ComPtr<Interface>& out) {
  return object->QueryInterface(iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

// The lock file of a folder, opened for this process alone.
std::expected<Handle, std::string> lock_folder(const FolderBelow& folder) {
  const std::vector<std::string_view> names(folder.names.begin(), folder.names.end());
  const auto held = open_folder_below(folder.known, names, FolderRules{true, false, true});
  if (!held) return std::unexpected(held.error().text);
  Handle lock(::CreateFileW(path_in(*held, narrow(folder_lock_name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!lock) return std::unexpected(system_message(::GetLastError()));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(lock.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return std::unexpected(system_message(::GetLastError()));
  }
  if ((tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::unexpected(narrow(folder_lock_name) + " is a link, so it is not used");
  }
  return lock;
}

}  // namespace

bool process_is_elevated() {
  Handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

std::expected<fs::path, std::string> profile_local_app_data(std::wstring_view sid) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + std::wstring(sid);
  std::vector<wchar_t> path(MAX_PATH * 4);
  DWORD size = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  // A REG_EXPAND_SZ value comes back expanded.
  const LSTATUS read = ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ProfileImagePath", RRF_RT_REG_SZ,
                                      nullptr, path.data(), &size);
  if (read != ERROR_SUCCESS) {
    return std::unexpected("the profile of " + narrow(sid) + " is not in the system's profile list (" +
                           system_message(static_cast<DWORD>(read)) + ")");
  }
  return fs::path(path.data()) / L"AppData" / L"Local";
}

std::expected<std::wstring, std::string> session_user_sid() {
  using Query = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
  using Free = void(WINAPI*)(PVOID);
  // Not a library every program loads: from the system folder, when first needed.
  static const Module library(::LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!library) return std::unexpected("the session service's library is missing: " + system_message(::GetLastError()));
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(::GetProcAddress(library.get(), "WTSQuerySessionInformationW")));
  const auto free_memory =
      reinterpret_cast<Free>(reinterpret_cast<void*>(::GetProcAddress(library.get(), "WTSFreeMemory")));
  if (query == nullptr || free_memory == nullptr) return std::unexpected(std::string("the session service cannot be asked"));
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
    return std::unexpected("this program's session is unknown: " + system_message(::GetLastError()));
  }
  const auto ask = [&](WTS_INFO_CLASS what) -> std::expected<std::wstring, std::string> {
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    if (!query(WTS_CURRENT_SERVER_HANDLE, session, what, &text, &bytes) || text == nullptr) {
      return std::unexpected("the session's user is unknown: " + system_message(::GetLastError()));
    }
    std::wstring copy = text;
    free_memory(text);
    return copy;
  };
  const auto user = ask(WTSUserName);
  if (!user) return std::unexpected(user.error());
  const auto domain = ask(WTSDomainName);
  if (!domain) return std::unexpected(domain.error());
  if (user->empty()) return std::unexpected(std::string("nobody is signed in to this session"));
  const std::wstring account = domain->empty() ? *user : *domain + L"\\" + *user;
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD sid_size = static_cast<DWORD>(sid.size());
  std::vector<wchar_t> found_domain(256);
  DWORD domain_size = static_cast<DWORD>(found_domain.size());
  SID_NAME_USE use{};
  if (!::LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sid_size, found_domain.data(), &domain_size, &use)) {
    return std::unexpected("the session's user " + narrow(account) + " is unknown: " + system_message(::GetLastError()));
  }
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid.data(), &text)) {
    return std::unexpected("the session's user has no readable SID: " + system_message(::GetLastError()));
  }
  std::wstring copy = text;
  ::LocalFree(text);
  return copy;
}

std::expected<std::optional<fs::path>, std::string> desktop_user_local_app_data() {
  const HWND shell = ::GetShellWindow();
  DWORD process_id = 0;
  if (shell == nullptr || ::GetWindowThreadProcessId(shell, &process_id) == 0 || process_id == 0) {
    return std::optional<fs::path>();
  }
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  Handle token;
  if (process && ::OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_IMPERSONATE, token.out())) {
    const auto known = [&](const KNOWNFOLDERID& id) {
      PWSTR path = nullptr;
      const HRESULT found = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, token.get(), &path);
      std::optional<fs::path> folder;
      if (SUCCEEDED(found) && path != nullptr) folder = fs::path(path);
      ::CoTaskMemFree(path);
      return folder;
    };
    // As for this process's own: the user's registry may point the known folder anywhere.
    if (auto folder = local_app_data_within(known(FOLDERID_LocalAppData), known(FOLDERID_Profile))) return folder;
  }
  // Elevated with another account's password, the shell's token is out of reach: the shell's
  // user is the session's, whose profile the system lists.
  const auto sid = session_user_sid();
  if (!sid) return std::unexpected("the desktop's user could not be found: " + sid.error());
  auto folder = profile_local_app_data(*sid);
  if (!folder) return std::unexpected("the desktop's user's folder could not be found: " + folder.error());
  return std::optional<fs::path>(std::move(*folder));
}

// The desktop's folder view offers the shell's own automation object, whose ShellExecute runs
// in the shell's process with the shell's rights.
std::expected<void, std::string> open_through_desktop_shell(std::wstring_view address) {
  // The shell reports nothing of what happens to the request; a scheme no program takes is
  // found out here.
  const std::wstring scheme(address.substr(0, address.find(L':')));
  DWORD size = 0;
  const HRESULT handled = ::AssocQueryStringW(ASSOCF_IS_PROTOCOL | ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_COMMAND,
                                              scheme.c_str(), L"open", nullptr, &size);
  if (FAILED(handled) || size == 0) {
    return std::unexpected("The link could not be opened: no program is set to open " + narrow(scheme) + " links.");
  }
  ComPtr<IShellWindows> windows;
  HRESULT result = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                      reinterpret_cast<void**>(windows.GetAddressOf()));
  if (FAILED(result)) return shell_refused("is not running", result);
  VARIANT desktop{};
  desktop.vt = VT_I4;
  desktop.lVal = CSIDL_DESKTOP;
  VARIANT none{};
  ::VariantInit(&none);
  long desktop_window = 0;
  ComPtr<IDispatch> found;
  result = windows->FindWindowSW(&desktop, &none, SWC_DESKTOP, &desktop_window, SWFO_NEEDDISPATCH,
                                 found.GetAddressOf());
  if (result != S_OK || !found) return shell_refused("has no desktop", FAILED(result) ? result : E_FAIL);
  ComPtr<IServiceProvider> services;
  if (FAILED(result = query(found.Get(), IID_IServiceProvider, services))) {
    return shell_refused("has no desktop", result);
  }
  ComPtr<IShellBrowser> browser;
  result = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                  reinterpret_cast<void**>(browser.GetAddressOf()));
  if (FAILED(result)) return shell_refused("has no desktop", result);
  ComPtr<IShellView> view;
  if (FAILED(result = browser->QueryActiveShellView(view.GetAddressOf()))) {
    return shell_refused("shows no desktop", result);
  }
  ComPtr<IDispatch> background;
  result = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.GetAddressOf()));
  if (FAILED(result)) return shell_refused("shows no desktop", result);
  ComPtr<IShellFolderViewDual> folder_view;
  if (FAILED(result = query(background.Get(), IID_IShellFolderViewDual, folder_view))) {
    return shell_refused("shows no desktop", result);
  }
  ComPtr<IDispatch> application;
  if (FAILED(result = folder_view->get_Application(application.GetAddressOf()))) {
    return shell_refused("offers no automation", result);
  }
  ComPtr<IShellDispatch2> shell;
  if (FAILED(result = query(application.Get(), IID_IShellDispatch2, shell))) {
    return shell_refused("offers no automation", result);
  }
  const Bstr file(::SysAllocStringLen(address.data(), static_cast<UINT>(address.size())));
  if (!file) return shell_refused("was not reached", E_OUTOFMEMORY);
  VARIANT show{};
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  if (FAILED(result = shell->ShellExecute(file.get(), none, none, none, show))) {
    return shell_refused("did not open it", result);
  }
  return {};
}

std::expected<ClaimedFolder, std::string> claim_data_folder(const FolderBelow& folder, bool elevated) {
  if (auto lock = lock_folder(folder)) return ClaimedFolder{folder.path(), std::move(*lock)};
  FolderBelow own = folder;
  if (own.names.empty()) return std::unexpected("the browser's data folder " + narrow(folder.path().wstring()) + " is in use");
  own.names.back() += elevated ? "-Elevated" : "-Unelevated";
  auto lock = lock_folder(own);
  if (!lock) {
    return std::unexpected("the browser's data folder " + narrow(folder.path().wstring()) +
                           " is in use, and " + narrow(own.path().wstring()) + " could not be taken: " + lock.error());
  }
  return ClaimedFolder{own.path(), std::move(*lock)};
}

}  // namespace kite::win32
