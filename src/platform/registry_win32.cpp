#include "platform/win32_machine.h"
#include "platform/win32_text.h"

namespace kite {

namespace {

// The one owner of an open key; RegCloseKey runs on every path out.
struct Win32KeyState final : RegKey::State {
  explicit Win32KeyState(HKEY k) : key(k) {}
  Win32KeyState(const Win32KeyState&) = delete;
  Win32KeyState& operator=(const Win32KeyState&) = delete;
  ~Win32KeyState() override { ::RegCloseKey(key); }
  HKEY key;
};

HKEY root_of(Hive hive) {
  return hive == Hive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// A key that some other adapter opened is no key here.
HKEY handle_of(const RegKey& key) {
  const auto* state = dynamic_cast<const Win32KeyState*>(&key.state());
  return state == nullptr ? nullptr : state->key;
}

constexpr DWORD first_value_buffer = 2048;
constexpr DWORD subkey_name_chars = 2048;

}  // namespace

std::expected<RegKey, SysError> Win32Machine::open_key(Hive hive, std::string_view path,
                                                       std::uint32_t access) {
  HKEY key = nullptr;
  const auto rc = ::RegOpenKeyExW(root_of(hive), win32::wide(path).c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  return RegKey(std::make_unique<Win32KeyState>(key));
}

std::expected<RegKey, SysError> Win32Machine::create_key(Hive hive, std::string_view path) {
  HKEY key = nullptr;
  const auto rc = ::RegCreateKeyExW(root_of(hive), win32::wide(path).c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, key_create_access, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  return RegKey(std::make_unique<Win32KeyState>(key));
}

std::expected<RegValue, SysError> Win32Machine::query_value(const RegKey& key,
                                                            std::string_view name) {
  const HKEY handle = handle_of(key);
  if (handle == nullptr) return std::unexpected(win_error::invalid_handle);
  const auto wname = win32::wide(name);
  std::vector<std::uint8_t> data(first_value_buffer);
  DWORD type = 0;
  for (;;) {
    auto size = static_cast<DWORD>(data.size());
    const auto rc = ::RegQueryValueExW(handle, wname.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // The value may grow again between two calls; ask with whatever size was last reported.
      data.resize(size > data.size() ? size : data.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
    data.resize(size);
    break;
  }
  if (type > reg_type::highest_known) return std::unexpected(win_error::invalid_data);
  return RegValue{type, std::move(data)};
}

std::expected<void, SysError> Win32Machine::set_value(const RegKey& key, std::string_view name,
                                                      const RegValue& value) {
  const HKEY handle = handle_of(key);
  if (handle == nullptr) return std::unexpected(win_error::invalid_handle);
  const auto rc = ::RegSetValueExW(handle, win32::wide(name).c_str(), 0, value.type,
                                   value.data.data(), static_cast<DWORD>(value.data.size()));
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  return {};
}

std::expected<void, SysError> Win32Machine::delete_value(const RegKey& key, std::string_view name) {
  const HKEY handle = handle_of(key);
  if (handle == nullptr) return std::unexpected(win_error::invalid_handle);
  const auto rc = ::RegDeleteValueW(handle, win32::wide(name).c_str());
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  return {};
}

std::expected<std::string, SysError> Win32Machine::enum_subkey(const RegKey& key,
                                                               std::uint32_t index) {
  const HKEY handle = handle_of(key);
  if (handle == nullptr) return std::unexpected(win_error::invalid_handle);
  wchar_t name[subkey_name_chars];
  DWORD length = subkey_name_chars;
  const auto rc =
      ::RegEnumKeyExW(handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  return win32::narrow(std::wstring_view(name, length));
}

std::expected<bool, SysError> Win32Machine::delete_empty_key(Hive hive, std::string_view path) {
  const auto wpath = win32::wide(path);
  HKEY key = nullptr;
  auto rc = ::RegOpenKeyExW(root_of(hive), wpath.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  const Win32KeyState owner(key);
  DWORD subkeys = 0;
  DWORD values = 0;
  rc = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                          nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  if (subkeys != 0 || values != 0) return false;
  rc = ::RegDeleteKeyW(root_of(hive), wpath.c_str());
  if (rc != ERROR_SUCCESS) return std::unexpected(static_cast<SysError>(rc));
  return true;
}

std::string Win32Machine::error_description(SysError code) { return win32::system_message(code); }

}  // namespace kite
