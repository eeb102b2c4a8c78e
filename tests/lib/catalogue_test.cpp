#include "lib/catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace kite {
namespace {

// The tables are generated from the page's catalogue when the program is built. Every toggle is
// found by its own id (a doubled id would find the first of the two), with a title and the flags
// of its row; actions and unknown ids are no toggles.
TEST(Catalogue, FindsEveryToggleByItsIdWithItsFlagsAndNoAction) {
  ASSERT_FALSE(catalogue_toggles().empty());
  for (const CatalogueToggle& toggle : catalogue_toggles()) {
    EXPECT_EQ(find_catalogue_toggle(toggle.id), &toggle) << toggle.id;
    EXPECT_FALSE(toggle.title.empty()) << toggle.id;
  }
  struct Flags {
    const char* id;
    bool admin, restart, game_file, danger;
  };
  for (const Flags& want : {Flags{"game_mode", false, false, false, false},
                            Flags{"visual_effects", false, true, false, false},
                            Flags{"fn_show_fps", false, false, true, false},
                            Flags{"fortnite_high_priority", true, false, false, false},
                            Flags{"memory_integrity_off", true, true, false, true}}) {
    const CatalogueToggle* toggle = find_catalogue_toggle(want.id);
    ASSERT_NE(toggle, nullptr) << want.id;
    EXPECT_EQ(toggle->admin, want.admin) << want.id;
    EXPECT_EQ(toggle->restart, want.restart) << want.id;
    EXPECT_EQ(toggle->game_file, want.game_file) << want.id;
    EXPECT_EQ(toggle->danger, want.danger) << want.id;
  }
  EXPECT_EQ(find_catalogue_toggle("nvidia_texture_quality_perf")->title, "Texture quality \u2014 Performance");
  for (const char* id : {"warp_drive", "", "Game_mode", "game_mode "}) EXPECT_EQ(find_catalogue_toggle(id), nullptr) << id;

  const auto actions = catalogue_action_ids();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(std::set<std::string_view>(actions.begin(), actions.end()).size(), actions.size());
  for (const std::string_view id : actions) EXPECT_EQ(find_catalogue_toggle(id), nullptr) << id << " is an action";
  EXPECT_EQ(actions.front(), "clean_temp");
}

}  // namespace
}  // namespace kite
