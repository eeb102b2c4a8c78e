#pragma once
// An in-memory Machine for unit tests: a registry with Win32 semantics and injectable failures,
// scripted tool answers that record every call, and settable folders and system facts.
// Safe to use from several threads at once.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/registry_tree.h"

namespace kite::test {

enum class RegOp { open, create, query, set, erase, enumerate };

struct InjectedFailure {
  RegOp op;
  Hive hive;
  std::string path;                 // compared without regard to ASCII case
  std::optional<std::string> name;  // absent: any value name
  SysError code;
};

struct ToolCall {
  std::string program;
  std::vector<std::string> args;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

class FakeMachine final : public Machine {
 public:
  using ToolAnswer = std::function<std::expected<std::string, std::string>(const ToolCall&)>;

  FakeMachine();

  // Set-up and inspection (take the lock like the port's calls).
  void put(Hive hive, std::string_view path, std::string_view name, RegValue value);
  void put_key(Hive hive, std::string_view path);
  std::optional<RegValue> get(Hive hive, std::string_view path, std::string_view name) const;
  bool has_key(Hive hive, std::string_view path) const;
  void fail(RegOp op, Hive hive, std::string path, std::optional<std::string> name, SysError code);
  void clear_failures();
  void set_elevated(bool elevated);
  // Every tool call is recorded; the answer is the scripted one (default: success, no output).
  void answer_tools(ToolAnswer answer);
  std::vector<ToolCall> tool_calls() const;
  // The time limit of each call, in call order.
  std::vector<std::chrono::seconds> tool_limits() const;
  std::vector<std::array<std::int32_t, 3>> mouse_calls() const;
  RegistryTree snapshot() const;

  std::optional<std::filesystem::path> local;
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> temp;
  std::optional<std::filesystem::path> exe_folder;
  std::optional<std::filesystem::path> program_data_folder;
  std::optional<std::filesystem::path> profile;
  std::vector<std::pair<std::string, std::string>> env;
  ProcessorFacts cpu;
  MemoryFacts mem;

  // The Machine port.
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
  std::optional<std::filesystem::path> local_app_data() override { return local; }
  std::optional<std::filesystem::path> roaming_app_data() override { return roaming; }
  std::optional<std::filesystem::path> temp_folder() override { return temp; }
  std::optional<std::filesystem::path> executable_folder() override { return exe_folder; }
  std::optional<std::filesystem::path> program_data() override { return program_data_folder; }
  std::optional<std::filesystem::path> user_profile() override { return profile; }
  // The fake's Windows folder is what its WINDIR variable says.
  std::optional<std::filesystem::path> windows_folder() override;
  bool may_change_program_data() override;
  bool runs_as_system_account() override;
  void set_system_account(bool system);
  std::optional<std::string> environment(std::string_view name) override;
  ProcessorFacts processor() override { return cpu; }
  MemoryFacts memory() override { return mem; }
  bool set_mouse(const std::array<std::int32_t, 3>& values) override;

 private:
  std::optional<SysError> injected(RegOp op, Hive hive, std::string_view path,
                                   std::string_view name) const;
  const TreeKeyState* state_of(const RegKey& key) const;

  mutable std::mutex mutex_;
  RegistryTree tree_;
  bool elevated_ = true;
  bool system_account_ = false;
  std::vector<InjectedFailure> failures_;
  ToolAnswer answer_;
  std::vector<ToolCall> calls_;
  std::vector<std::chrono::seconds> limits_;
  std::vector<std::array<std::int32_t, 3>> mouse_;
};

// A fresh empty folder under the system's temporary folder, removed when the owner goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file of this many bytes, with its folders.
void write_bytes(const std::filesystem::path& file, std::uint64_t size);

// The folder of the running test executable (helper programs are built beside it).
std::filesystem::path test_bin_folder();
// A file of the source tree (under Wine, through the drive that maps the host's root).
std::filesystem::path source_path(std::string_view relative);
// A file that another program wrote, from the fixtures kept beside the repository (under Wine,
// through the same drive); absent when this checkout has none.
std::optional<std::filesystem::path> fixture_path(std::string_view relative);

}  // namespace kite::test
