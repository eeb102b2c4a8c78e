#pragma once
// The registry plans as a mechanism: record the plan's values, the keys the writes will create
// and whether each service ran, write them, stop the tweak's services; on the way back write the
// records, remove the created keys that are empty again, start again what ran and was startable.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"

namespace kite {

// Filters, backs up (first backup wins, with the keys the writes create and whether each service
// ran), writes the plan in order, stops the tweak's services.
TweakResult apply_registry_plan(Machine& machine, std::string_view id);

// Writes the records back in order, removes the keys the apply created where they are empty
// again (deepest first), then starts the services the apply stopped that ran before.
std::expected<void, std::string> put_back_registry_plan(Machine& machine, std::string_view id,
                                                        std::span<const Saved> records);

// The lock of a plan: plans that share a setting share one.
std::string_view registry_plan_lock(std::string_view id);

// One row per plan row that applies here (or that the backup holds a record of).
std::vector<SettingView> inspect_registry_plan(Readings& now, std::string_view id,
                                               const std::vector<Saved>* trusted);

// Whether the value now is the one a plan row writes: the same type and bytes, a string's
// trailing NULs aside; none for a row that deletes the value.
bool holds_value(const std::optional<RegValue>& now, const std::optional<RegValue>& sets);

// Threshold 1, threshold 2 and speed from the records, each falling back to the system's
// defaults 6, 10 and 1 when no record holds a usable number.
std::array<std::int32_t, 3> recorded_mouse_settings(std::span<const Saved> records);

// The row of the mechanism table that serves the registry plan tweaks.
extern const Mechanism registry_plan_mechanism;

}  // namespace kite
