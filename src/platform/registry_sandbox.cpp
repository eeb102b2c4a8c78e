#include "platform/sandbox_machine.h"

namespace kite {

namespace {

// A sandbox whose registry file cannot be read answers like a registry that is corrupt, and
// says why: the reader's line and reason, kept for this thread's next error description.
constexpr SysError registry_corrupt = 1015;
thread_local std::string last_unreadable;

SysError unreadable(const std::string& why) {
  last_unreadable = why;
  return registry_corrupt;
}

}  // namespace

const TreeKeyState* SandboxMachine::state_of(const RegKey& key) const {
  return tree_key_state(key, this);
}

std::expected<RegKey, SysError> SandboxMachine::open_key(Hive hive, std::string_view path,
                                                         std::uint32_t access) {
  auto tree = sandbox::read_registry(folder_);
  if (!tree) return std::unexpected(unreadable(tree.error()));
  if (auto r = tree_ops::open(**tree, hive, path, access, elevated_); !r) {
    return std::unexpected(r.error());
  }
  return make_tree_key(this, hive, path, access);
}

std::expected<RegKey, SysError> SandboxMachine::create_key(Hive hive, std::string_view path) {
  SysError failure = 0;
  auto r = sandbox::change_registry(folder_, [&](RegistryTree& tree) {
    const bool existed = tree.find(hive, path) != nullptr;
    if (auto c = tree_ops::create(tree, hive, path, elevated_); !c) {
      failure = c.error();
      return false;
    }
    return !existed;
  });
  if (!r) return std::unexpected(unreadable(r.error()));
  if (failure != 0) return std::unexpected(failure);
  return make_tree_key(this, hive, path, key_create_access);
}

std::expected<RegValue, SysError> SandboxMachine::query_value(const RegKey& key,
                                                              std::string_view name) {
  const auto* state = state_of(key);
  if (state == nullptr) return std::unexpected(win_error::invalid_handle);
  auto tree = sandbox::read_registry(folder_);
  if (!tree) return std::unexpected(unreadable(tree.error()));
  return tree_ops::query(**tree, state->hive, state->path, name);
}

std::expected<void, SysError> SandboxMachine::set_value(const RegKey& key, std::string_view name,
                                                        const RegValue& value) {
  const auto* state = state_of(key);
  if (state == nullptr) return std::unexpected(win_error::invalid_handle);
  SysError failure = 0;
  auto r = sandbox::change_registry(folder_, [&](RegistryTree& tree) {
    auto s = tree_ops::set(tree, state->hive, state->path, state->access, name, value, elevated_);
    if (!s) failure = s.error();
    return s.has_value();
  });
  if (!r) return std::unexpected(unreadable(r.error()));
  if (failure != 0) return std::unexpected(failure);
  return {};
}

std::expected<void, SysError> SandboxMachine::delete_value(const RegKey& key,
                                                           std::string_view name) {
  const auto* state = state_of(key);
  if (state == nullptr) return std::unexpected(win_error::invalid_handle);
  SysError failure = 0;
  auto r = sandbox::change_registry(folder_, [&](RegistryTree& tree) {
    auto s = tree_ops::erase(tree, state->hive, state->path, state->access, name, elevated_);
    if (!s) failure = s.error();
    return s.has_value();
  });
  if (!r) return std::unexpected(unreadable(r.error()));
  if (failure != 0) return std::unexpected(failure);
  return {};
}

std::expected<std::string, SysError> SandboxMachine::enum_subkey(const RegKey& key,
                                                                 std::uint32_t index) {
  const auto* state = state_of(key);
  if (state == nullptr) return std::unexpected(win_error::invalid_handle);
  auto tree = sandbox::read_registry(folder_);
  if (!tree) return std::unexpected(unreadable(tree.error()));
  return tree_ops::subkey(**tree, state->hive, state->path, index);
}

std::expected<bool, SysError> SandboxMachine::delete_empty_key(Hive hive, std::string_view path) {
  std::expected<bool, SysError> outcome = false;
  auto r = sandbox::change_registry(folder_, [&](RegistryTree& tree) {
    outcome = tree_ops::delete_empty_key(tree, hive, path, elevated_);
    return outcome.value_or(false);
  });
  if (!r) return std::unexpected(unreadable(r.error()));
  return outcome;
}

RegistryTransaction SandboxMachine::begin_transaction() { return sandbox::begin_transaction(folder_); }

std::string SandboxMachine::error_description(SysError code) {
  if (code == registry_corrupt && !last_unreadable.empty()) return last_unreadable;
  return windows_error_text(code);
}

}  // namespace kite
