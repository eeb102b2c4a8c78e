#include "tweaks/mechanisms.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tweaks/boot_options.h"
#include "tweaks/dns.h"
#include "tweaks/fortnite_settings.h"
#include "tweaks/interface_values.h"
#include "tweaks/memory_compression.h"
#include "tweaks/pagefile.h"
#include "tweaks/power_plans.h"
#include "tweaks/power_settings.h"
#include "tweaks/registry_plan_tweak.h"
#include "tweaks/wifi.h"

namespace kite {
namespace {

// Each row is defined, and checked for its parts, in its mechanism's own file.
constexpr const Mechanism* mechanisms_table[] = {
    &registry_plan_mechanism,
    &power_setting_mechanism,
    &power_plan_mechanism,
    &dns_mechanism,
    &interface_values_mechanism,
    &wifi_mechanism,
    &boot_option_mechanism,
    &memory_compression_mechanism,
    &pagefile_mechanism,
    &fortnite_settings_mechanism,
};

}  // namespace

std::span<const Mechanism* const> mechanisms() { return mechanisms_table; }

namespace {

struct IndexEntry {
  std::string_view id;
  const Mechanism* mechanism;
  BackupPlace place;
};
using MechanismIndex = std::vector<IndexEntry>;

// Every identifier beside its row and the folder of its backup, sorted once; an identifier two
// rows claimed would go to the first, as a walk of the table in order would send it.
MechanismIndex make_mechanism_index() {
  MechanismIndex index;
  for (const Mechanism* mechanism : mechanisms_table) {
    for (const std::string_view id : mechanism->ids()) {
      const bool user = mechanism->user_records_only && mechanism->user_records_only(id);
      index.push_back({id, mechanism, user ? BackupPlace::user : BackupPlace::protected_folder});
    }
  }
  std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return index;
}

const IndexEntry* find_entry(std::string_view id) {
  static const MechanismIndex index = make_mechanism_index();
  const auto at = std::lower_bound(index.begin(), index.end(), id,
                                   [](const auto& entry, std::string_view wanted) { return entry.id < wanted; });
  return at != index.end() && at->id == id ? &*at : nullptr;
}

}  // namespace

const Mechanism* find_mechanism(std::string_view id) {
  const IndexEntry* entry = find_entry(id);
  return entry ? entry->mechanism : nullptr;
}

std::optional<BackupPlace> known_backup_place(std::string_view id) {
  const IndexEntry* entry = find_entry(id);
  return entry ? std::optional(entry->place) : std::nullopt;
}

BackupPlace backup_place(std::string_view id) {
  return known_backup_place(id).value_or(BackupPlace::protected_folder);
}

bool changes_user_settings(std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  return mechanism && mechanism->user_settings && mechanism->user_settings(id);
}

std::optional<std::vector<Saved>> load_trusted_backup(Machine& machine, std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  if (!mechanism) return std::nullopt;
  return load_trusted_backup(machine, id, mechanism->trusts);
}

std::expected<BackupForApply, std::string> take_backup_for_apply(Machine& machine, std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  if (!mechanism) return std::unexpected("Unknown tweak: " + std::string(id));
  return take_backup_for_apply(machine, id, mechanism->trusts);
}

}  // namespace kite
