#pragma once
// The Linux sandbox: a simulated Windows machine kept in one folder. registry.reg holds the
// registry in regedit's export format, machine.json the state of the stand-in tools; the
// Windows tools the engine runs are stand-ins built from tools/sandbox. The program and the
// stand-ins change the folder from several processes at once, so every change holds the
// sandbox's lock file, rereads, changes and writes back atomically.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "platform/registry_tree.h"

namespace kite {

namespace sandbox {

// KITE_SANDBOX, else $XDG_DATA_HOME/KiteZozovovaz/sandbox (~/.local/share/... by default).
std::filesystem::path default_folder();

// Seeds a folder that has no registry.reg from the default machine, and makes the user's
// folders. Error: a sentence naming what failed.
std::expected<void, std::string> ensure_seeded(const std::filesystem::path& folder);

// KITE_SANDBOX_ADMIN 1: elevated, 0: not; otherwise elevated exactly when running as root.
bool elevated_from_environment();

// The registry as it is now (a shared, unchanging snapshot).
std::expected<std::shared_ptr<const RegistryTree>, std::string> read_registry(
    const std::filesystem::path& folder);
// One change under the lock. The change answers whether it changed anything; only then is the
// file written.
std::expected<void, std::string> change_registry(const std::filesystem::path& folder,
                                                 const std::function<bool(RegistryTree&)>& change);

// This thread's registry calls on the folder grouped until commit (see RegistryTransaction).
// With one already open on this thread, the calls belong to that one.
RegistryTransaction begin_transaction(const std::filesystem::path& folder);
// Writes what this thread's open transaction changed so far and lets go of the lock, so that
// another process (a stand-in tool) can change the sandbox; the next call takes it again.
std::expected<void, std::string> pause_transaction(const std::filesystem::path& folder);

std::expected<nlohmann::json, std::string> read_state(const std::filesystem::path& folder);
std::expected<void, std::string> change_state(const std::filesystem::path& folder,
                                              const std::function<void(nlohmann::json&)>& change);

// Windows tool names that run a stand-in rather than a program from PATH.
bool is_standin(std::string_view program);

}  // namespace sandbox

class SandboxMachine final : public Machine {
 public:
  // folder must be seeded already (sandbox::ensure_seeded).
  SandboxMachine(std::filesystem::path folder, bool elevated);

  const std::filesystem::path& folder() const { return folder_; }
  bool elevated() const { return elevated_; }

  std::expected<RegKey, SysError> open_key(Hive hive, std::string_view path,
                                           std::uint32_t access) override;
  std::expected<RegKey, SysError> create_key(Hive hive, std::string_view path) override;
  std::expected<RegValue, SysError> query_value(const RegKey& key, std::string_view name) override;
  std::expected<void, SysError> set_value(const RegKey& key, std::string_view name,
                                          const RegValue& value) override;
  std::expected<void, SysError> delete_value(const RegKey& key, std::string_view name) override;
  std::expected<std::string, SysError> enum_subkey(const RegKey& key, std::uint32_t index) override;
  RegistryTransaction begin_transaction() override;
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
  // KITE_SANDBOX_ACCOUNT=system plays a run as the system account.
  bool runs_as_system_account() override;
  std::optional<std::string> environment(std::string_view name) override;

  ProcessorFacts processor() override;
  MemoryFacts memory() override;
  bool set_mouse(const std::array<std::int32_t, 3>& values) override;

 private:
  const TreeKeyState* state_of(const RegKey& key) const;

  std::filesystem::path folder_;
  bool elevated_;
};

// Runs a program from PATH (or by path) as a real child process with the runner's result
// rules; argv0 is what the child sees as its own name.
std::expected<std::string, std::string> spawn_tool(const std::string& file, const std::string& argv0,
                                                   std::string_view program,
                                                   const std::vector<std::string>& args,
                                                   const std::vector<std::string>& extra_env,
                                                   std::chrono::seconds limit = default_tool_time_limit);

// Whether an environment entry ("NAME=value") is kept from every child, as the Windows runner
// keeps it: COR_*, COMPlus_* and DOTNET_* (but DOTNET_ROOT) and PSModulePath, case ignored.
bool is_withheld_from_children(std::string_view entry);

// The folder of the running executable.
std::optional<std::filesystem::path> executable_folder_posix();

}  // namespace kite
