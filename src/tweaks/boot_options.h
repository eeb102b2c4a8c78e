#pragma once
// Boot configuration options of the running system's entry, set with bcdedit: full_tick_off
// turns dynamic ticks off, bcdedit_tso_off sets the TSC sync policy to enhanced. Before the
// change each records a marker holding the entry's listing (bcdedit /enum {current}); the revert
// reads the option's former value from it and sets that back, or deletes the option when the
// listing did not show it.

#include <expected>
#include <optional>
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

std::span<const std::string_view> boot_option_ids();

TweakResult set_boot_option(Machine& machine, std::string_view id);
std::expected<void, std::string> put_back_boot_option(Machine& machine, std::string_view id,
                                                      std::span<const Saved> records);
// The marker bcdedit_{id} / backup with a text `old`, for the two boot option tweaks only.
bool is_boot_option_marker(std::string_view id, const Saved& record);

// The value shown for an element in a bcdedit listing (its name compared without regard to
// ASCII case), or nothing when the listing does not show it.
std::optional<std::string> listed_value(std::string_view listing, std::string_view element);

// The bcdedit arguments that bring the option back to what the recorded listing shows: /set with
// the former value when it is one the option takes, else /deletevalue.
std::vector<std::string> boot_option_restore_args(std::string_view id, std::string_view listing);

// One row: the option in the running system's boot entry, before (from the recorded listing),
// the value set and the value bcdedit lists now ("not set" when it shows none).
std::vector<SettingView> inspect_boot_option(Readings& now, std::string_view id, const std::vector<Saved>* trusted);

// The row of the mechanism table that serves the boot option tweaks.
extern const Mechanism boot_option_mechanism;

}  // namespace kite
