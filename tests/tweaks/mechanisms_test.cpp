#include "tweaks/mechanisms.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/catalogue.h"

namespace kite {
namespace {

// Every toggle of the catalogue is served by exactly one row of the table, and the look-up finds
// that row; nothing else is served.
TEST(Mechanisms, EveryToggleIsFoundAtTheOneRowThatServesIt) {
  std::map<std::string_view, const Mechanism*> row_of;
  for (const Mechanism& mechanism : mechanisms()) {
    for (const std::string_view id : mechanism.ids()) {
      EXPECT_TRUE(row_of.emplace(id, &mechanism).second) << id << " is served by two rows";
    }
  }
  EXPECT_EQ(row_of.size(), catalogue_toggles().size());
  for (const CatalogueToggle& rule : catalogue_toggles()) {
    const auto at = row_of.find(rule.id);
    ASSERT_NE(at, row_of.end()) << rule.id << " is served by no row";
    EXPECT_EQ(find_mechanism(rule.id), at->second) << rule.id;
  }
  for (const std::string_view id : {"", "Game_Mode", "game_mode ", "game_mod", "game_modes", "zzz"}) {
    EXPECT_EQ(find_mechanism(id), nullptr) << id;
  }
}

}  // namespace
}  // namespace kite
