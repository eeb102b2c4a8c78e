#pragma once
// One-shot maintenance actions: cleaning caches and temporary folders, network resets, event
// logs, a restore point, memory trimming, icon and font caches. They record nothing and cannot
// be undone; each answers one line for the user.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace kite {

using ActionResult = std::expected<std::string, std::string>;

ActionResult run_action(Machine& machine, std::string_view id);

// The action identifiers, in the order the page lists them.
std::span<const std::string_view> action_ids();

// Megabytes below 1024 ("512 MB"), gigabytes with one decimal from there on ("1.5 GB").
std::string format_size(std::uint64_t bytes);

// The answer to a failed restore-point script.
std::string restore_point_failure(std::string_view failure);

inline constexpr std::string_view no_app_data_text = "Couldn't find your AppData folder";

}  // namespace kite
