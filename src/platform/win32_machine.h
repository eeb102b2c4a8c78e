#pragma once
// The real Windows machine: registry, processes, known folders and system queries through the
// Win32 API. Every key and handle is owned by a RAII type and closed on every path.

#include "platform/machine.h"

namespace kite {

class Win32Machine final : public Machine {
 public:
  std::expected<RegKey, SysError> open_key(Hive hive, std::string_view path,
                                           std::uint32_t access) override;
  std::expected<RegKey, SysError> create_key(Hive hive, std::string_view path) override;
  std::expected<RegValue, SysError> query_value(const RegKey& key, std::string_view name) override;
  std::expected<void, SysError> set_value(const RegKey& key, std::string_view name,
                                          const RegValue& value) override;
  std::expected<void, SysError> delete_value(const RegKey& key, std::string_view name) override;
  std::expected<std::string, SysError> enum_subkey(const RegKey& key, std::uint32_t index) override;
  // Each call takes effect on its own.
  RegistryTransaction begin_transaction() override { return {}; }
  std::string error_description(SysError code) override;

  std::expected<std::string, std::string> run_tool_within(std::string_view program,
                                                          const std::vector<std::string>& args,
                                                          std::chrono::seconds limit) override;

  std::optional<std::filesystem::path> local_app_data() override;
  std::optional<std::filesystem::path> roaming_app_data() override;
  std::optional<std::filesystem::path> temp_folder() override;
  std::optional<std::filesystem::path> executable_folder() override;
  std::optional<std::filesystem::path> program_data() override;
  std::optional<std::filesystem::path> user_profile() override;
  std::optional<std::filesystem::path> windows_folder() override;
  bool may_change_program_data() override;
  bool runs_as_system_account() override;
  std::optional<std::string> environment(std::string_view name) override;

  ProcessorFacts processor() override;
  MemoryFacts memory() override;
  bool set_mouse(const std::array<std::int32_t, 3>& values) override;
};

// The executable a tool name runs: a name with a folder as given; a bare name (".exe" added when
// it has no extension) from the system folder, powershell.exe from its folder below it, and
// explorer.exe from the Windows folder.
std::wstring tool_path(std::wstring_view program);

// Whether the path names a folder strictly below the folder (ASCII case ignored, as Windows
// compares names; no "." or ".." below it).
bool is_below_folder(const std::filesystem::path& path, const std::filesystem::path& folder);
// The local application data folder as the user's own registry names it when that lies inside
// the profile folder, otherwise the profile's AppData\Local; absent without a profile.
std::optional<std::filesystem::path> local_app_data_within(const std::optional<std::filesystem::path>& known,
                                                           const std::optional<std::filesystem::path>& profile);

// Whether this process runs with administrator rights.
bool process_is_elevated();

// Removes every WEBVIEW2_* variable from this process's environment (the browser's overrides of
// its folder, data folder and arguments); the names removed.
std::vector<std::string> remove_browser_overrides();

// The environment every child starts with, as a block for CreateProcessW: built from the
// system's own values (the system's search path, Windows and system folders, the system's
// PowerShell module folder, a temporary folder only administrators can change when elevated),
// nothing from this process's environment.
std::wstring child_environment_block(Win32Machine& machine);

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged.
std::wstring quote_argument(std::wstring_view arg);

}  // namespace kite
