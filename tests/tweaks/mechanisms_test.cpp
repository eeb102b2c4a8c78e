#include "tweaks/mechanisms.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lib/catalogue.h"
#include "platform/files.h"
#include "tweaks/revert.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

// Every toggle of the catalogue is served by exactly one row of the table, and the look-up finds
// that row; nothing else is served.
TEST(Mechanisms, EveryToggleIsFoundAtTheOneRowThatServesIt) {
  std::map<std::string_view, const Mechanism*> row_of;
  for (const Mechanism* mechanism : mechanisms()) {
    for (const std::string_view id : mechanism->ids()) {
      EXPECT_TRUE(row_of.emplace(id, mechanism).second) << id << " is served by two rows";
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

// The engine puts back only what the tweak's own row trusts: a record no mechanism writes makes the
// whole backup nothing to revert, for every tweak of every row. Nothing runs, nothing is written,
// and the file stays for the user to look at.
TEST(Mechanisms, ABackupTheRowDoesNotTrustIsNotPutBackForAnyTweak) {
  const std::vector<Saved> planted{saved::Reg{true, "SOFTWARE\\Planted", "Run", RegValue{reg_type::sz, {'x', 0, 0, 0}}}};
  for (const Mechanism* mechanism : mechanisms()) {
    for (const std::string_view id : mechanism->ids()) {
      SCOPED_TRACE(std::string(mechanism->name) + ": " + std::string(id));
      test::Rig rig;
      ASSERT_TRUE(save_backup(rig.m, id, planted));
      const auto text = read_file(rig.backup_file(id));
      ASSERT_TRUE(text);
      const auto values = test::all_values(rig.m.snapshot());
      EXPECT_EQ(revert_tweak(rig.m, id), "Already at your original settings");
      EXPECT_EQ(rig.m.tool_calls(), std::vector<test::ToolCall>{});
      EXPECT_EQ(test::all_values(rig.m.snapshot()), values);
      EXPECT_EQ(read_file(rig.backup_file(id)), text);
    }
  }
}

}  // namespace
}  // namespace kite
