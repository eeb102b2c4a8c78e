#pragma once
// Switching one tweak on: the registry plan first, then the routing table of the other
// mechanisms. Every mechanism records what it replaces before or right after the change.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "tweaks/registry_plans.h"

namespace kite {

// A notice text on success, the user's sentence on failure.
using TweakResult = std::expected<std::string, std::string>;

TweakResult apply_tweak(Machine& machine, std::string_view id);

// Filters, backs up (first backup wins), writes the plan in order, stops the tweak's services.
TweakResult apply_registry_plan(Machine& machine, std::string_view id,
                                std::span<const RegWrite> plan);

// The user's text for a failed registry call.
std::string registry_error_text(Machine& machine, SysError code);

inline constexpr std::string_view access_denied_text =
    "Access denied \u2014 this tweak needs Kite Zozovovaz to run as administrator.";

}  // namespace kite
