#pragma once
// The fake machine with its application data in a fresh temp folder, for the tweak tests.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_tree.h"
#include "support/fake_machine.h"
#include "tweaks/mechanisms.h"

namespace kite::test {

// The user's local application data is the folder itself, the program data folder is
// ProgramData in it.
struct Rig {
  TempFolder dir;
  FakeMachine m;
  Rig() {
    m.local = dir.path();
    m.program_data_folder = dir.path() / "ProgramData";
    std::filesystem::create_directory(*m.program_data_folder);
  }
  // In the folder that keeps the tweak's backup.
  std::filesystem::path backup_file(std::string_view id) const {
    const auto base = backup_place(id) == BackupPlace::user ? dir.path() : dir.path() / "ProgramData";
    return base / "KiteZozovovaz" / "backups" / (std::string(id) + ".json");
  }
};

// The lines of two registry exports that differ, readable, instead of two whole files.
inline std::string reg_difference(std::string_view a, std::string_view b) {
  const auto lines = [](std::string_view bytes) {
    std::vector<std::string> out;
    std::string text = utf8_replacing_lone_surrogates(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  };
  const auto x = lines(a), y = lines(b);
  std::string out;
  for (std::size_t i = 0; i < std::max(x.size(), y.size()) && out.size() < 2000; ++i) {
    const std::string l = i < x.size() ? x[i] : "<end>", r = i < y.size() ? y[i] : "<end>";
    if (l != r) out += "line " + std::to_string(i + 1) + ": " + l + " | " + r + "\n";
  }
  return out;
}

// Every value of the registry by "root\path" and name, both folded as the registry folds them.
using Values = std::map<std::pair<std::string, std::string>, RegValue>;

inline Values all_values(const RegistryTree& tree) {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
  };
  Values out;
  const auto collect = [&](const auto& self, const RegKeyNode& key, const std::string& path) -> void {
    for (const auto& [name, value] : key.values) out[{lower(path), lower(name)}] = value;
    for (const auto& sub : key.subkeys) self(self, *sub, path + "\\" + sub->name);
  };
  for (const auto& root : tree.roots()) collect(collect, *root, root->name);
  return out;
}

}  // namespace kite::test
