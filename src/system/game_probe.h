#pragma once
// Whether the game is running, from the task list.

#include <expected>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace kite {

inline constexpr std::string_view game_image_name = "FortniteClient-Win64-Shipping.exe";

std::expected<bool, std::string> is_fortnite_running(Machine& machine);

// tasklist's answer read in any letter case; its no-match line does not name the game.
bool lists_game_process(std::string_view tasklist_output);

}  // namespace kite
