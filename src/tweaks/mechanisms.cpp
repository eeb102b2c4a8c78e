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
    {.name = "registry plan",
     .ids = &registry_plan_ids,
     .apply = &apply_registry_plan,
     .put_back = &without_notice<&put_back_registry_plan>,
     .trusts = &is_own_plan_record,
     .lock_key = &registry_plan_lock,
     .inspect = &inspect_registry_plan,
     .user_records_only = &is_user_registry_plan,
     .user_settings = &touches_user_registry},
    {.name = "power setting",
     .ids = &power_setting_ids,
     .apply = &apply_power_setting_tweak,
     .put_back = &without_notice<&put_back_power_settings>,
     .trusts = &is_own_power_setting_record,
     .inspect = &inspect_power_setting},
    {.name = "power plan",
     .ids = &power_plan_ids,
     .apply = &switch_power_plan_tweak,
     .put_back = &without_notice<&put_back_power_plans>,
     .trusts = &is_own_power_plan_record,
     .lock_key = &power_plan_lock,
     .inspect = &inspect_power_plan},
    {.name = "DNS servers",
     .ids = &dns_tweak_ids,
     .apply = &set_dns,
     .put_back = &put_back_dns,
     .trusts = &is_dns_record,
     .lock_key = &dns_lock,
     .inspect = &inspect_dns},
    {.name = "interface TCP values",
     .ids = &interface_tweak_ids,
     .apply = &set_interface_values,
     .put_back = &without_notice<&put_back_interface_values>,
     .trusts = &is_interface_record,
     .lock_key = &interface_values_lock,
     .inspect = &inspect_interface_values},
    {.name = "Wi-Fi adapter property",
     .ids = &wifi_tweak_ids,
     .apply = &apply_wifi_tweak,
     .put_back = &without_notice<&put_back_wifi_tweak>,
     .trusts = &is_wifi_marker,
     .inspect = &inspect_wifi},
    {.name = "boot option",
     .ids = &boot_option_ids,
     .apply = &set_boot_option,
     .put_back = &without_notice<&put_back_boot_option>,
     .trusts = &is_boot_option_marker,
     .inspect = &inspect_boot_option},
    {.name = "memory compression",
     .ids = &memory_compression_ids,
     .apply = &disable_memory_compression,
     .put_back = &without_notice<&put_back_memory_compression>,
     .trusts = &is_memory_compression_marker,
     .inspect = &inspect_memory_compression},
    {.name = "pagefile",
     .ids = &pagefile_ids,
     .apply = &set_pagefile,
     .put_back = &without_notice<&put_back_pagefile>,
     .trusts = &is_pagefile_marker,
     .inspect = &inspect_pagefile},
    {.name = "game settings file",
     .ids = &fortnite_tweak_ids,
     .apply = &apply_fortnite_tweak,
     .put_back = &without_notice<&put_back_fortnite>,
     .trusts = &is_own_fortnite_record,
     .lock_key = &fortnite_settings_lock,
     .inspect = &inspect_fortnite,
     .user_records_only = &only_user_records,
     .user_settings = &only_user_records},
};

constexpr bool has_every_part(const Mechanism& row) {
  return !row.name.empty() && row.ids && row.apply && row.put_back && row.trusts && row.inspect;
}
static_assert(std::ranges::all_of(mechanisms_table, has_every_part),
              "every mechanism row names its tweaks, apply, put_back, trusts and inspect");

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
