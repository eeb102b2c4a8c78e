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

AppliedList read_applied_list(Machine& machine) {
  AppliedList list;
  for (const BackupPlace place : {BackupPlace::user, BackupPlace::protected_folder}) {
    const auto folder = backup_folder(machine, place);
    if (!folder) {
      if (!list.refused) list.refused = refused_backup_folder(machine, place);
      continue;
    }
    auto names = list_names_in(*folder);
    if (!names) continue;
    list.ids.reserve(list.ids.size() + names->size());
    for (auto& name : *names) {
      if (!cut_to_identifier(name)) continue;
      // A tweak's backup counts only in the folder that keeps it; what its revert could steer
      // is never read from the user's folder.
      if (const auto own = known_backup_place(name); own && *own != place) continue;
      list.ids.push_back(std::move(name));
    }
  }
  std::sort(list.ids.begin(), list.ids.end());
  list.ids.erase(std::unique(list.ids.begin(), list.ids.end()), list.ids.end());
  return list;
}

std::vector<std::string> list_applied(Machine& machine) { return read_applied_list(machine).ids; }

}  // namespace kite
