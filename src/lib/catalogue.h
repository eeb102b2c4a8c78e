#pragma once
// The entries of the page's catalogue as the program knows them, taken from the page's own table
// when the program is built: each toggle with its title and the flags the entry rules check
// (administrator rights, the game's settings file, the danger yes), and the ids of the actions.

#include <span>
#include <string_view>

namespace kite {

struct CatalogueToggle {
  std::string_view id;
  std::string_view title;
  bool admin;      // needs administrator rights
  bool restart;    // takes full effect after a restart
  bool game_file;  // edits the game's settings file
  bool danger;     // a security trade-off
};

// In catalogue order.
std::span<const CatalogueToggle> catalogue_toggles();
// nullptr when the id names no toggle.
const CatalogueToggle* find_catalogue_toggle(std::string_view id);

// The actions run on demand, in catalogue order.
std::span<const std::string_view> catalogue_action_ids();

}  // namespace kite
