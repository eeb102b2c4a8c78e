#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/file_lock.h"
#include "platform/win32_text.h"

namespace kite {
namespace {

struct LockFileState final : FileLock::State {
  explicit LockFileState(win32::Handle h) : file(std::move(h)) {}
  ~LockFileState() override {
    OVERLAPPED whole{};
    ::UnlockFileEx(file.get(), 0, 1, 0, &whole);
  }
  win32::Handle file;
};

std::unexpected<LockFailure> lock_failure(LockFailure::Kind kind, std::string text) {
  return std::unexpected(LockFailure{kind, std::move(text)});
}

}  // namespace

namespace {

std::expected<win32::Handle, std::string> open_lock_file(const std::filesystem::path& file) {
  win32::Handle h(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  if (!h) return std::unexpected(win32::system_message(::GetLastError()));
  return h;
}

}  // namespace

std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file) {
  auto h = open_lock_file(file);
  if (!h) return std::unexpected(h.error());
  // Byte ranges lock per handle, so two opens in one process exclude each other too.
  OVERLAPPED whole{};
  if (!::LockFileEx(h->get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
    return std::unexpected(win32::system_message(::GetLastError()));
  }
  return FileLock(std::make_unique<LockFileState>(std::move(*h)));
}

std::expected<std::optional<FileLock>, std::string> try_lock_file(const std::filesystem::path& file) {
  auto h = open_lock_file(file);
  if (!h) return std::unexpected(h.error());
  OVERLAPPED whole{};
  if (!::LockFileEx(h->get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::optional<FileLock>();
    return std::unexpected(win32::system_message(error));
  }
  return std::optional<FileLock>(FileLock(std::make_unique<LockFileState>(std::move(*h))));
}

std::expected<FileLock, LockFailure> lock_file_in(const HeldFolder& folder, std::string_view name,
                                                  std::chrono::milliseconds limit, LockReaders readers) {
  using Kind = LockFailure::Kind;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The folder's handles are held, so its path names that very folder.
  const auto file = path_in(folder, name);
  const bool writable = folder.writable();
  const bool owner_only = readers == LockReaders::owner;
  const bool mend = owner_only && writable;
  // SYSTEM and the administrators only, nothing inherited from the folder (which everyone reads).
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (mend && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                                      &descriptor, nullptr)) {
    return lock_failure(Kind::failed, win32::system_message(::GetLastError()));
  }
  const std::unique_ptr<void, decltype(&::LocalFree)> owned_descriptor(descriptor, &::LocalFree);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Opened for reading only, which is all LockFileEx needs: a hard link the user made to another
  // file under the lock's name gets nothing written through it.
  win32::Handle h(::CreateFileW(file.c_str(), GENERIC_READ | (mend ? WRITE_DAC : 0),
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, mend ? &attributes : nullptr,
                                writable ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    const DWORD code = ::GetLastError();
    if (!writable && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                      (owner_only && code == ERROR_ACCESS_DENIED))) {
      return lock_failure(Kind::missing, win32::system_message(code));
    }
    return lock_failure(Kind::failed, win32::system_message(code));
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return lock_failure(Kind::failed, win32::system_message(::GetLastError()));
  }
  // A junction, a symbolic link or any other reparse point is opened as itself, never used.
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return lock_failure(Kind::failed, std::string(name) + " is a link, so it is not used");
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return lock_failure(Kind::failed, std::string(name) + " is not a file");
  }
  // A lock file made before, with the folder's rights, is made the administrators' alone too.
  if (mend) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
      return lock_failure(Kind::failed, win32::system_message(::GetLastError()));
    }
    const DWORD set = ::SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr);
    if (set != ERROR_SUCCESS) return lock_failure(Kind::failed, win32::system_message(set));
  }
  // Byte ranges lock per handle, so two opens in one process exclude each other too.
  for (;;) {
    OVERLAPPED whole{};
    if (::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
    const DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      return lock_failure(Kind::failed, win32::system_message(code));
    }
    if (std::chrono::steady_clock::now() >= deadline) return lock_failure(Kind::busy, "held by another program");
    ::Sleep(20);
  }
  return FileLock(std::make_unique<LockFileState>(std::move(h)));
}

}  // namespace kite
