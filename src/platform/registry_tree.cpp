#include "platform/registry_tree.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/registry_tree_parts.h"
#include "platform/text.h"

namespace kite {

namespace {

using registry_tree_parts::dismantle;
using registry_tree_parts::take_part;

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    if (const auto part = take_part(path); !part.empty()) parts.push_back(part);
  }
  return parts;
}

RegKeyNode* child(RegKeyNode& key, std::string_view name) {
  for (auto& sub : key.subkeys) {
    if (names_equal(sub->name, name)) return sub.get();
  }
  return nullptr;
}

}  // namespace

RegistryTree::RegistryTree() {
  root("HKEY_LOCAL_MACHINE", true);
  root("HKEY_CURRENT_USER", true);
}

// Keys may nest as deep as a file says; every walk of the tree keeps its own list of what is
// left instead of recursing, so no depth can run the stack out.
namespace {
std::unique_ptr<RegKeyNode> clone_node(const RegKeyNode& node) {
  auto top = std::make_unique<RegKeyNode>(RegKeyNode{node.name, node.values, {}, node.implied});
  std::vector<std::pair<const RegKeyNode*, RegKeyNode*>> left{{&node, top.get()}};
  while (!left.empty()) {
    const auto [from, to] = left.back();
    left.pop_back();
    to->subkeys.reserve(from->subkeys.size());
    for (const auto& sub : from->subkeys) {
      to->subkeys.push_back(std::make_unique<RegKeyNode>(RegKeyNode{sub->name, sub->values, {}, sub->implied}));
      left.emplace_back(sub.get(), to->subkeys.back().get());
    }
  }
  return top;
}

}  // namespace

namespace registry_tree_parts {
void dismantle(std::vector<std::unique_ptr<RegKeyNode>>& keys) {
  std::vector<std::unique_ptr<RegKeyNode>> left = std::move(keys);
  keys.clear();
  while (!left.empty()) {
    auto key = std::move(left.back());
    left.pop_back();
    if (!key) continue;  // a subkey moved out to another tree leaves an empty slot
    for (auto& sub : key->subkeys) left.push_back(std::move(sub));
  }  // each key goes with its subkeys already moved out
}
}  // namespace registry_tree_parts

RegistryTree::~RegistryTree() { dismantle(roots_); }

RegistryTree& RegistryTree::operator=(RegistryTree&& other) noexcept {
  if (this != &other) {
    dismantle(roots_);
    roots_ = std::move(other.roots_);
  }
  return *this;
}

RegistryTree RegistryTree::clone() const {
  RegistryTree copy;
  copy.roots_.clear();
  for (const auto& r : roots_) copy.roots_.push_back(clone_node(*r));
  return copy;
}

std::string_view RegistryTree::root_name(Hive hive) {
  return hive == Hive::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

RegKeyNode* RegistryTree::root(std::string_view name, bool make) {
  for (auto& r : roots_) {
    if (names_equal(r->name, name)) return r.get();
  }
  if (!make) return nullptr;
  roots_.push_back(std::make_unique<RegKeyNode>(RegKeyNode{std::string(name), {}, {}}));
  return roots_.back().get();
}

RegKeyNode* RegistryTree::find(Hive hive, std::string_view path) const {
  return find(root_name(hive), path);
}

RegKeyNode* RegistryTree::find(std::string_view root_name, std::string_view path) const {
  RegKeyNode* key = nullptr;
  for (const auto& r : roots_) {
    if (names_equal(r->name, root_name)) key = r.get();
  }
  for (const auto part : split_path(path)) {
    if (key == nullptr) return nullptr;
    key = child(*key, part);
  }
  return key;
}

RegKeyNode* RegistryTree::create(std::string_view root_name, std::string_view path) {
  RegKeyNode* key = root(root_name, true);
  for (const auto part : split_path(path)) {
    RegKeyNode* next = child(*key, part);
    if (next == nullptr) {
      key->subkeys.push_back(std::make_unique<RegKeyNode>(RegKeyNode{std::string(part), {}, {}}));
      next = key->subkeys.back().get();
    }
    key = next;
  }
  // A key that was only implied stays so: it is written while nothing below names it again.
  return key;
}

bool RegistryTree::remove_key(std::string_view root_name, std::string_view path) {
  auto parts = split_path(path);
  if (parts.empty()) return false;
  const auto last = parts.back();
  parts.pop_back();
  RegKeyNode* parent = root(root_name, false);
  for (const auto part : parts) {
    if (parent == nullptr) return false;
    parent = child(*parent, part);
  }
  if (parent == nullptr) return false;
  const auto it = std::find_if(parent->subkeys.begin(), parent->subkeys.end(),
                               [&](const auto& k) { return names_equal(k->name, last); });
  if (it == parent->subkeys.end()) return false;
  parent->subkeys.erase(it);
  return true;
}

const RegValue* RegistryTree::value(const RegKeyNode& key, std::string_view name) {
  for (const auto& [n, v] : key.values) {
    if (names_equal(n, name)) return &v;
  }
  return nullptr;
}

void RegistryTree::set(RegKeyNode& key, std::string_view name, RegValue value) {
  for (auto& [n, v] : key.values) {
    if (names_equal(n, name)) {
      v = std::move(value);
      return;
    }
  }
  key.values.emplace_back(std::string(name), std::move(value));
}

bool RegistryTree::erase(RegKeyNode& key, std::string_view name) {
  const auto it = std::find_if(key.values.begin(), key.values.end(),
                               [&](const auto& nv) { return names_equal(nv.first, name); });
  if (it == key.values.end()) return false;
  key.values.erase(it);
  return true;
}

RegKey make_tree_key(const void* owner, Hive hive, std::string_view path, std::uint32_t access) {
  auto state = std::make_unique<TreeKeyState>();
  state->owner = owner;
  state->hive = hive;
  state->path = std::string(path);
  state->access = access;
  return RegKey(std::move(state));
}

const TreeKeyState* tree_key_state(const RegKey& key, const void* owner) {
  const auto* state = dynamic_cast<const TreeKeyState*>(&key.state());
  return (state != nullptr && state->owner == owner) ? state : nullptr;
}

}  // namespace kite
