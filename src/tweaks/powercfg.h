#pragma once
// What the power tweaks share: reading powercfg's output without depending on its display
// language (only GUIDs and 0x numbers are looked at) and the powercfg calls both make.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace kite {

class Readings;

// The Balanced plan, which every Windows has; the way back when a recorded plan is gone.
inline constexpr std::string_view balanced_scheme = "381b4222-f694-41f0-9685-ff5bb260df2e";

// Runs powercfg: its standard output, or the runner's error text.
std::expected<std::string, std::string> run_powercfg(Machine& machine,
                                                     const std::vector<std::string>& args);

// Five runs of hexadecimal digits of lengths 8, 4, 4, 4 and 12, joined by hyphens (either case).
// Nothing else may reach powercfg where it expects a plan, subgroup or setting.
bool is_guid(std::string_view text);

// The same GUID, whatever the letter case of either.
bool same_guid(std::string_view a, std::string_view b);

// The first GUID-shaped token of the text, letter case kept.
std::optional<std::string> first_guid(std::string_view text);

// Every white-space separated token 0x followed by eight hexadecimal digits, in order.
std::vector<std::uint32_t> hex_values(std::string_view text);

// The GUID of the active plan.
std::expected<std::string, std::string> active_scheme(Machine& machine);

// The same, read once in one look at the machine; none when powercfg cannot say.
std::optional<std::string> active_scheme(Readings& now);

// The name powercfg prints in parentheses after this plan's GUID on one line of its output.
std::optional<std::string> listed_name(std::string_view output, std::string_view scheme);

// A plan as a person reads it: Windows' own plans by their names, any other by the name
// powercfg lists for it, else its GUID.
std::string plan_name(Readings& now, std::string_view scheme);

// Whether the machine lists this plan; absent when powercfg cannot list them.
std::optional<bool> scheme_exists(Machine& machine, std::string_view scheme);

// One value index of one setting of one plan: on mains (AC) or on battery (DC) power.
enum class PowerLine { ac, dc };
std::expected<void, std::string> set_power_index(Machine& machine, PowerLine line,
                                                 std::string_view scheme, std::string_view sub,
                                                 std::string_view setting, std::uint32_t value);

// The AC index, then (only when that worked) the DC index of one setting of one plan.
std::expected<void, std::string> set_power_value(Machine& machine, std::string_view scheme,
                                                 std::string_view sub, std::string_view setting,
                                                 std::uint32_t ac, std::uint32_t dc);

}  // namespace kite
