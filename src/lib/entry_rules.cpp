#include "lib/entry_rules.h"

namespace kite {

const DangerTweak* find_danger_tweak(std::string_view id) {
  const CatalogueToggle* toggle = find_catalogue_toggle(id);
  return toggle != nullptr && toggle->danger ? toggle : nullptr;
}

}  // namespace kite
