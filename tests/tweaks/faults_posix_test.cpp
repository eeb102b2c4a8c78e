// A full disk and a folder that turns read-only under the backups: every call ends in the
// user's error text, nothing is changed on the machine when the record could not be kept, and
// every backup is the old one or the new one, whole. Needs root for the small file systems.

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/fake_machine.h"
#include "support/small_disk.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/revert.h"
#include "tweaks/power_rig.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
constexpr Hive HKLM = Hive::local_machine;
const std::string fax = "SYSTEM\\CurrentControlSet\\Services\\Fax";
const std::string retail = "SYSTEM\\CurrentControlSet\\Services\\RetailDemo";

TEST(FaultsPosix, AFullDiskStopsTheApplyBeforeAnythingChanges) {
  test::Rig rig;
  test::SmallDisk disk(rig.dir.path() / "ProgramData" / "KiteZozovovaz");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  rig.m.put(HKLM, retail, "Start", dword_value(3));
  ASSERT_EQ(apply_tweak(rig.m, "disable_fax_retail"), "Applied");
  const auto first = read_file(rig.backup_file("disable_fax_retail"));
  ASSERT_TRUE(first);

  disk.fill();
  rig.m.put(HKLM, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", dword_value(1));
  const auto refused = apply_tweak(rig.m, "hags");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Couldn't save backup: ")) << refused.error();
  EXPECT_EQ(*rig.m.get(HKLM, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode"), dword_value(1));

  // A row that became applicable must be recorded before it is written: the record cannot be
  // kept, so the row is not written and the old backup stays whole.
  rig.m.put(HKLM, fax, "Start", dword_value(2));
  EXPECT_FALSE(apply_tweak(rig.m, "disable_fax_retail"));
  EXPECT_EQ(*rig.m.get(HKLM, fax, "Start"), dword_value(2));
  EXPECT_EQ(read_file(rig.backup_file("disable_fax_retail")), first);
  EXPECT_FALSE(test::leftovers_in(rig.backup_file("hags").parent_path()));

  // Switching off needs no space.
  EXPECT_EQ(revert_tweak(rig.m, "disable_fax_retail"), "Reverted");
  EXPECT_EQ(*rig.m.get(HKLM, retail, "Start"), dword_value(3));
}

TEST(FaultsPosix, AFolderThatTurnsReadOnlyRefusesTheApplyAndKeepsTheBackup) {
  test::Rig rig;
  test::SmallDisk disk(rig.dir.path() / "ProgramData" / "KiteZozovovaz");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  rig.m.put(HKLM, retail, "Start", dword_value(3));
  ASSERT_EQ(apply_tweak(rig.m, "disable_fax_retail"), "Applied");
  const auto first = read_file(rig.backup_file("disable_fax_retail"));
  ASSERT_TRUE(disk.make_read_only());

  rig.m.put(HKLM, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", dword_value(1));
  const auto refused = apply_tweak(rig.m, "hags");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(*rig.m.get(HKLM, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode"), dword_value(1));
  // The revert puts the values back; the file cannot go, so the tweak is still on, which is
  // said: never "Reverted".
  const auto reverted = revert_tweak(rig.m, "disable_fax_retail");
  ASSERT_FALSE(reverted);
  EXPECT_TRUE(reverted.error().starts_with("Couldn't remove the backup: ")) << reverted.error();
  EXPECT_EQ(*rig.m.get(HKLM, retail, "Start"), dword_value(3));
  EXPECT_EQ(read_file(rig.backup_file("disable_fax_retail")), first);
}

// A plan switch can only be recorded after it is made; when the record cannot be kept, the
// plan that was active comes back and a copy made for it goes, so nothing is left unrecorded.
TEST(FaultsPosix, APlanSwitchThatCannotBeRecordedIsUndone) {
  const std::string made = test::FakePowercfg::created_guid(1);
  struct Case {
    const char* id;
    bool has_high_performance;
    bool applied_before;  // the tweak is on already, with its copy recorded
  };
  const Case cases[] = {
      {"high_perf_plan", true, false},
      {"high_perf_plan", false, false},  // the copy made of it goes again
      {"ultimate_plan", true, false},
      {"ultimate_plan", true, true},  // the copy the backup names stays with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.has_high_performance ? "" : " without High performance") +
                 (c.applied_before ? " again" : ""));
    test::FakePowercfg pc;
    pc.plans[test::balanced_guid] = {};
    (c.has_high_performance ? pc.plans : pc.templates)[test::high_performance_guid] = {};
    pc.templates[test::ultimate_guid] = {};
    pc.active = test::balanced_guid;
    test::PowerRig rig(pc);
    test::SmallDisk disk(rig.dir.path() / "ProgramData" / "KiteZozovovaz");
    if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
    if (c.applied_before) {
      ASSERT_EQ(apply_tweak(rig.m, c.id), "Power plan switched");
    }
    const auto plans = rig.pc.plans;
    const auto active = rig.pc.active;
    const auto backup = read_file(rig.backup_file(c.id));

    disk.fill();
    const auto answer = apply_tweak(rig.m, c.id);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Couldn't save backup: ")) << answer.error();
    EXPECT_EQ(rig.pc.active, active);
    EXPECT_EQ(rig.pc.plans, plans) << "no copy left over";
    EXPECT_EQ(read_file(rig.backup_file(c.id)), backup);
    if (!c.applied_before) {
      EXPECT_FALSE(fs::exists(rig.backup_file(c.id)));
    }
  }
}

}  // namespace
}  // namespace kite
