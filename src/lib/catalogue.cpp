#include "lib/catalogue.h"

#include <algorithm>

namespace kite {

namespace {

constexpr CatalogueToggle toggles[] = {
#include "catalogue_toggles.inc"
};

}  // namespace

std::span<const CatalogueToggle> catalogue_toggles() { return toggles; }

const CatalogueToggle* find_catalogue_toggle(std::string_view id) {
  const auto at = std::ranges::find(toggles, id, &CatalogueToggle::id);
  return at == std::end(toggles) ? nullptr : &*at;
}

}  // namespace kite
