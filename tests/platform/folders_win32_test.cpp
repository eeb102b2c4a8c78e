// Known folders, the temporary folder, the executable's folder and the environment, as Wine's
// implementation of the calls gives them.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32_machine.h"

namespace kite {
namespace {

namespace fs = std::filesystem;

TEST(Win32Folders, AreExistingAbsoluteFolders) {
  Win32Machine machine;
  const std::vector<std::pair<const char*, std::optional<fs::path>>> folders = {
      {"local", machine.local_app_data()},
      {"roaming", machine.roaming_app_data()},
      {"temp", machine.temp_folder()},
      {"executable", machine.executable_folder()},
      {"program data", machine.program_data()},
      {"profile", machine.user_profile()},
      {"windows", machine.windows_folder()},
  };
  for (const auto& [what, folder] : folders) {
    ASSERT_TRUE(folder.has_value()) << what;
    EXPECT_TRUE(folder->is_absolute()) << what;
    EXPECT_TRUE(fs::is_directory(*folder)) << what << " " << folder->string();
    EXPECT_FALSE(folder->native().ends_with(L"\\")) << what;
  }
  EXPECT_NE(machine.local_app_data(), machine.roaming_app_data());
  EXPECT_EQ(machine.local_app_data()->filename(), L"Local");
  EXPECT_TRUE(fs::exists(*machine.executable_folder() / "kite_tests.exe"));
}

TEST(Win32Folders, TheSystemsFoldersDoNotComeFromTheEnvironment) {
  Win32Machine machine;
  wchar_t windows[MAX_PATH];
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"WINDIR", L"C:\\users\\Public"));
  const auto folder = machine.windows_folder();
  ::SetEnvironmentVariableW(L"WINDIR", windows);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fs::equivalent(*folder, fs::path(windows)));
  // The temporary folder is given in its long form, as the known folders are.
  const auto temp = machine.temp_folder();
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->native().find(L'~'), std::wstring::npos) << temp->string();
}

TEST(Win32Account, AUsersProcessIsNotTheSystemAccount) {
  // The suite runs as the signed-in user, whose token names a user of its own.
  Win32Machine machine;
  EXPECT_FALSE(machine.runs_as_system_account());
}

TEST(Win32Environment, ReadsWhatIsSetAndOnlyValidUnicode) {
  Win32Machine machine;
  const std::wstring long_value(5000, L'v');
  struct Case {
    const wchar_t* name;
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {L"KITE_TEST_PLAIN", L"C:\\Windows", "C:\\Windows"},
      {L"KITE_TEST_UNICODE", L"Gr\u00fc\u00dfe \u20ac \U0001F600", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {L"KITE_TEST_EMPTY", L"", ""},
      {L"KITE_TEST_UNSET", nullptr, std::nullopt},
      {L"KITE_TEST_LONE_HIGH", L"a\xD800" L"b", std::nullopt},
      {L"KITE_TEST_LONE_LOW", L"\xDC00", std::nullopt},
      {L"KITE_TEST_LONG", long_value.c_str(), std::string(5000, 'v')},
  };
  for (const auto& c : cases) ::SetEnvironmentVariableW(c.name, c.value);
  for (const auto& c : cases) {
    std::string name;
    for (const wchar_t* p = c.name; *p != 0; ++p) name.push_back(static_cast<char>(*p));
    EXPECT_EQ(machine.environment(name), c.expected) << name;
  }
  for (const auto& c : cases) ::SetEnvironmentVariableW(c.name, nullptr);
  EXPECT_TRUE(machine.environment("WINDIR").has_value());
}

TEST(Win32Mouse, SetMouseChangesTheSystemSetting) {
  Win32Machine machine;
  int before[3] = {};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETMOUSE, 0, before, 0));
  const std::array<std::int32_t, 3> wanted = {before[0] == 0 ? 6 : 0, before[1] == 0 ? 10 : 0,
                                              before[2] == 0 ? 1 : 0};
  EXPECT_TRUE(machine.set_mouse(wanted));
  int after[3] = {};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETMOUSE, 0, after, 0));
  EXPECT_EQ((std::array<std::int32_t, 3>{after[0], after[1], after[2]}), wanted);
  EXPECT_TRUE(machine.set_mouse({before[0], before[1], before[2]}));
}

}  // namespace
}  // namespace kite
