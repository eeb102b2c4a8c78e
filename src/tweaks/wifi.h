#pragma once
// Wi-Fi adapter properties: wifi_power_off turns off power management (and waking) on the
// physical adapters, wifi_roaming_off sets the roaming aggressiveness of the connected Wi-Fi
// adapters to its lowest. Each records a marker after the change, and its revert is a fixed
// script. The change cannot report what it replaced, so wifi_power_off lists the adapters'
// power management first and keeps that listing in its marker; the revert sets exactly those
// features back, adapter by adapter. wifi_roaming_off lists each adapter's roaming value (by
// registry keyword) as it changes it, and its revert puts each value back.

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

std::span<const std::string_view> wifi_tweak_ids();

TweakResult apply_wifi_tweak(Machine& machine, std::string_view id);
// Runs the tweak's way back; its outcome does not decide the revert.
std::expected<void, std::string> put_back_wifi_tweak(Machine& machine, std::string_view id,
                                                     std::span<const Saved> records);
bool is_wifi_marker(std::string_view id, const Saved& record);

// The change and the fixed way back of each tweak; empty for any other id.
std::string_view wifi_script(std::string_view id);
std::string_view wifi_revert_script(std::string_view id);

// Lists "{ifIndex}|{Feature}={Enabled|Disabled}|..." for each adapter the change will touch.
std::string_view power_management_query();
// The listing's features set back adapter by adapter: only interface indexes, the feature names
// the cmdlets take and Enabled or Disabled reach the script. Empty when nothing in it is usable.
std::string power_management_restore_script(std::string_view listing);

// The recorded roaming values set back adapter by adapter, by registry keyword: only interface
// indexes and values made of letters and digits reach the script. Empty when nothing is usable.
std::string roaming_restore_script(std::string_view listing);

// One row per adapter the tweak changed (per adapter it would change without a backup): the
// power management or roaming value before, and now from the shared read-back.
std::vector<SettingView> inspect_wifi(Readings& now, std::string_view id, const std::vector<Saved>* trusted);

// The row of the mechanism table that serves the Wi-Fi adapter tweaks.
extern const Mechanism wifi_mechanism;

}  // namespace kite
