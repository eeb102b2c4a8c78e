// A lock file another process holds: a change waits for it at most its time limit and then gives
// up with the user's sentence, changing nothing; once let go, the lock is there to take.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/held_folder.h"
#include "platform/text.h"
#include "platform/win32_machine.h"
#include "platform/win32_text.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/tweak_locks.h"

namespace kite {
namespace {

namespace fs = std::filesystem;

// kite-test-child hold:FILE in a process of its own, holding the file's lock until let go.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, out_write = nullptr;
    if (!::CreatePipe(&in_read, &release_, &inherit, 0) || !::CreatePipe(&out_, &out_write, &inherit, 0)) return;
    ::SetHandleInformation(release_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    const auto exe = *Win32Machine().executable_folder() / L"kite-test-child.exe";
    std::wstring command = L"\"" + exe.native() + L"\" " + quote_argument(L"hold:" + file.native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const bool started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                          &startup, &info);
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    if (!started) return;
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    // Waits for the child's word that the lock is held.
    std::string said;
    char ch = 0;
    DWORD n = 0;
    while (said.size() < 5 && ::ReadFile(out_, &ch, 1, &n, nullptr) && n == 1) said += ch;
    held_ = said == "held\n" || said == "held\r";
  }
  ~LockHolder() {
    let_go();
    if (out_ != nullptr) ::CloseHandle(out_);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void let_go() {
    if (release_ != nullptr) ::CloseHandle(std::exchange(release_, nullptr));
    if (process_ != nullptr) {
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(std::exchange(process_, nullptr));
    }
  }

 private:
  HANDLE release_ = nullptr;
  HANDLE out_ = nullptr;
  HANDLE process_ = nullptr;
  bool held_ = false;
};

// The SIDs, as text, that the file's access list lets in; empty when it cannot be read.
std::vector<std::string> allowed_on(const fs::path& file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> sids;
  if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return sids;
  }
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
      sids.push_back(win32::narrow(text));
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  std::sort(sids.begin(), sids.end());
  return sids;
}

// Whether a file made in the folder with an access list of its own reads it back.
bool keeps_access_lists(const fs::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const fs::path probe = folder / L"access-list-probe";
  const HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_READ, 0, &attributes, CREATE_ALWAYS, 0, nullptr);
  ::LocalFree(descriptor);
  if (made == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(made);
  const bool kept = allowed_on(probe) == std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"};
  ::DeleteFileW(probe.c_str());
  return kept;
}

TEST(Win32FileLock, ALockAnotherProcessHoldsIsBusyUntilItLetsGo) {
  Win32Machine machine;
  const auto temp = machine.temp_folder();
  ASSERT_TRUE(temp);
  static constexpr std::string_view below[] = {"kite-lock-test"};
  const auto folder = open_folder_below(*temp, below, FolderRules{true, false, true});
  ASSERT_TRUE(folder) << folder.error().text;
  LockHolder holder(folder->path() / L"one.lock");
  ASSERT_TRUE(holder.held());
  const auto busy = lock_file_in(*folder, "one.lock", std::chrono::milliseconds(200));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, LockFailure::Kind::busy) << busy.error().text;
  holder.let_go();
  EXPECT_TRUE(lock_file_in(*folder, "one.lock", std::chrono::milliseconds(0)));
}

// The lock of a machine-wide tweak is the administrators', beside its protected backup: one the
// user holds open in the user's own folder holds nothing back, and one held beside the backups
// makes the change give up with the user's sentence rather than wait for ever.
TEST(Win32FileLock, AMachineWideTweakWaitsOnlyOnTheProtectedLockAndGivesUp) {
  Win32Machine machine;
  const std::string id = "gpu_priority_games";
  ASSERT_EQ(tweak_lock_place(id), BackupPlace::protected_folder);
  const std::string name = std::string(tweak_lock_key(id)) + ".lock";
  const auto local = machine.local_app_data();
  ASSERT_TRUE(local);
  fs::create_directories(*local / "KiteZozovovaz" / "locks");
  {
    LockHolder user_side(*local / "KiteZozovovaz" / "locks" / fs::path(name));
    ASSERT_TRUE(user_side.held());
    EXPECT_TRUE(TweakLock::take(machine, id, std::chrono::milliseconds(0)));
  }
  const auto locks = lock_folder(machine, BackupPlace::protected_folder);
  ASSERT_TRUE(locks) << locks.error();
  LockHolder holder(locks->path() / fs::path(name));
  ASSERT_TRUE(holder.held());
  const auto taken = TweakLock::take(machine, id, std::chrono::milliseconds(200));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), lock_busy_text);
  holder.let_go();
  EXPECT_TRUE(TweakLock::take(machine, id, std::chrono::milliseconds(0)));
}

// A lock file made before with the folder's rights, which let everyone open it (and so hold
// it), is the administrators' and the system's alone once an elevated change has taken it.
TEST(Win32FileLock, ALockBesideTheProtectedBackupsIsTheAdministratorsAlone) {
  Win32Machine machine;
  const std::string id = "gpu_priority_games";
  const auto locks = lock_folder(machine, BackupPlace::protected_folder);
  ASSERT_TRUE(locks) << locks.error();
  const fs::path file = locks->path() / fs::path(std::string(tweak_lock_key(id)) + ".lock");
  fs::remove(file);
  LockHolder(file).let_go();  // made by another program, with the folder's rights
  const std::vector<std::string> administrators{"S-1-5-18", "S-1-5-32-544"};
  ASSERT_NE(allowed_on(file), administrators);
  EXPECT_TRUE(TweakLock::take(machine, id, std::chrono::milliseconds(0)));
  if (!keeps_access_lists(locks->path())) {
    GTEST_SKIP() << "this system keeps no security descriptors of files (Wine reports the Unix mode)";
  }
  EXPECT_EQ(allowed_on(file), administrators);
}

}  // namespace
}  // namespace kite
