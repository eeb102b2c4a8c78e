#include "tweaks/applied_list.h"

#include <algorithm>

#include "platform/files.h"
#include "tweaks/backup_store.h"
#include "tweaks/mechanisms.h"

namespace kite {

namespace {

// "{id}.json" with the extension in lower case and nothing but [a-z0-9_] before it, cut down to
// the identifier in place; the empty identifier of a file named just ".json" is listed too, and
// the page drops what it doesn't know.
bool cut_to_identifier(std::string& name) {
  constexpr std::string_view extension = ".json";
  if (!name.ends_with(extension)) return false;
  name.resize(name.size() - extension.size());
  return name.empty() || is_tweak_id(name);
}

}  // namespace

std::vector<std::string> list_applied(Machine& machine) {
  std::vector<std::string> ids;
  for (const BackupPlace place : {BackupPlace::user, BackupPlace::protected_folder}) {
    const auto folder = backup_folder(machine, place);
    if (!folder) continue;
    auto names = list_names_in(*folder);
    if (!names) continue;
    ids.reserve(ids.size() + names->size());
    for (auto& name : *names) {
      if (!cut_to_identifier(name)) continue;
      // A tweak's backup counts only in the folder that keeps it; what its revert could steer
      // is never read from the user's folder.
      if (const auto own = known_backup_place(name); own && *own != place) continue;
      ids.push_back(std::move(name));
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace kite
