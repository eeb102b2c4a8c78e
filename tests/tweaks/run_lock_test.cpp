// One change run at a time across processes: while another process's run holds the lock, a
// command-line batch waits and says so, and a batch of the page is refused with the reason.
// The other process is stood in for by holding the lock file directly, which excludes this
// process's own opens as it excludes another's.

#include "tweaks/run_lock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/command_line.h"
#include "lib/commands.h"
#include "lib/host_page.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "tweaks/apply.h"
#include "tweaks/tweak_rig.h"

namespace kite {
namespace {

namespace fs = std::filesystem;

// Output that the test can watch while another thread writes it: each flush publishes it.
class WatchedOutput : public std::stringbuf {
 public:
  // Until the text holds `part` or the writer is done; answers what was published.
  std::string wait_for(std::string_view part) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ || published_.find(part) != std::string::npos; });
    return published_;
  }
  void finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

 protected:
  int sync() override {
    std::lock_guard lock(mutex_);
    published_ = str();
    changed_.notify_all();
    return 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string published_;
  bool done_ = false;
};

std::optional<FileLock> hold_as_another_process(Machine& m) {
  auto lock = lock_file(*run_lock_file(m));
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

TEST(RunLock, ACommandLineBatchWaitsForAnotherRunAndSaysSo) {
  struct Case {
    const char* what;
    bool revert_all;  // else a profile that switches game_mode off
    bool json;        // the wait is then said on err, beside the document
    std::string after_the_wait;  // on out, for the lines
  };
  const Case cases[] = {
      {"--revert-all", true, false, "game_mode: Reverted\n"},
      {"--apply-profile", false, false,
       "game_mode: Reverted\n\"None\" names no tweaks: every tweak that was on is switched off.\n"},
      {"--revert-all --json", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Rig rig;
    ASSERT_EQ(apply_tweak(rig.m, "game_mode"), "Applied");
    const auto profile = rig.dir.path() / "empty.json";
    ASSERT_TRUE(write_file_atomic(profile, R"({"format":"kite-profile","version":1,"name":"None","tweaks":[]})"));
    auto other = hold_as_another_process(rig.m);
    ASSERT_TRUE(other);

    WatchedOutput watched;
    std::ostringstream other_stream;
    int status = -1;
    std::thread run([&] {
      std::ostream said(&watched);
      std::ostream& out = c.json ? other_stream : said;
      std::ostream& err = c.json ? said : other_stream;
      CommandLine line = c.revert_all ? CommandLine{.verb = Verb::revert_all}
                                      : CommandLine{.verb = Verb::apply_profile, .file = profile};
      line.json = c.json;
      status = run_command_line(line, rig.m, out, err);
      said << std::flush;
      watched.finish();
    });
    const std::string seen = watched.wait_for(waiting_for_run_text);
    EXPECT_EQ(seen, std::string(waiting_for_run_text) + "\n");
    EXPECT_TRUE(fs::exists(rig.backup_file("game_mode"))) << "nothing changed while the other run held the lock";
    other.reset();
    run.join();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(rig.backup_file("game_mode")));
    if (!c.json) {
      EXPECT_EQ(watched.str(), std::string(waiting_for_run_text) + "\n" + c.after_the_wait);
      continue;
    }
    EXPECT_EQ(watched.str(), std::string(waiting_for_run_text) + "\n");
    // Out holds the document alone.
    const auto document = nlohmann::json::parse(other_stream.str(), nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << other_stream.str();
    EXPECT_EQ(document["status"], 0);
    EXPECT_EQ(document["tweaks"][0]["id"], "game_mode");
  }
}

TEST(RunLock, APageBatchHoldsTheLockFromItsStartToItsEnd) {
  test::Rig rig;
  Bridge bridge(rig.m);
  const auto lock_file_now = [&] { return try_lock_file(*run_lock_file(rig.m)); };

  auto other = hold_as_another_process(rig.m);
  ASSERT_TRUE(other);
  EXPECT_EQ(bridge.invoke_and_wait("begin_batch", Json::object()), std::unexpected(std::string(another_run_text)));
  other.reset();

  ASSERT_TRUE(bridge.invoke_and_wait("begin_batch", Json::object()));
  // The page's own switches go on inside its batch; another process finds the lock taken.
  EXPECT_EQ(apply_tweak(rig.m, "game_mode"), "Applied");
  auto during = lock_file_now();
  ASSERT_TRUE(during);
  EXPECT_FALSE(*during) << "another process may not start a run during the page's batch";
  ASSERT_TRUE(bridge.invoke_and_wait("end_batch", Json::object()));
  auto after = lock_file_now();
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after) << "the lock is free once the batch ended";
  after->reset();
  // An end without a start ends nothing.
  EXPECT_TRUE(bridge.invoke_and_wait("end_batch", Json::object()));
}

TEST(RunLock, APageStartingToLoadLetsGoWhatItsBatchesHeldButNotARunningSwitch) {
  test::Rig rig;
  Bridge bridge(rig.m);
  const auto lock_file_free = [&] {
    auto lock = try_lock_file(*run_lock_file(rig.m));
    return lock && *lock;
  };
  // Two batches begun (a page that began one, then another after a reload of its own) and a
  // switch of the last one still running.
  ASSERT_TRUE(bridge.invoke_and_wait("begin_batch", Json::object()));
  ASSERT_TRUE(bridge.invoke_and_wait("begin_batch", Json::object()));
  std::optional<RunLock> running = wait_for_run_lock(rig.m, {});
  page_starts_loading();
  EXPECT_FALSE(lock_file_free()) << "the running switch keeps its own hold";
  running.reset();
  EXPECT_TRUE(lock_file_free()) << "nothing of the page before is held once the switch is done";
  // The page after it begins and ends its own batch as before.
  ASSERT_TRUE(bridge.invoke_and_wait("begin_batch", Json::object()));
  EXPECT_FALSE(lock_file_free());
  ASSERT_TRUE(bridge.invoke_and_wait("end_batch", Json::object()));
  EXPECT_TRUE(lock_file_free());
}

}  // namespace
}  // namespace kite
