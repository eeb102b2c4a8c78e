#include "tweaks/applied_list.h"

#include <algorithm>

#include "platform/files.h"
#include "tweaks/backup_store.h"

namespace kite {

namespace {

// "{id}.json" with the extension in lower case and nothing but [a-z0-9_] before it; the empty
// identifier of a file named just ".json" is listed too, and the page drops what it doesn't know.
std::optional<std::string> identifier_of(std::string_view name) {
  constexpr std::string_view extension = ".json";
  if (!name.ends_with(extension)) return std::nullopt;
  name.remove_suffix(extension.size());
  if (!name.empty() && !is_tweak_id(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::vector<std::string> list_applied(Machine& machine) {
  const auto folder = backup_folder(machine);
  if (!folder) return {};
  const auto names = list_names(*folder);
  if (!names) return {};
  std::vector<std::string> ids;
  for (const auto& name : *names) {
    if (auto id = identifier_of(name)) ids.push_back(std::move(*id));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace kite
