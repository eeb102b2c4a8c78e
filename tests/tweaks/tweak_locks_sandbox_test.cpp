// The per-tweak lock holds across processes: kite-invoke waits for a lock held by this one, a
// change gives up on a lock another process keeps, and nothing planted in the user's folders
// sends a lock file elsewhere or lets a lock be skipped.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/sandbox_machine.h"
#include "support/fake_machine.h"
#include "tweaks/apply.h"
#include "tweaks/revert.h"
#include "tweaks/run_lock.h"
#include "tweaks/tweak_locks.h"

extern char** environ;

namespace kite {
namespace {

namespace fs = std::filesystem;

// Another process (kite-test-child hold:FILE) that holds a lock file until it is let go.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string exe = (test::test_bin_folder() / "kite-test-child").string();
    const std::string verb = "hold:" + file.string();
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(verb.c_str()), nullptr};
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    release_ = in[1];
    // Waits for the child's word that the lock is held.
    std::string said;
    char ch = 0;
    while (said.size() < 5 && ::read(out[0], &ch, 1) == 1) said += ch;
    ::close(out[0]);
    held_ = said == "held\n";
  }
  ~LockHolder() { let_go(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void let_go() {
    if (release_ >= 0) ::close(std::exchange(release_, -1));
    if (pid_ > 0) ::waitpid(std::exchange(pid_, -1), nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

class TweakLockSandbox : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox::ensure_seeded(folder_)); }
  fs::path local() const { return folder_ / "Users/player/AppData/Local/KiteZozovovaz"; }
  fs::path program_data() const { return folder_ / "ProgramData/KiteZozovovaz"; }

  test::TempFolder dir_;
  fs::path folder_ = dir_.path() / "sandbox";
};

TEST_F(TweakLockSandbox, AnotherProcessWaitsForTheLockOfTheSameTweak) {
  const auto backups = local() / "backups";
  const auto locks = local() / "locks";
  fs::create_directories(locks);

  std::optional<FileLock> held;
  auto lock = lock_file(locks / "game_mode.lock");
  ASSERT_TRUE(lock) << lock.error();
  held.emplace(std::move(*lock));

  std::expected<std::string, std::string> answer;
  std::thread other([&] {
    answer = spawn_tool((test::test_bin_folder() / "kite-invoke").string(), "kite-invoke", "kite-invoke",
                        {"apply_tweak", R"({"id":"game_mode"})"},
                        {"KITE_SANDBOX=" + folder_.string(), "KITE_SANDBOX_ADMIN=1"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(backups / "game_mode.json")) << "ran while the lock was held";
  held.reset();
  other.join();
  EXPECT_EQ(answer, "\"Applied\"\n");
  EXPECT_TRUE(fs::exists(backups / "game_mode.json"));
}

TEST_F(TweakLockSandbox, AChangeGivesUpOnALockAnotherProcessKeepsAndChangesNothing) {
  SandboxMachine machine(folder_, true);
  struct Case {
    const char* id;
    fs::path locks;  // where its lock lives
  };
  const Case cases[] = {
      {"game_mode", local() / "locks"},
      // Its backup is the administrators', and so is its lock: one the user holds open would
      // otherwise keep every elevated change of it waiting.
      {"gpu_priority_games", program_data() / "locks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fs::create_directories(c.locks);
    const auto file = c.locks / (std::string(tweak_lock_key(c.id)) + ".lock");
    LockHolder holder(file);
    ASSERT_TRUE(holder.held());
    const auto taken = TweakLock::take(machine, c.id, std::chrono::milliseconds(100));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), lock_busy_text);
    holder.let_go();
    EXPECT_TRUE(TweakLock::take(machine, c.id, std::chrono::milliseconds(0)));
  }
  // Beside the protected backups a lock file is its owner's alone, one made before included.
  const auto protected_lock = program_data() / "locks" / (std::string(tweak_lock_key("gpu_priority_games")) + ".lock");
  fs::permissions(protected_lock, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(TweakLock::take(machine, "gpu_priority_games", std::chrono::milliseconds(0)));
  EXPECT_EQ(fs::status(protected_lock).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The user's own lock folder does not hold a machine-wide tweak back.
  fs::create_directories(local() / "locks");
  LockHolder user_side(local() / "locks" / (std::string(tweak_lock_key("gpu_priority_games")) + ".lock"));
  ASSERT_TRUE(user_side.held());
  EXPECT_TRUE(TweakLock::take(machine, "gpu_priority_games", std::chrono::milliseconds(0)));
}

TEST_F(TweakLockSandbox, PlantedLockFoldersAndFilesAreRefusedAndNothingChanges) {
  const fs::path victim = dir_.path() / "victim";
  struct Case {
    const char* what;
    const char* id;
    void (*plant)(const fs::path& kite, const fs::path& victim, const std::string& lock);
    const char* says;  // part of the error; nullptr: the change goes ahead, away from the victim
  };
  const Case cases[] = {
      {"the user's lock folder a link, for a machine-wide tweak", "gpu_priority_games",
       [](const fs::path& kite, const fs::path& v, const std::string&) {
         fs::create_directories(kite);
         fs::create_directory_symlink(v, kite / "locks");
       },
       nullptr},
      {"the user's lock folder a link", "game_mode",
       [](const fs::path& kite, const fs::path& v, const std::string&) {
         fs::create_directories(kite);
         fs::create_directory_symlink(v, kite / "locks");
       },
       "is a link"},
      {"the lock file a link to a file of the victim", "game_mode",
       [](const fs::path& kite, const fs::path& v, const std::string& lock) {
         fs::create_directories(kite / "locks");
         fs::create_symlink(v / "precious", kite / "locks" / lock);
       },
       "is a link"},
      {"the lock file a pipe", "game_mode",
       [](const fs::path& kite, const fs::path&, const std::string& lock) {
         fs::create_directories(kite / "locks");
         ASSERT_EQ(::mkfifo((kite / "locks" / lock).c_str(), 0600), 0);
       },
       "is not a file"},
      {"the lock file a folder", "game_mode",
       [](const fs::path& kite, const fs::path&, const std::string& lock) {
         fs::create_directories(kite / "locks" / lock);
       },
       "Couldn't open the lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder round;
    const fs::path sandbox = round.path() / "sandbox";
    ASSERT_TRUE(sandbox::ensure_seeded(sandbox));
    fs::remove_all(victim);
    fs::create_directories(victim);
    ASSERT_TRUE(write_file_atomic(victim / "precious", "keep"));
    const fs::path kite = sandbox / "Users/player/AppData/Local/KiteZozovovaz";
    c.plant(kite, victim, std::string(tweak_lock_key(c.id)) + ".lock");
    SandboxMachine machine(sandbox, true);
    const auto answer = apply_tweak(machine, c.id);
    if (c.says == nullptr) {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().find(c.says), std::string::npos) << answer.error();
      EXPECT_FALSE(fs::exists(kite / "backups" / (std::string(c.id) + ".json"))) << "changed without its lock";
    }
    EXPECT_EQ(read_file(victim / "precious"), std::string("keep"));
    std::vector<std::string> in_victim;
    for (const auto& entry : fs::directory_iterator(victim)) in_victim.push_back(entry.path().filename().string());
    EXPECT_EQ(in_victim, std::vector<std::string>{"precious"});
  }
}

// The run lock keeps to the same rules: an elevated run's is the administrators' (no program of
// the user can keep it waiting), and none is ever reached through a link the user made.
TEST_F(TweakLockSandbox, TheRunLockIsTheAdministratorsWhenElevatedAndNeverBehindALink) {
  SandboxMachine admin(folder_, true);
  SandboxMachine user(folder_, false);
  EXPECT_EQ(run_lock_file(admin), program_data() / "locks" / "change-run.lock");
  EXPECT_EQ(run_lock_file(user), local() / "locks" / "change-run.lock");
  fs::remove_all(local() / "locks");
  const fs::path victim = dir_.path() / "victim";
  fs::create_directories(victim);
  fs::create_directory_symlink(victim, local() / "locks");
  EXPECT_EQ(run_lock_file(user), std::nullopt);
  { const RunLock run = wait_for_run_lock(user); }
  EXPECT_TRUE(fs::is_empty(victim)) << "a lock file was made where the link points";
}

}  // namespace
}  // namespace kite
