#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/file_lock.h"
#include "platform/unique_owner.h"

namespace kite {
namespace {

struct FlockState final : FileLock::State {
  explicit FlockState(unique_fd descriptor) : fd(std::move(descriptor)) {}
  unique_fd fd;  // closing releases the lock
};

std::unexpected<LockFailure> lock_failure(LockFailure::Kind kind, std::string text) {
  return std::unexpected(LockFailure{kind, std::move(text)});
}

// The descriptor of the held folder, reached through the path the held-folder walk gives its
// files (which goes through the folder's own descriptor).
unique_fd open_held(const HeldFolder& folder) {
  return unique_fd(::open(path_in(folder, {}).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file) {
  // flock locks belong to the open file, so two opens in one process exclude each other too.
  unique_fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  auto state = std::make_unique<FlockState>(std::move(fd));
  while (::flock(state->fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  return FileLock(std::move(state));
}

std::expected<FileLock, LockFailure> lock_file_in(const HeldFolder& folder, std::string_view name,
                                                  std::chrono::milliseconds limit, LockReaders readers) {
  using Kind = LockFailure::Kind;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const unique_fd dir = open_held(folder);
  if (!dir) return lock_failure(Kind::failed, std::strerror(errno));
  const std::string file(name);
  // Readable by all unless it is the owner's alone; opened for reading only, which is all flock needs, so that a folder turned read-only
  // still lets a revert take an existing lock; O_NONBLOCK so that a planted pipe never holds
  // the open.
  const int flags = O_RDONLY | (folder.writable() ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const bool owner_only = readers == LockReaders::owner;
  unique_fd fd(::openat(dir.get(), file.c_str(), flags, owner_only ? 0600 : 0644));
  if (!fd) {
    const int code = errno;
    if (!folder.writable() && (code == ENOENT || (owner_only && code == EACCES))) {
      return lock_failure(Kind::missing, std::strerror(code));
    }
    if (code == ELOOP) return lock_failure(Kind::failed, file + " is a link, so it is not used");
    return lock_failure(Kind::failed, std::strerror(code));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return lock_failure(Kind::failed, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return lock_failure(Kind::failed, file + " is not a file");
  if (owner_only && folder.writable() && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
    return lock_failure(Kind::failed, std::strerror(errno));
  }
  // flock locks belong to the open file, so two opens in one process exclude each other too.
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return lock_failure(Kind::failed, std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) return lock_failure(Kind::busy, "held by another program");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return FileLock(std::make_unique<FlockState>(std::move(fd)));
}

std::expected<std::optional<FileLock>, std::string> try_lock_file(const std::filesystem::path& file) {
  unique_fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  auto state = std::make_unique<FlockState>(std::move(fd));
  while (::flock(state->fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
  }
  return std::optional<FileLock>(FileLock(std::move(state)));
}

}  // namespace kite
