#include "platform/folder_cleaning.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/unique_owner.h"
#include "support/fake_machine.h"
#include "tweaks/maintenance.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::write_bytes;

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(FolderCleaning, SizesCountLinksAsThemselves) {
  TempFolder root;
  write_bytes(root.path() / "outside" / "big", 3 * MiB);
  write_bytes(root.path() / "inside" / "a", 1000);
  write_bytes(root.path() / "inside" / "sub" / "b", 24);
  fs::create_directory_symlink(root.path() / "outside", root.path() / "inside" / "link");
  const auto link_length = fs::read_symlink(root.path() / "inside" / "link").string().size();
  EXPECT_EQ(folder_size(root.path() / "inside"), 1024 + link_length);
  EXPECT_EQ(folder_size(root.path() / "inside" / "a"), 1000u);
  EXPECT_EQ(folder_size(root.path() / "inside" / "link"), link_length);
  EXPECT_EQ(folder_size(root.path() / "missing"), 0u);
}

TEST(FolderCleaning, LinkToAFolderOutsideIsRemovedAndItsTargetSurvives) {
  TempFolder root;
  const fs::path outside = root.path() / "outside";
  const fs::path temp = root.path() / "temp";
  write_bytes(outside / "precious.txt", 5 * MiB);
  write_bytes(temp / "junk.tmp", 2 * MiB);
  fs::create_directory_symlink(outside, temp / "to-outside");
  fs::create_symlink(outside / "precious.txt", temp / "to-file");
  const auto result = clean_folder(temp);
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_EQ(result.freed_bytes, 2 * MiB + outside.string().size() + (outside / "precious.txt").string().size());
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(fs::file_size(outside / "precious.txt"), 5 * MiB);
}

TEST(FolderCleaning, FolderThatIsItselfALinkIsLeftAlone) {
  TempFolder root;
  write_bytes(root.path() / "outside" / "precious.txt", 10);
  fs::create_directory_symlink(root.path() / "outside", root.path() / "temp");
  const auto result = clean_folder(root.path() / "temp");
  EXPECT_EQ(result.freed_bytes, 0u);
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_TRUE(fs::exists(root.path() / "outside" / "precious.txt"));
  EXPECT_EQ(clean_folder(root.path() / "missing").skipped, 0u);
}

// Another program swaps a folder inside the cleaned one for a link to a folder outside while
// the cleaning measures it, and so before its removal. The removal must take the link as a link
// and never enter the target. The cleaning is held at its opening of the folder (a permission
// event) until the swap is done, so the swap falls in that window on every run.
TEST(FolderCleaning, FolderSwappedForALinkAfterMeasuringIsNeverEntered) {
  const unique_fd hold(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
  if (!hold) GTEST_SKIP() << "needs to hold another thread's opening of a folder (fanotify)";
  TempFolder root;
  const fs::path victim = root.path() / "victim";
  const fs::path temp = root.path() / "temp";
  for (int i = 0; i < 20; ++i) write_bytes(victim / ("keep" + std::to_string(i)), 1);
  for (int i = 0; i < 30; ++i) write_bytes(temp / "d" / ("f" + std::to_string(i)), 1);
  ASSERT_EQ(::fanotify_mark(hold.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, (temp / "d").c_str()), 0);
  std::thread swapper([&] {
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t length = ::read(hold.get(), buffer, sizeof buffer);
    if (length < static_cast<ssize_t>(sizeof(fanotify_event_metadata))) return;
    const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
    // Only the first opening is held: the mark goes with the folder it was made on.
    ::fanotify_mark(hold.get(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
    std::error_code ignored;
    fs::rename(temp / "d", root.path() / "moved", ignored);
    fs::create_directory_symlink(victim, temp / "d", ignored);
    const fanotify_response allow{.fd = event->fd, .response = FAN_ALLOW};
    (void)::write(hold.get(), &allow, sizeof allow);
    ::close(event->fd);
  });
  const auto result = clean_folder(temp);
  swapper.join();
  EXPECT_TRUE(fs::exists(root.path() / "moved")) << "the swap was not made while the folder was measured";
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(fs::exists(victim / ("keep" + std::to_string(i)))) << i;
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "d")));
  EXPECT_EQ(result.skipped, 0u);
}

// Runs the calling thread's file access as another user (root's rights are dropped with it).
class FileAccessAs {
 public:
  explicit FileAccessAs(uid_t uid) : before_(static_cast<uid_t>(::setfsuid(uid))) {}
  ~FileAccessAs() { ::setfsuid(before_); }
  FileAccessAs(const FileAccessAs&) = delete;
  FileAccessAs& operator=(const FileAccessAs&) = delete;

 private:
  uid_t before_;
};

constexpr uid_t nobody = 65534;

// Entries that cannot be removed: here three folders whose contents the user may not delete.
TEST(CleanTemp, EntriesThatCannotGoAreSkippedAndNotCounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as another user";
  TempFolder temp;
  ::chmod(temp.path().c_str(), 0777);
  write_bytes(temp.path() / "a.tmp", 4 * MiB);
  write_bytes(temp.path() / "b.tmp", 8 * MiB);
  for (const char* locked : {"locked1", "locked2", "locked3"}) {
    write_bytes(temp.path() / locked / "held.dat", 1 * MiB);
    ::chmod((temp.path() / locked).c_str(), 0555);
  }
  test::FakeMachine m;
  m.temp = temp.path();
  m.profile = temp.path().parent_path();  // the temporary folder lies in it
  ActionResult answer;
  {
    FileAccessAs user(nobody);
    answer = run_action(m, "clean_temp");
  }
  EXPECT_EQ(answer.value(), "Freed 12 MB (3 files in use were skipped)");
  EXPECT_FALSE(fs::exists(temp.path() / "a.tmp"));
  EXPECT_TRUE(fs::exists(temp.path() / "locked2" / "held.dat"));
  for (const char* locked : {"locked1", "locked2", "locked3"}) ::chmod((temp.path() / locked).c_str(), 0755);
}

// A folder the user made a link, anywhere below the known folder: the action empties nothing
// it points to.
TEST(FolderCleaning, ALinkBelowTheKnownFolderEndsTheWalk) {
  struct Case {
    const char* action;
    const char* link;    // below local app data, made a link to the outside folder
    const char* target;  // what the outside folder holds so that the action would reach it
  };
  const Case cases[] = {
      {"clean_fn_logs", "FortniteGame", "Saved/Logs/precious"},
      {"clean_fn_logs", "FortniteGame/Saved", "Logs/precious"},
      {"clean_fn_logs", "FortniteGame/Saved/Logs", "precious"},
      {"clear_shader_cache", "NVIDIA", "DXCache/precious"},
      {"clear_shader_cache", "NVIDIA/GLCache", "precious"},
      {"clear_dxcache", "Microsoft", "DirectX Shader Cache/precious"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " with " + c.link + " a link");
    TempFolder local, outside;
    write_bytes(outside.path() / c.target, 1000);
    const fs::path link = local.path() / c.link;
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(outside.path(), link);
    test::FakeMachine m;
    m.local = local.path();
    m.env = {{"WINDIR", (local.path() / "no-windows").string()}};
    ASSERT_TRUE(run_action(m, c.action));
    EXPECT_TRUE(fs::exists(outside.path() / c.target));
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

TEST(FolderCleaning, TheKnownFolderItselfMayBeALink) {
  TempFolder root;
  write_bytes(root.path() / "real" / "FortniteGame" / "Saved" / "Logs" / "old.log", 1000);
  fs::create_directory_symlink(root.path() / "real", root.path() / "local");
  constexpr std::string_view below[] = {"FortniteGame", "Saved", "Logs"};
  EXPECT_EQ(clean_folder_below(root.path() / "local", below).freed_bytes, 1000u);
  EXPECT_FALSE(fs::exists(root.path() / "real" / "FortniteGame" / "Saved" / "Logs" / "old.log"));
  EXPECT_TRUE(fs::is_directory(root.path() / "real" / "FortniteGame" / "Saved" / "Logs"));
}

}  // namespace
}  // namespace kite
