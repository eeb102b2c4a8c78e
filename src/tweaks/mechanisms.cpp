#include "tweaks/mechanisms.h"

#include <algorithm>
#include <optional>
#include <utility>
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

// A way back that has nothing to add to the answer.
template <std::expected<void, std::string> (*put_back)(Machine&, std::string_view, std::span<const Saved>)>
TweakResult without_notice(Machine& machine, std::string_view id, std::span<const Saved> records) {
  if (auto done = put_back(machine, id, records); !done) return std::unexpected(done.error());
  return std::string();
}

// For rows whose every record is the user's own and a setting of the user: keys of the game's
// settings file.
bool only_user_records(std::string_view) { return true; }

constexpr Mechanism mechanisms_table[] = {
    {"registry plan", &registry_plan_ids, &apply_registry_plan, &without_notice<&put_back_registry_plan>,
     &is_own_plan_record, &registry_plan_lock, &inspect_registry_plan, &is_user_registry_plan,
     &touches_user_registry},
    {"power setting", &power_setting_ids, &apply_power_setting_tweak, &without_notice<&put_back_power_settings>,
     &is_own_power_setting_record, nullptr, &inspect_power_setting},
    {"power plan", &power_plan_ids, &switch_power_plan_tweak, &without_notice<&put_back_power_plans>,
     &is_own_power_plan_record, &power_plan_lock, &inspect_power_plan},
    {"DNS servers", &dns_tweak_ids, &set_dns, &put_back_dns, &is_dns_record, &dns_lock, &inspect_dns},
    {"interface TCP values", &interface_tweak_ids, &set_interface_values, &without_notice<&put_back_interface_values>,
     &is_interface_record, &interface_values_lock, &inspect_interface_values},
    {"Wi-Fi adapter property", &wifi_tweak_ids, &apply_wifi_tweak, &without_notice<&put_back_wifi_tweak>, &is_wifi_marker,
     nullptr, &inspect_wifi},
    {"boot option", &boot_option_ids, &set_boot_option, &without_notice<&put_back_boot_option>, &is_boot_option_marker,
     nullptr, &inspect_boot_option},
    {"memory compression", &memory_compression_ids, &disable_memory_compression,
     &without_notice<&put_back_memory_compression>, &is_memory_compression_marker, nullptr, &inspect_memory_compression},
    {"pagefile", &pagefile_ids, &set_pagefile, &without_notice<&put_back_pagefile>, &is_pagefile_marker, nullptr, &inspect_pagefile},
    {"game settings file", &fortnite_tweak_ids, &apply_fortnite_tweak, &without_notice<&put_back_fortnite>,
     &is_own_fortnite_record, &fortnite_settings_lock, &inspect_fortnite, &only_user_records,
     &only_user_records},
};

}  // namespace

std::span<const Mechanism> mechanisms() { return mechanisms_table; }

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
  for (const Mechanism& mechanism : mechanisms_table) {
    for (const std::string_view id : mechanism.ids()) {
      const bool user = mechanism.user_records_only && mechanism.user_records_only(id);
      index.push_back({id, &mechanism, user ? BackupPlace::user : BackupPlace::protected_folder});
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

}  // namespace kite
