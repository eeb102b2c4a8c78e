// Folders below a known folder that an elevated program keeps state in: links refused at every
// level, the protected folder's rights, and a folder held for reading only.
#include "platform/held_folder.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>

#include "platform/files.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr std::string_view below[] = {"KiteZozovovaz", "backups"};

TEST(HeldFolder, ALinkAtAnyLevelIsRefusedAndNothingIsMadeWhereItPoints) {
  for (const char* link : {"KiteZozovovaz", "KiteZozovovaz/backups"}) {
    SCOPED_TRACE(link);
    TempFolder known, elsewhere;
    fs::create_directories((known.path() / link).parent_path());
    fs::create_directory_symlink(elsewhere.path(), known.path() / link);
    for (const bool protect : {false, true}) {
      const auto folder = open_folder_below(known.path(), below, FolderRules{true, protect, true});
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error().kind, FolderError::Kind::unusable);
      EXPECT_EQ(folder.error().text, (known.path() / link).string() + " is a link, so it is not used");
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
}

TEST(HeldFolder, FilesAreReadWrittenAndRemovedInTheFolderThatWasOpened) {
  TempFolder known, elsewhere;
  auto folder = open_folder_below(known.path(), below, FolderRules{true, false, true});
  ASSERT_TRUE(folder) << folder.error().text;
  const fs::path opened = known.path() / "KiteZozovovaz" / "backups";
  EXPECT_EQ(folder->path(), opened);
  // Swapped for a link after it was opened: the held folder is still the one written to.
  fs::rename(opened, known.path() / "KiteZozovovaz" / "moved");
  fs::create_directory_symlink(elsewhere.path(), opened);
  ASSERT_TRUE(write_file_in(*folder, "a.json", "[]"));
  ASSERT_TRUE(rename_in(*folder, "a.json", "b.json"));
  EXPECT_TRUE(entry_exists_in(*folder, "b.json"));
  EXPECT_EQ(read_file_in(*folder, "b.json"), std::string("[]"));
  EXPECT_EQ(list_names_in(*folder), std::vector<std::string>{"b.json"});
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(read_file(known.path() / "KiteZozovovaz" / "moved" / "b.json"), std::string("[]"));
  ASSERT_TRUE(remove_file_in(*folder, "b.json"));
  EXPECT_TRUE(remove_file_in(*folder, "b.json"));  // already gone: no error
  EXPECT_TRUE(fs::is_empty(known.path() / "KiteZozovovaz" / "moved"));
}

TEST(HeldFolder, AFileThatIsALinkIsNotReadThroughAndIsRemovedAsTheLink) {
  TempFolder known, elsewhere;
  ASSERT_TRUE(write_file_atomic(elsewhere.path() / "secret", "outside"));
  auto folder = open_folder_below(known.path(), below, FolderRules{true, false, true});
  ASSERT_TRUE(folder);
  fs::create_symlink(elsewhere.path() / "secret", folder->path() / "x.json");
  EXPECT_FALSE(read_file_in(*folder, "x.json"));
  EXPECT_TRUE(entry_exists_in(*folder, "x.json"));
  ASSERT_TRUE(remove_file_in(*folder, "x.json"));
  EXPECT_EQ(read_file(elsewhere.path() / "secret"), std::string("outside"));
}

TEST(HeldFolder, TheProtectedFolderIsMadeForTheOwnerOnlyAndRefusedWhenOthersMayWrite) {
  TempFolder known;
  const mode_t before = ::umask(077);  // a umask that would leave the folders unreadable by others
  const auto made = open_folder_below(known.path(), below, FolderRules{true, true, true});
  ::umask(before);
  ASSERT_TRUE(made) << made.error().text;
  for (const auto& folder : {known.path() / "KiteZozovovaz", known.path() / "KiteZozovovaz" / "backups"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
  ::chmod((known.path() / "KiteZozovovaz").c_str(), 0777);
  const auto opened = open_folder_below(known.path(), below, FolderRules{true, true, true});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, FolderError::Kind::unusable);
  // The user's own folder has no such rule.
  EXPECT_TRUE(open_folder_below(known.path(), below, FolderRules{true, false, true}));
}

TEST(HeldFolder, AFolderHeldForReadingChangesNothing) {
  TempFolder known;
  EXPECT_EQ(open_folder_below(known.path(), below, FolderRules{false, true, false}).error().kind,
            FolderError::Kind::missing);
  EXPECT_FALSE(fs::exists(known.path() / "KiteZozovovaz"));
  fs::create_directories(known.path() / "KiteZozovovaz" / "backups");
  ASSERT_TRUE(write_file_atomic(known.path() / "KiteZozovovaz" / "backups" / "a.json", "[]"));
  const auto folder = open_folder_below(known.path(), below, FolderRules{false, true, false});
  ASSERT_TRUE(folder);
  EXPECT_EQ(read_file_in(*folder, "a.json"), std::string("[]"));
  const std::unexpected<std::string> denied{std::string(read_only_folder_text)};
  EXPECT_EQ(write_file_in(*folder, "b.json", "[]"), denied);
  EXPECT_EQ(remove_file_in(*folder, "a.json"), denied);
  EXPECT_EQ(rename_in(*folder, "a.json", "c.json"), denied);
  EXPECT_EQ(list_names_in(*folder), std::vector<std::string>{"a.json"});
}

TEST(HeldFolder, ListingGivesEveryNameOnceAlsoPastOneReadAndWhenListedAgain) {
  TempFolder known;
  auto folder = open_folder_below(known.path(), below, FolderRules{true, false, true});
  ASSERT_TRUE(folder);
  // Far more names than one read of the folder's entries holds, and one that is not UTF-8.
  std::vector<std::string> made;
  for (int i = 0; i < 1500; ++i) {
    made.push_back("backup_of_a_tweak_with_a_long_name_" + std::to_string(i) + ".json");
    ASSERT_TRUE(write_file_in(*folder, made.back(), "[]"));
  }
  ASSERT_TRUE(write_file_atomic(folder->path() / "bad\xff.json", "[]"));
  fs::create_directory(folder->path() / "sub.json");
  made.push_back("sub.json");
  std::sort(made.begin(), made.end());
  for (int pass = 0; pass < 2; ++pass) {
    auto names = list_names_in(*folder);
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, made) << "pass " << pass;
  }
}

}  // namespace
}  // namespace kite
