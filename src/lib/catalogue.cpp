#include "lib/catalogue.h"

#include <algorithm>

namespace kite {

namespace {

constexpr CatalogueToggle toggles[] = {
#include "catalogue_toggles.inc"
};

constexpr std::string_view action_ids[] = {
#include "catalogue_actions.inc"
};

}  // namespace

std::span<const CatalogueToggle> catalogue_toggles() { return toggles; }

const CatalogueToggle* find_catalogue_toggle(std::string_view id) {
  const auto at = std::ranges::find(toggles, id, &CatalogueToggle::id);
  return at == std::end(toggles) ? nullptr : &*at;
}

std::span<const std::string_view> catalogue_action_ids() { return action_ids; }

}  // namespace kite
