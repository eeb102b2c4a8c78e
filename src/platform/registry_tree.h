#pragma once
// An in-memory registry with Win32 semantics: case-insensitive key and value names, the error
// codes of the registry API, and the rights rule of a process without administrator rights.
// The sandbox keeps one in registry.reg (regedit's export format); the unit-test fakes keep one
// in memory.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/text.h"

namespace kite {

struct RegKeyNode {
  std::string name;  // as first written; compared without regard to ASCII case
  std::vector<std::pair<std::string, RegValue>> values;  // "" is the default value
  std::vector<std::unique_ptr<RegKeyNode>> subkeys;
  // Made by the file reader only as the parent of a key a header named, or named by a header
  // only for the values under it: written only while it holds values or nothing below it is
  // written, so a file never names more keys than it was read with.
  bool implied = false;
};

class RegistryTree {
 public:
  RegistryTree();
  RegistryTree(RegistryTree&&) noexcept = default;
  RegistryTree& operator=(RegistryTree&& other) noexcept;
  ~RegistryTree();
  RegistryTree clone() const;

  // A root by its full name ("HKEY_LOCAL_MACHINE"); other roots of an imported file are kept
  // so that they survive a rewrite.
  RegKeyNode* root(std::string_view root_name, bool create);
  static std::string_view root_name(Hive hive);

  // Nodes are owned by the tree; a const tree hands out nodes that its caller must not change.
  RegKeyNode* find(Hive hive, std::string_view path) const;
  RegKeyNode* find(std::string_view root_name, std::string_view path) const;
  RegKeyNode* create(std::string_view root_name, std::string_view path);
  RegKeyNode* create(Hive hive, std::string_view path) { return create(root_name(hive), path); }
  bool remove_key(std::string_view root_name, std::string_view path);

  static const RegValue* value(const RegKeyNode& key, std::string_view name);
  static void set(RegKeyNode& key, std::string_view name, RegValue value);
  static bool erase(RegKeyNode& key, std::string_view name);

  const std::vector<std::unique_ptr<RegKeyNode>>& roots() const { return roots_; }

 private:
  std::vector<std::unique_ptr<RegKeyNode>> roots_;
};

// Key and value names compare as on Windows: without regard to ASCII case.
// The lengths and last characters are compared first: they tell most different names apart.
inline bool names_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || ascii_lower(a.back()) == ascii_lower(b.back())) &&
         equal_ignoring_ascii_case(a, b);
}

// What Windows holds: keys at most this deep below their root, key names at most this many
// UTF-16 units long.
inline constexpr std::size_t max_key_depth = 512;
inline constexpr std::size_t max_key_name_units = 255;

// regedit's export format. Reading accepts UTF-16LE with a byte-order mark, or UTF-8 (with or
// without one). Writing gives what regedit writes: UTF-16LE with the mark and CR LF line ends.
std::expected<RegistryTree, std::string> parse_reg_file(std::string_view bytes);
std::string write_reg_file(const RegistryTree& tree);

// Win32 access masks that ask for any kind of change.
inline constexpr std::uint32_t key_write_bits = 0x0002 | 0x0004 | 0x0020 | 0x10000 | 0x40000 | 0x80000;

// The registry calls on a tree, as a process with or without administrator rights sees them.
namespace tree_ops {
std::expected<void, SysError> open(const RegistryTree& tree, Hive hive, std::string_view path,
                                   std::uint32_t access, bool elevated);
std::expected<void, SysError> create(RegistryTree& tree, Hive hive, std::string_view path,
                                     bool elevated);
std::expected<RegValue, SysError> query(const RegistryTree& tree, Hive hive, std::string_view path,
                                        std::string_view name);
std::expected<void, SysError> set(RegistryTree& tree, Hive hive, std::string_view path,
                                  std::uint32_t access, std::string_view name,
                                  const RegValue& value, bool elevated);
std::expected<void, SysError> erase(RegistryTree& tree, Hive hive, std::string_view path,
                                    std::uint32_t access, std::string_view name, bool elevated);
std::expected<std::string, SysError> subkey(const RegistryTree& tree, Hive hive, std::string_view path,
                                            std::uint32_t index);
std::expected<bool, SysError> delete_empty_key(RegistryTree& tree, Hive hive, std::string_view path, bool elevated);
}  // namespace tree_ops

// Windows' own texts for the registry and file errors the sandbox and the fakes produce.
std::string windows_error_text(SysError code);

// The key a RegKey stands for in a tree-backed adapter.
struct TreeKeyState final : RegKey::State {
  const void* owner = nullptr;  // the adapter that opened it
  Hive hive = Hive::local_machine;
  std::string path;
  std::uint32_t access = 0;
};
RegKey make_tree_key(const void* owner, Hive hive, std::string_view path, std::uint32_t access);
// The key's state when this owner opened it; null for a key of another adapter.
const TreeKeyState* tree_key_state(const RegKey& key, const void* owner);

}  // namespace kite
