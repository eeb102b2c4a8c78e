#include <windows.h>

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

}  // namespace kite
