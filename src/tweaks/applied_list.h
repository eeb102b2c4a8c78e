#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace kite {

// The tweaks that are switched on: the names of the backup files in both backup folders (a
// tweak's file counts only in the folder that keeps it), sorted by their bytes. The
// files themselves are not opened. Never fails: any problem gives a shorter or empty list.
std::vector<std::string> list_applied(Machine& machine);

// The same, and why a backup folder that is there could not be used (a link, or others may
// change it): the tweaks it keeps are then missing from the list, which must be said.
struct AppliedList {
  std::vector<std::string> ids;
  std::optional<std::string> refused;
};
AppliedList read_applied_list(Machine& machine);

}  // namespace kite
