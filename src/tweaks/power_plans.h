#pragma once
// The two power plan tweaks: make a high-performance plan the active one, duplicating it from
// Windows' template where it cannot be activated as it is. Each excludes the other. The backup
// is written on every application and carries the plan that was active before the first one.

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

struct PowerPlanTweak {
  std::string_view id;
  std::string_view target;  // the plan to activate
  std::string_view other;   // the plan tweak that excludes this one
};

// Windows' Ultimate Performance template: never active itself, only its duplicates.
inline constexpr std::string_view ultimate_template = "e9a42b02-d5df-448d-aa00-03f14749eb61";

std::span<const std::string_view> power_plan_ids();
const PowerPlanTweak* find_power_plan_tweak(std::string_view id);

TweakResult switch_power_plan(Machine& machine, std::string_view id, std::string_view target,
                              std::string_view other);
// The same, with the identifier's own row of the table.
TweakResult switch_power_plan_tweak(Machine& machine, std::string_view id);

// Both plan tweaks take one lock: each reads the other's backup.
std::string_view power_plan_lock(std::string_view id);

// Each record's previous plan active again (Balanced when it is gone), and the plan the tweak
// created deleted.
std::expected<void, std::string> put_back_power_plans(Machine& machine, std::string_view id,
                                                      std::span<const Saved> records);

// One row: the active plan, before (the recorded previous plan), the plan the tweak activates,
// and the one active now. The plan the tweak created counts as its target.
std::vector<SettingView> inspect_power_plan(Readings& now, std::string_view id,
                                            const std::vector<Saved>* trusted);

// A Power record of a plan tweak whose plans are GUID-shaped and whose created plan is none of
// Windows' own.
bool is_own_power_plan_record(std::string_view id, const Saved& record);

// The row of the mechanism table that serves the power plan tweaks.
extern const Mechanism power_plan_mechanism;

}  // namespace kite
