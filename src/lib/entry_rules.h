#pragma once
// What must hold before a toggle may be switched either way, the same rules the page checks
// before it sends a command: some need administrator rights, and the game's own settings file
// may not be changed while the game runs (it writes its settings back when it exits).

#include <cstdint>
#include <span>
#include <string_view>

namespace kite {

enum class Rights : std::uint8_t { user, admin };
enum class GameFile : std::uint8_t { no, yes };

struct ToggleRule {
  std::string_view id;
  Rights rights;
  GameFile game_file;
};

// Every toggle of the catalogue, in catalogue order (the order a profile is loaded in).
std::span<const ToggleRule> toggle_rules();
// nullptr when the id names no toggle.
const ToggleRule* find_toggle_rule(std::string_view id);

inline constexpr std::string_view needs_administrator_text =
    "Needs administrator. Run it again from a console opened as administrator.";
// A per-user tweak run as the system account (as management tools start programs) would change
// the system's own settings instead of the user's.
inline constexpr std::string_view user_session_text =
    "Changes the signed-in user's own settings. Run it in the user's session, not as the system account.";
inline constexpr std::string_view close_game_text =
    "Close Fortnite first. Fortnite overwrites its settings when it exits, which would undo this.";

}  // namespace kite
