#pragma once
// What the tree, the .reg reader and the .reg writer share; not for use outside them.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/registry_tree.h"

namespace kite::registry_tree_parts {

// The first line of regedit's export format, version 5.
inline constexpr std::string_view header_v5 = "Windows Registry Editor Version 5.00";

// The next part of a key path, taken off its front: empty between doubled separators, which the
// callers skip.
inline std::string_view take_part(std::string_view& path) {
  const auto cut = path.find('\\');
  const auto part = path.substr(0, cut);
  path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
  return part;
}

// Destroys the keys and everything below them without recursing, leaving the list empty: keys
// may nest deeper than the stack.
void dismantle(std::vector<std::unique_ptr<RegKeyNode>>& keys);

}  // namespace kite::registry_tree_parts
