#pragma once
// What must hold before a toggle may be switched either way, the same rules the page checks
// before it sends a command: some need administrator rights, and the game's own settings file
// may not be changed while the game runs (it writes its settings back when it exits). The flags
// are the catalogue's own (CatalogueToggle::admin and ::game_file), read from the page's table.

#include <string_view>

#include "lib/catalogue.h"

namespace kite {

// A toggle whose switching on lowers the PC's protection (the catalogue's danger flag): it goes
// ahead only on a yes that the one asking gave knowingly (the page's question, the elevated
// host's own dialog, or --accept-danger on the command line).
using DangerTweak = CatalogueToggle;
// nullptr when switching the toggle on needs no such yes.
const DangerTweak* find_danger_tweak(std::string_view id);

inline constexpr std::string_view needs_administrator_text =
    "Needs administrator. Run it again from a console opened as administrator.";
// A per-user tweak run as the system account (as management tools start programs) would change
// the system's own settings instead of the user's.
inline constexpr std::string_view user_session_text =
    "Changes the signed-in user's own settings. Run it in the user's session, not as the system account.";
inline constexpr std::string_view close_game_text =
    "Close Fortnite first. Fortnite overwrites its settings when it exits, which would undo this.";
inline constexpr std::string_view needs_accept_danger_text =
    "This lowers your PC's protection. Add --accept-danger to switch it on from the command line.";
inline constexpr std::string_view danger_declined_text = "Not switched on: you answered no.";

}  // namespace kite
