#pragma once
// The six power setting tweaks: one setting of a power plan, the same index for mains and
// battery. The plan changed is the active one at the first application; the backup names it,
// and every later application and the revert change that plan again.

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

struct PowerSettingTweak {
  std::string_view id;
  std::string_view sub;      // the setting's subgroup GUID
  std::string_view setting;  // the setting's GUID
  std::uint32_t value;       // written as the AC and as the DC index
};

std::span<const PowerSettingTweak> power_setting_tweaks();
std::span<const std::string_view> power_setting_ids();
const PowerSettingTweak* find_power_setting_tweak(std::string_view id);

// Records the plan's two indexes (first backup wins), writes the value into both, and
// reactivates the active plan so that a change to it takes effect.
TweakResult apply_power_setting(Machine& machine, std::string_view id, std::string_view sub,
                                std::string_view setting, std::uint32_t value);
// The same, with the identifier's own row of the table.
TweakResult apply_power_setting_tweak(Machine& machine, std::string_view id);

// Each record's AC and DC index back into its plan, in order; the first failure ends it.
std::expected<void, std::string> put_back_power_settings(Machine& machine, std::string_view id,
                                                         std::span<const Saved> records);

// Two rows, the index on mains and on battery, of the plan the backup names (else of the plan
// that is active, which an apply would change).
std::vector<SettingView> inspect_power_setting(Readings& now, std::string_view id,
                                               const std::vector<Saved>* trusted);

// A PowerSetting record of this identifier's own subgroup and setting, in a GUID-shaped plan.
bool is_own_power_setting_record(std::string_view id, const Saved& record);

// The row of the mechanism table that serves the power setting tweaks.
extern const Mechanism power_setting_mechanism;

}  // namespace kite
