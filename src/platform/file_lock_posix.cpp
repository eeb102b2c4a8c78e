#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/unique_owner.h"

namespace kite {
namespace {

struct FlockState final : FileLock::State {
  explicit FlockState(unique_fd descriptor) : fd(std::move(descriptor)) {}
  unique_fd fd;  // closing releases the lock
};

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
