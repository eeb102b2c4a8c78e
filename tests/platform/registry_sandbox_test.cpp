// A registry.reg the sandbox cannot read is reported with the reader's line and reason.

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "tweaks/apply.h"

namespace kite {
namespace {

TEST(RegistrySandbox, AnUnreadableRegistryFileSaysWhereAndWhy) {
  test::TempFolder dir;
  const auto folder = dir.path() / "sandbox";
  ASSERT_TRUE(sandbox::ensure_seeded(folder));
  ASSERT_TRUE(write_file_atomic(folder / "registry.reg",
                                "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\r\n"));
  SandboxMachine machine(folder, true);
  const auto answer = apply_tweak(machine, "game_mode");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("line 3: no ']'"), std::string::npos) << answer.error();
  EXPECT_NE(answer.error().find("(os error 1015)"), std::string::npos) << answer.error();
}

// A key goes only while it holds nothing, and under HKEY_LOCAL_MACHINE only with rights; the
// file is written only when one went.
TEST(RegistrySandbox, AnEmptyKeyIsDeletedAndAnyOtherStays) {
  test::TempFolder dir;
  const auto folder = dir.path() / "sandbox";
  ASSERT_TRUE(sandbox::ensure_seeded(folder));
  SandboxMachine admin(folder, true);
  SandboxMachine user(folder, false);
  ASSERT_TRUE(admin.create_key(Hive::current_user, "Software\\Kite\\empty"));
  ASSERT_TRUE(admin.create_key(Hive::local_machine, "SOFTWARE\\Kite\\empty"));
  auto valued = admin.create_key(Hive::current_user, "Software\\Kite\\valued");
  ASSERT_TRUE(valued && admin.set_value(*valued, "", sz_value("x")));
  const auto before = read_file(folder / "registry.reg");
  EXPECT_EQ(admin.delete_empty_key(Hive::current_user, "Software\\Kite"), false);
  EXPECT_EQ(admin.delete_empty_key(Hive::current_user, "software\\kite\\VALUED"), false);
  EXPECT_EQ(user.delete_empty_key(Hive::local_machine, "SOFTWARE\\Kite\\empty"), std::unexpected(win_error::access_denied));
  EXPECT_EQ(admin.delete_empty_key(Hive::current_user, "Software\\Kite\\missing"), std::unexpected(win_error::file_not_found));
  EXPECT_EQ(read_file(folder / "registry.reg"), before);
  EXPECT_EQ(user.delete_empty_key(Hive::current_user, "Software\\Kite\\Empty"), true);
  EXPECT_EQ(admin.delete_empty_key(Hive::local_machine, "SOFTWARE\\Kite\\empty"), true);
  EXPECT_FALSE(admin.open_key(Hive::current_user, "Software\\Kite\\empty", key_read));
  EXPECT_TRUE(admin.open_key(Hive::local_machine, "SOFTWARE\\Kite", key_read));
}

}  // namespace
}  // namespace kite
