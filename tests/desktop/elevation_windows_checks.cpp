// The elevated program's data folder under Wine: whose local application data the desktop shell
// has, and that one folder is never held by two instances at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/elevation_webview2.h"

namespace kite::win32 {
namespace {

namespace fs = std::filesystem;

fs::path own_local_app_data() {
  PWSTR path = nullptr;
  EXPECT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)));
  fs::path folder = path != nullptr ? fs::path(path) : fs::path();
  ::CoTaskMemFree(path);
  return folder;
}

struct TemporaryFolder {
  fs::path path = fs::temp_directory_path() / ("kite-claim-" + std::to_string(::GetCurrentProcessId()));
  // The known folder the claims walk down from, which always exists.
  TemporaryFolder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

TEST(DesktopUser, IsTheUserWhoRunsTheShellHere) {
  // Under Wine the shell and the test run as one user; without a shell there is no answer.
  const auto found = desktop_user_local_app_data();
  ASSERT_TRUE(found.has_value()) << found.error();
  if (::GetShellWindow() == nullptr) {
    EXPECT_FALSE(found->has_value());
  } else {
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(**found, own_local_app_data());
  }
}

// The way taken when the shell's token is out of reach: the session's user, then that user's
// profile as the system lists it, which is the same folder.
TEST(DesktopUser, IsFoundThroughTheSessionAndTheProfileList) {
  const auto sid = session_user_sid();
  ASSERT_TRUE(sid.has_value()) << sid.error();
  EXPECT_TRUE(sid->starts_with(L"S-1-5-")) << std::string(sid->begin(), sid->end());
  const auto folder = profile_local_app_data(*sid);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(fs::equivalent(*folder, own_local_app_data())) << folder->string();

  const auto unknown = profile_local_app_data(L"S-1-5-21-1-2-3-4242");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().find("S-1-5-21-1-2-3-4242 is not in the system's profile list"), std::string::npos)
      << unknown.error();
}

TEST(ElevatedLinks, AreRefusedBeforeTheShellWhenNoProgramTakesTheirScheme) {
  const auto opened = open_through_desktop_shell(L"kite-no-such-scheme://example");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "The link could not be opened: no program is set to open kite-no-such-scheme links.");
}

TEST(DataFolderClaim, TheSecondInstanceOfEachKindGetsItsOwnFolderAndAThirdNone) {
  const TemporaryFolder base;
  struct Case {
    bool elevated;
    const char* expected;  // name of the folder it gets; empty: refused
  };
  // The first claim takes the folder; later ones while it is held take the sibling of their
  // kind, and a kind whose sibling is held too is refused.
  constexpr Case first_elevated[] = {{true, "WebView2"}, {false, "WebView2-Unelevated"},
                                     {true, "WebView2-Elevated"}, {false, ""}};
  constexpr Case first_unelevated[] = {{false, "WebView2"}, {true, "WebView2-Elevated"},
                                       {false, "WebView2-Unelevated"}, {true, ""}};
  for (const auto& cases : {std::span<const Case>(first_elevated), std::span<const Case>(first_unelevated)}) {
    std::vector<ClaimedFolder> held;
    for (const auto& c : cases) {
      auto claimed = claim_data_folder(FolderBelow{base.path, {"WebView2"}}, c.elevated);
      if (std::string_view(c.expected).empty()) {
        ASSERT_FALSE(claimed.has_value()) << "a third instance of one kind shares a folder";
        EXPECT_NE(claimed.error().find("in use"), std::string::npos) << claimed.error();
        continue;
      }
      ASSERT_TRUE(claimed.has_value()) << claimed.error();
      EXPECT_EQ(claimed->folder, base.path / c.expected);
      EXPECT_TRUE(fs::is_directory(claimed->folder));
      held.push_back(std::move(*claimed));
    }
  }
}

TEST(DataFolderClaim, IsFreeAgainOnceItsHolderEnds) {
  const TemporaryFolder base;
  const fs::path folder = base.path / "WebView2";
  {
    auto first = claim_data_folder(FolderBelow{base.path, {"WebView2"}}, false);
    ASSERT_TRUE(first.has_value()) << first.error();
  }
  auto again = claim_data_folder(FolderBelow{base.path, {"WebView2"}}, true);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->folder, folder);
}

}  // namespace
}  // namespace kite::win32
