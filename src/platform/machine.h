#pragma once
// The one interface between the engine and a computer. The engine is handed a Machine and
// never asks the operating system anything directly, so the same code runs against the real
// Windows calls, the Linux sandbox and the in-memory fakes of the unit tests.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kite {

enum class Hive : std::uint8_t { local_machine, current_user };

// Win32 access masks; every adapter gives them the Win32 meaning.
inline constexpr std::uint32_t key_read = 0x20019;
inline constexpr std::uint32_t key_set_value = 0x0002;
inline constexpr std::uint32_t key_write = 0x20006;
inline constexpr std::uint32_t key_all_access = 0xF003F;
// What a created key is opened with: reading and changing values and subkeys, but not the key's
// security or owner, which administrators may lack on keys whose values they may still set.
inline constexpr std::uint32_t key_create_access = key_read | key_write;

// Win32 system error codes that the engine looks at.
namespace win_error {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t insufficient_buffer = 122;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t file_too_large = 223;
inline constexpr std::uint32_t more_data = 234;
inline constexpr std::uint32_t no_more_items = 259;
}  // namespace win_error

// Registry value type codes.
namespace reg_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t dword_big_endian = 5;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
inline constexpr std::uint32_t highest_known = 11;
}  // namespace reg_type

struct RegValue {
  std::uint32_t type = reg_type::none;
  std::vector<std::uint8_t> data;
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

// A failed system call, as the Win32 error code it would give on Windows.
using SysError = std::uint32_t;

// An open registry key, closed when the owner goes out of scope. The adapter that opened it
// is the only one that can use it.
class RegKey {
 public:
  struct State {
    virtual ~State() = default;
  };
  explicit RegKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Registry changes grouped into one. Where the registry lives in a file (the sandbox), the
// transaction holds the file's lock from its first registry call, changes the registry in
// memory and writes the file once, at commit; dropped without commit, nothing it changed is
// written, and other processes see the old file or the new one, whole. Where each call takes
// effect on its own (Windows, the fakes), the calls go straight through and commit does nothing.
// A transaction belongs to the thread that began it.
class RegistryTransaction {
 public:
  struct State {
    virtual ~State() = default;
    virtual std::expected<void, std::string> commit() = 0;
  };
  RegistryTransaction() = default;
  explicit RegistryTransaction(std::unique_ptr<State> state) : state_(std::move(state)) {}

  // The user's sentence when the changes could not be written. Later calls do nothing.
  std::expected<void, std::string> commit() {
    auto state = std::move(state_);
    if (!state) return {};
    return state->commit();
  }

 private:
  std::unique_ptr<State> state_;
};

struct ProcessorFacts {
  std::uint32_t logical_count = 0;              // 0: the processor list is empty
  std::string brand;                            // as the processor reports it, untrimmed
  std::optional<std::uint64_t> physical_cores;  // absent when it cannot be had
  std::uint32_t first_mhz = 0;                  // current clock of processor 0; 0 when unreadable
};

struct MemoryFacts {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// How long a tool may run; making a restore point takes longer (restore_point_time_limit).
inline constexpr std::chrono::seconds default_tool_time_limit{120};
inline constexpr std::chrono::seconds restore_point_time_limit{600};

// "{program} did not finish within {2 minutes} and was stopped."
std::string tool_time_out_text(std::string_view program, std::chrono::seconds limit);

class Machine {
 public:
  virtual ~Machine() = default;

  // Registry, with RegOpenKeyExW / RegCreateKeyExW / RegQueryValueExW / RegSetValueExW /
  // RegDeleteValueW / RegEnumKeyExW semantics and error codes. Paths are relative to the hive,
  // backslash-separated, UTF-8; names are UTF-8.
  virtual std::expected<RegKey, SysError> open_key(Hive hive, std::string_view path,
                                                   std::uint32_t access) = 0;
  // Creates missing keys on the path; the key is opened with key_create_access.
  virtual std::expected<RegKey, SysError> create_key(Hive hive, std::string_view path) = 0;
  // Type code and raw bytes. Adapters start with a 2048-byte buffer and grow on more data.
  virtual std::expected<RegValue, SysError> query_value(const RegKey& key,
                                                        std::string_view name) = 0;
  virtual std::expected<void, SysError> set_value(const RegKey& key, std::string_view name,
                                                  const RegValue& value) = 0;
  virtual std::expected<void, SysError> delete_value(const RegKey& key, std::string_view name) = 0;
  // The name of the subkey at this index, or no_more_items past the end.
  virtual std::expected<std::string, SysError> enum_subkey(const RegKey& key,
                                                           std::uint32_t index) = 0;
  // Groups this thread's registry calls on this machine until the transaction's commit.
  virtual RegistryTransaction begin_transaction() = 0;
  // The system's description of an error code, without trailing line breaks.
  virtual std::string error_description(SysError code) = 0;

  // Runs a program without a console window, stdin at end-of-file, both output pipes drained.
  // Result: standard output when it exits with 0, otherwise the error text of the runner
  // ("Couldn't run {program}: {reason}", trimmed standard error, else trimmed standard output).
  // A run still going after the limit is ended with every process it started, and fails with
  // tool_time_out_text, so that a tool that hangs never holds its tweak for ever.
  virtual std::expected<std::string, std::string> run_tool_within(
      std::string_view program, const std::vector<std::string>& args, std::chrono::seconds limit) = 0;
  std::expected<std::string, std::string> run_tool(std::string_view program,
                                                   const std::vector<std::string>& args) {
    return run_tool_within(program, args, default_tool_time_limit);
  }

  // Folders and environment. Absent when the system does not know them.
  virtual std::optional<std::filesystem::path> local_app_data() = 0;
  virtual std::optional<std::filesystem::path> roaming_app_data() = 0;
  virtual std::optional<std::filesystem::path> temp_folder() = 0;
  virtual std::optional<std::filesystem::path> executable_folder() = 0;
  // The machine-wide program data folder (%ProgramData%): everyone can read it, only
  // administrators can change what they made in it.
  virtual std::optional<std::filesystem::path> program_data() = 0;
  // The user's profile folder (%USERPROFILE%), which holds everything that is the user's own.
  virtual std::optional<std::filesystem::path> user_profile() = 0;
  // The Windows folder as the system knows it, never from the (user-settable) WINDIR variable.
  virtual std::optional<std::filesystem::path> windows_folder() = 0;
  // Whether this process may change what the administrators keep there. Windows enforces that
  // itself and the answer is true; a simulated machine answers for its own rights.
  virtual bool may_change_program_data() = 0;
  // Whether this process runs as the system account (LocalSystem), as management tools start
  // it: its HKEY_CURRENT_USER and folders are the system's own, not a signed-in user's.
  virtual bool runs_as_system_account() = 0;
  // Absent when unset or not valid Unicode.
  virtual std::optional<std::string> environment(std::string_view name) = 0;

  // Processor and memory, as the dashboard shows them.
  virtual ProcessorFacts processor() = 0;
  virtual MemoryFacts memory() = 0;

  // SystemParametersInfoW(SPI_SETMOUSE, 0, values, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE):
  // threshold 1, threshold 2, speed. True when the system took it.
  virtual bool set_mouse(const std::array<std::int32_t, 3>& values) = 0;
};

}  // namespace kite
