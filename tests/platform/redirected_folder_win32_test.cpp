// The user's own registry names the local application data folder (User Shell Folders), and
// anything the user runs may point it anywhere: the elevated program takes it only inside the
// profile folder, which comes from the machine's registry.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <fstream>

#include "platform/win32_machine.h"
#include "tweaks/backup_store.h"
#include "tweaks/maintenance.h"

namespace kite {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t shell_folders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Points "Local AppData" elsewhere for the test's life, and back again after.
class RedirectedLocalAppData {
 public:
  explicit RedirectedLocalAppData(const std::wstring& to) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, shell_folders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                      nullptr);
    DWORD type = 0, size = sizeof old_;
    had_ = ::RegQueryValueExW(key_, L"Local AppData", nullptr, &type, reinterpret_cast<BYTE*>(old_), &size) ==
           ERROR_SUCCESS;
    old_type_ = type;
    old_size_ = size;
    ::RegSetValueExW(key_, L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(to.c_str()),
                     static_cast<DWORD>((to.size() + 1) * sizeof(wchar_t)));
  }
  ~RedirectedLocalAppData() {
    if (had_) {
      ::RegSetValueExW(key_, L"Local AppData", 0, old_type_, reinterpret_cast<const BYTE*>(old_), old_size_);
    } else {
      ::RegDeleteValueW(key_, L"Local AppData");
    }
    ::RegCloseKey(key_);
  }
  RedirectedLocalAppData(const RedirectedLocalAppData&) = delete;
  RedirectedLocalAppData& operator=(const RedirectedLocalAppData&) = delete;

 private:
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD old_type_ = REG_EXPAND_SZ;
  DWORD old_size_ = 0;
  wchar_t old_[1024] = {};
};

std::optional<fs::path> known_local_app_data() {
  PWSTR path = nullptr;
  std::optional<fs::path> folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path != nullptr) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

TEST(Win32RedirectedFolder, LocalAppDataOutsideTheProfileIsNotTrusted) {
  Win32Machine machine;
  const auto profile = machine.user_profile();
  ASSERT_TRUE(profile);
  const fs::path victim = fs::path(L"C:\\kite-victimP");
  fs::create_directories(victim / "FortniteGame/Saved/Logs");
  std::ofstream(victim / "FortniteGame/Saved/Logs/precious.log") << "keep";
  const fs::path defaults = *profile / L"AppData" / L"Local";
  {
    const RedirectedLocalAppData redirected(victim.native());
    ASSERT_EQ(known_local_app_data(), victim) << "the system follows the user's registry here";
    EXPECT_EQ(machine.local_app_data(), defaults);
    ASSERT_TRUE(run_action(machine, "clean_fn_logs"));
    const auto backups = backup_folder(machine, BackupPlace::user);
    ASSERT_TRUE(backups) << backups.error();
    EXPECT_TRUE(is_below_folder(backups->path(), defaults)) << backups->path().string();
  }
  EXPECT_TRUE(fs::exists(victim / "FortniteGame/Saved/Logs/precious.log")) << "the elevated program cleaned it";
  EXPECT_FALSE(fs::exists(victim / "KiteZozovovaz"));
  {
    // Inside the profile, the user's choice stands.
    const fs::path own = *profile / L"ElsewhereLocal";
    fs::create_directories(own);
    const RedirectedLocalAppData redirected(own.native());
    EXPECT_EQ(machine.local_app_data(), own);
  }
  std::error_code ignored;
  fs::remove_all(victim, ignored);
  fs::remove_all(*profile / L"ElsewhereLocal", ignored);
}

TEST(Win32RedirectedFolder, BelowMeansStrictlyBelowWithoutClimbingOut) {
  const fs::path profile = L"C:\\users\\player";
  struct Case {
    const wchar_t* path;
    bool below;
  };
  const Case cases[] = {
      {L"C:\\users\\player\\AppData\\Local", true}, {L"c:\\USERS\\Player\\x", true},
      {L"C:\\users\\player", false},                {L"C:\\users\\player2\\AppData", false},
      {L"C:\\users\\player\\..\\victim", false},    {L"D:\\users\\player\\AppData", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_below_folder(c.path, profile), c.below) << fs::path(c.path).string();
}

}  // namespace
}  // namespace kite
