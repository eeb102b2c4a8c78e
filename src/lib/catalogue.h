#pragma once
// The toggles of the page's catalogue as the command line names them: title and flags, taken
// from the page's own table when the program is built.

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

}  // namespace kite
