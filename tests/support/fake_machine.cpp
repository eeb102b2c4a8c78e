#include "support/fake_machine.h"

#include <atomic>
#include <fstream>
#include <chrono>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/files.h"

namespace kite::test {

FakeMachine::FakeMachine()
    : answer_([](const ToolCall&) -> std::expected<std::string, std::string> { return ""; }) {}

void FakeMachine::put(Hive hive, std::string_view path, std::string_view name, RegValue value) {
  std::lock_guard lock(mutex_);
  RegistryTree::set(*tree_.create(hive, path), name, std::move(value));
}

void FakeMachine::put_key(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  tree_.create(hive, path);
}

std::optional<RegValue> FakeMachine::get(Hive hive, std::string_view path,
                                         std::string_view name) const {
  std::lock_guard lock(mutex_);
  const RegKeyNode* key = tree_.find(hive, path);
  if (key == nullptr) return std::nullopt;
  const RegValue* value = RegistryTree::value(*key, name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

bool FakeMachine::has_key(Hive hive, std::string_view path) const {
  std::lock_guard lock(mutex_);
  return tree_.find(hive, path) != nullptr;
}

void FakeMachine::fail(RegOp op, Hive hive, std::string path, std::optional<std::string> name,
                       SysError code) {
  std::lock_guard lock(mutex_);
  failures_.push_back({op, hive, std::move(path), std::move(name), code});
}

void FakeMachine::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void FakeMachine::set_elevated(bool elevated) {
  std::lock_guard lock(mutex_);
  elevated_ = elevated;
}

bool FakeMachine::runs_as_system_account() {
  std::lock_guard lock(mutex_);
  return system_account_;
}

void FakeMachine::set_system_account(bool system) {
  std::lock_guard lock(mutex_);
  system_account_ = system;
}

bool FakeMachine::may_change_program_data() {
  std::lock_guard lock(mutex_);
  return elevated_;
}

void FakeMachine::answer_tools(ToolAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<ToolCall> FakeMachine::tool_calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::chrono::seconds> FakeMachine::tool_limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

std::vector<std::array<std::int32_t, 3>> FakeMachine::mouse_calls() const {
  std::lock_guard lock(mutex_);
  return mouse_;
}

RegistryTree FakeMachine::snapshot() const {
  std::lock_guard lock(mutex_);
  return tree_.clone();
}

std::optional<SysError> FakeMachine::injected(RegOp op, Hive hive, std::string_view path,
                                              std::string_view name) const {
  for (const auto& f : failures_) {
    if (f.op == op && f.hive == hive && names_equal(f.path, path) &&
        (!f.name || names_equal(*f.name, name))) {
      return f.code;
    }
  }
  return std::nullopt;
}

const TreeKeyState* FakeMachine::state_of(const RegKey& key) const {
  return tree_key_state(key, this);
}

std::expected<RegKey, SysError> FakeMachine::open_key(Hive hive, std::string_view path,
                                                      std::uint32_t access) {
  std::lock_guard lock(mutex_);
  if (auto code = injected(RegOp::open, hive, path, "")) return std::unexpected(*code);
  if (auto r = tree_ops::open(tree_, hive, path, access, elevated_); !r) {
    return std::unexpected(r.error());
  }
  return make_tree_key(this, hive, path, access);
}

std::expected<RegKey, SysError> FakeMachine::create_key(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  if (auto code = injected(RegOp::create, hive, path, "")) return std::unexpected(*code);
  if (auto r = tree_ops::create(tree_, hive, path, elevated_); !r) {
    return std::unexpected(r.error());
  }
  return make_tree_key(this, hive, path, key_create_access);
}

std::expected<RegValue, SysError> FakeMachine::query_value(const RegKey& key,
                                                           std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto* s = state_of(key);
  if (s == nullptr) return std::unexpected(win_error::invalid_handle);
  if (auto code = injected(RegOp::query, s->hive, s->path, name)) return std::unexpected(*code);
  return tree_ops::query(tree_, s->hive, s->path, name);
}

std::expected<void, SysError> FakeMachine::set_value(const RegKey& key, std::string_view name,
                                                     const RegValue& value) {
  std::lock_guard lock(mutex_);
  const auto* s = state_of(key);
  if (s == nullptr) return std::unexpected(win_error::invalid_handle);
  if (auto code = injected(RegOp::set, s->hive, s->path, name)) return std::unexpected(*code);
  return tree_ops::set(tree_, s->hive, s->path, s->access, name, value, elevated_);
}

std::expected<void, SysError> FakeMachine::delete_value(const RegKey& key, std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto* s = state_of(key);
  if (s == nullptr) return std::unexpected(win_error::invalid_handle);
  if (auto code = injected(RegOp::erase, s->hive, s->path, name)) return std::unexpected(*code);
  return tree_ops::erase(tree_, s->hive, s->path, s->access, name, elevated_);
}

std::expected<std::string, SysError> FakeMachine::enum_subkey(const RegKey& key,
                                                              std::uint32_t index) {
  std::lock_guard lock(mutex_);
  const auto* s = state_of(key);
  if (s == nullptr) return std::unexpected(win_error::invalid_handle);
  if (auto code = injected(RegOp::enumerate, s->hive, s->path, "")) return std::unexpected(*code);
  return tree_ops::subkey(tree_, s->hive, s->path, index);
}

std::string FakeMachine::error_description(SysError code) { return windows_error_text(code); }

std::expected<std::string, std::string> FakeMachine::run_tool_within(
    std::string_view program, const std::vector<std::string>& args, std::chrono::seconds limit) {
  ToolAnswer answer;
  ToolCall call{std::string(program), args};
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    limits_.push_back(limit);
    answer = answer_;
  }
  return answer(call);
}

std::optional<std::string> FakeMachine::environment(std::string_view name) {
  for (const auto& [k, v] : env) {
    if (names_equal(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> FakeMachine::windows_folder() {
  const auto windir = environment("WINDIR");
  if (!windir) return std::nullopt;
  return path_from_utf8(*windir);
}

bool FakeMachine::set_mouse(const std::array<std::int32_t, 3>& values) {
  std::lock_guard lock(mutex_);
  mouse_.push_back(values);
  return true;
}

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto name = "kite-test-" + std::to_string(random()) + "-" + std::to_string(counter++);
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path test_bin_folder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const auto n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

void write_bytes(const std::filesystem::path& file, std::uint64_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << std::string(size, 'x');
}

namespace {

// A host path as this build's programs see it.
std::filesystem::path host_path(std::string_view host) {
#ifdef _WIN32
  return std::filesystem::path("Z:" + std::string(host));
#else
  return std::filesystem::path(std::string(host));
#endif
}

}  // namespace

std::filesystem::path source_path(std::string_view relative) {
  return host_path(KITE_SOURCE_DIR) / std::filesystem::path(std::string(relative));
}

#ifndef KITE_FIXTURES_DIR
#define KITE_FIXTURES_DIR ""  // a test program built without the fixtures' folder
#endif

std::optional<std::filesystem::path> fixture_path(std::string_view relative) {
  constexpr std::string_view folder = KITE_FIXTURES_DIR;
  if (folder.empty()) return std::nullopt;
  auto file = host_path(folder) / std::filesystem::path(std::string(relative));
  if (!std::filesystem::exists(file)) return std::nullopt;
  return file;
}

}  // namespace kite::test
