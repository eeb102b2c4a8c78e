// The sandbox machine: seeding, rights and changes from several processes at once.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "lib/commands.h"
#include "platform/registry.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

TEST(Sandbox, ASeededMachineLooksLikeAWindows11GamingPc) {
  test::TempFolder temp;
  ASSERT_TRUE(sandbox::ensure_seeded(temp.path()));
  SandboxMachine machine(temp.path(), true);
  const auto nt = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  EXPECT_EQ(as_text(*read_value(machine, Hive::local_machine, nt, "ProductName")), "Windows 10 Pro");
  EXPECT_EQ(as_text(*read_value(machine, Hive::local_machine, nt, "CurrentBuildNumber")), "22631");
  EXPECT_TRUE(machine.open_key(Hive::local_machine, "SYSTEM\\CurrentControlSet\\Services\\SysMain", key_read));
  EXPECT_FALSE(machine.open_key(Hive::local_machine, "SYSTEM\\CurrentControlSet\\Services\\Fax", key_read));
  EXPECT_TRUE(read_value(machine, Hive::current_user, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "OneDrive"));
  EXPECT_EQ(machine.local_app_data(), temp.path() / "Users/player/AppData/Local");
  EXPECT_EQ(machine.roaming_app_data(), temp.path() / "Users/player/AppData/Roaming");
  EXPECT_EQ(machine.temp_folder(), temp.path() / "Users/player/AppData/Local/Temp");
  EXPECT_EQ(machine.environment("WINDIR"), (temp.path() / "Windows").string());
  EXPECT_TRUE(std::filesystem::is_directory(*machine.temp_folder()));
  // The file is what regedit writes: UTF-16LE with a byte-order mark.
  std::ifstream file(temp.path() / "registry.reg", std::ios::binary);
  char mark[2] = {};
  file.read(mark, 2);
  EXPECT_EQ(std::string_view(mark, 2), "\xFF\xFE");
}

TEST(Sandbox, RightsFollowTheAdministratorSetting) {
  test::TempFolder temp;
  ASSERT_TRUE(sandbox::ensure_seeded(temp.path()));
  SandboxMachine user(temp.path(), false);
  SandboxMachine admin(temp.path(), true);
  EXPECT_FALSE(is_elevated(user));
  EXPECT_TRUE(is_elevated(admin));
  EXPECT_EQ(user.create_key(Hive::local_machine, "SOFTWARE\\Kite").error(), win_error::access_denied);
  auto key = user.create_key(Hive::current_user, "Software\\Kite");
  ASSERT_TRUE(key);
  ASSERT_TRUE(user.set_value(*key, "v", dword_value(7)));
  EXPECT_EQ(read_value(admin, Hive::current_user, "Software\\kite", "V"), dword_value(7));
}

TEST(Sandbox, ChangesFromManyProcessesAreAllKept) {
  test::TempFolder temp;
  ASSERT_TRUE(sandbox::ensure_seeded(temp.path()));
  constexpr int processes = 6, values = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SandboxMachine machine(temp.path(), true);
      for (int v = 0; v < values; ++v) {
        auto key = machine.create_key(Hive::current_user, "Software\\Race\\P" + std::to_string(p));
        if (!key || !machine.set_value(*key, "v" + std::to_string(v), dword_value(static_cast<std::uint32_t>(v)))) {
          _exit(1);
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const auto pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SandboxMachine machine(temp.path(), true);
  for (int p = 0; p < processes; ++p) {
    for (int v = 0; v < values; ++v) {
      EXPECT_EQ(read_value(machine, Hive::current_user, "Software\\Race\\P" + std::to_string(p),
                           "v" + std::to_string(v)),
                dword_value(static_cast<std::uint32_t>(v)));
    }
  }
}

TEST(Sandbox, AStandInToolThatDoesNotExistAnswersAsCmdDoes) {
  test::TempFolder temp;
  ASSERT_TRUE(sandbox::ensure_seeded(temp.path()));
  SandboxMachine machine(temp.path(), true);
  const auto r = machine.run_tool("no-such-tool-anywhere", {});
  EXPECT_EQ(r, std::unexpected(std::string("Couldn't run no-such-tool-anywhere: program not found")));
}

}  // namespace
}  // namespace kite
