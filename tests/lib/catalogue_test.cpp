#include "lib/catalogue.h"

#include <gtest/gtest.h>

#include "lib/entry_rules.h"

namespace kite {
namespace {

// The table is generated from the page's catalogue when the program is built: the same toggles,
// in the same order, with the flags the entry rules check.
TEST(Catalogue, HoldsEveryToggleOfTheEntryRulesWithTheirFlags) {
  const auto toggles = catalogue_toggles();
  const auto rules = toggle_rules();
  ASSERT_EQ(toggles.size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(toggles[i].id, rules[i].id) << i;
    EXPECT_FALSE(toggles[i].title.empty()) << rules[i].id;
    EXPECT_EQ(toggles[i].admin, rules[i].rights == Rights::admin) << rules[i].id;
    EXPECT_EQ(toggles[i].game_file, rules[i].game_file == GameFile::yes) << rules[i].id;
  }
  ASSERT_NE(find_catalogue_toggle("visual_effects"), nullptr);
  EXPECT_TRUE(find_catalogue_toggle("visual_effects")->restart);
  EXPECT_FALSE(find_catalogue_toggle("game_mode")->restart);
  EXPECT_EQ(find_catalogue_toggle("warp_drive"), nullptr);
  EXPECT_EQ(find_catalogue_toggle("clean_temp"), nullptr);  // an action, not a toggle
}

}  // namespace
}  // namespace kite
