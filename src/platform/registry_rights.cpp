#include <string>

#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace kite {

// ---- Win32 semantics ----------------------------------------------------------------------

namespace tree_ops {

namespace {
bool refused(Hive hive, bool elevated) { return hive == Hive::local_machine && !elevated; }
}  // namespace

std::expected<void, SysError> open(const RegistryTree& tree, Hive hive, std::string_view path,
                                   std::uint32_t access, bool elevated) {
  if ((access & key_write_bits) != 0 && refused(hive, elevated)) {
    return std::unexpected(win_error::access_denied);
  }
  if (tree.find(hive, path) == nullptr) return std::unexpected(win_error::file_not_found);
  return {};
}

std::expected<void, SysError> create(RegistryTree& tree, Hive hive, std::string_view path,
                                     bool elevated) {
  if (refused(hive, elevated)) return std::unexpected(win_error::access_denied);
  tree.create(hive, path);
  return {};
}

std::expected<RegValue, SysError> query(const RegistryTree& tree, Hive hive, std::string_view path,
                                        std::string_view name) {
  const RegKeyNode* key = tree.find(hive, path);
  if (key == nullptr) return std::unexpected(win_error::invalid_handle);
  const RegValue* value = RegistryTree::value(*key, name);
  if (value == nullptr) return std::unexpected(win_error::file_not_found);
  return *value;
}

std::expected<void, SysError> set(RegistryTree& tree, Hive hive, std::string_view path,
                                  std::uint32_t access, std::string_view name,
                                  const RegValue& value, bool elevated) {
  if ((access & key_set_value) == 0 || refused(hive, elevated)) {
    return std::unexpected(win_error::access_denied);
  }
  RegKeyNode* key = tree.find(hive, path);
  if (key == nullptr) return std::unexpected(win_error::invalid_handle);
  RegistryTree::set(*key, name, value);
  return {};
}

std::expected<void, SysError> erase(RegistryTree& tree, Hive hive, std::string_view path,
                                    std::uint32_t access, std::string_view name, bool elevated) {
  if ((access & key_set_value) == 0 || refused(hive, elevated)) {
    return std::unexpected(win_error::access_denied);
  }
  RegKeyNode* key = tree.find(hive, path);
  if (key == nullptr) return std::unexpected(win_error::invalid_handle);
  if (!RegistryTree::erase(*key, name)) return std::unexpected(win_error::file_not_found);
  return {};
}

std::expected<std::string, SysError> subkey(const RegistryTree& tree, Hive hive, std::string_view path,
                                            std::uint32_t index) {
  const RegKeyNode* key = tree.find(hive, path);
  if (key == nullptr) return std::unexpected(win_error::invalid_handle);
  if (index >= key->subkeys.size()) return std::unexpected(win_error::no_more_items);
  return key->subkeys[index]->name;
}

std::expected<bool, SysError> delete_empty_key(RegistryTree& tree, Hive hive, std::string_view path, bool elevated) {
  const RegKeyNode* key = tree.find(hive, path);
  if (key == nullptr) return std::unexpected(win_error::file_not_found);
  if (!key->values.empty() || !key->subkeys.empty()) return false;
  if (refused(hive, elevated)) return std::unexpected(win_error::access_denied);
  return tree.remove_key(RegistryTree::root_name(hive), path);
}

}  // namespace tree_ops

std::string windows_error_text(SysError code) {
  switch (code) {
    case 1: return "Incorrect function.";
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 4: return "The system cannot open the file.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 8: return "Not enough memory resources are available to process this command.";
    case 13: return "The data is invalid.";
    case 19: return "The media is write protected.";
    case 31: return "A device attached to the system is not functioning.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 80: return "The file exists.";
    case 87: return "The parameter is incorrect.";
    case 112: return "There is not enough space on the disk.";
    case 122: return "The data area passed to a system call is too small.";
    case 206: return "The filename or extension is too long.";
    case 223: return "The file size exceeds the limit allowed and cannot be saved.";
    case 234: return "More data is available.";
    case 259: return "No more data is available.";
    case 1009: return "The configuration registry database is corrupt.";
    case 1015: return "The registry is corrupted.";
    case 1018: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case 1021: return "Cannot create a stable subkey under a volatile parent key.";
    case 1117: return "The request could not be performed because of an I/O device error.";
    case 1921: return "The name of the file cannot be resolved by the system.";
    default: return "Unknown error " + std::to_string(code) + ".";
  }
}

}  // namespace kite
