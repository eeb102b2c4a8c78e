#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/held_folder.h"
#include "platform/text.h"
#include "platform/unique_owner.h"

namespace kite {

namespace {

namespace fs = std::filesystem;

struct FdState final : HeldFolder::State {
  explicit FdState(unique_fd descriptor) : fd(std::move(descriptor)) {}
  unique_fd fd;
};

int fd_of(const HeldFolder& folder) { return static_cast<const FdState&>(folder.state()).fd.get(); }

std::string errno_text(int code) { return std::strerror(code); }

// The name in the held folder as a path that goes through its descriptor, so the file services
// work in the very folder that was opened whatever its path names by now.
fs::path through(const HeldFolder& folder, std::string_view name) {
  fs::path path = "/proc/self/fd/" + std::to_string(fd_of(folder));
  if (!name.empty()) path /= std::string(name);
  return path;
}

std::unexpected<std::string> failure(int code) { return std::unexpected(errno_text(code)); }

std::expected<void, std::string> check_writable(const HeldFolder& folder) {
  if (!folder.writable()) return std::unexpected(std::string(read_only_folder_text));
  return {};
}

// This user or root owns it, and nobody else may change its entries.
bool is_protected(const struct stat& st) {
  return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

using Kind = FolderError::Kind;

std::unexpected<FolderError> folder_error(Kind kind, std::string text) {
  return std::unexpected(FolderError{kind, std::move(text)});
}

std::unexpected<FolderError> system_error(const fs::path& path, int code, std::string_view doing = {}) {
  const Kind kind = code == ENOENT ? Kind::missing : code == EACCES || code == EPERM ? Kind::denied : Kind::failed;
  return folder_error(kind, std::string(doing) + path.string() + ": " + errno_text(code));
}

std::expected<unique_fd, FolderError> open_below(int parent, const fs::path& path, const std::string& name,
                                                 const FolderRules& rules) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    unique_fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) {
      if (rules.protect) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return system_error(path, errno);
        if (!is_protected(st)) {
          return folder_error(Kind::unusable, path.string() + " can be changed by other users, so it is not used");
        }
      }
      return fd;
    }
    const int code = errno;
    if (code == ELOOP || code == ENOTDIR) {
      struct stat st {};
      if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return folder_error(Kind::unusable, path.string() + " is a link, so it is not used");
      }
      return folder_error(Kind::failed, path.string() + " is not a folder");
    }
    if (code != ENOENT || !rules.create || attempt > 0) return system_error(path, code);
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
      return system_error(path, errno, "Couldn't create ");
    }
    if (rules.protect) {
      // Whatever the umask: readable by all, changeable by the owner only.
      unique_fd made(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (made) ::fchmod(made.get(), 0755);
    }
  }
  return system_error(path, ENOENT);
}

}  // namespace

std::expected<HeldFolder, FolderError> open_folder_below(const fs::path& known,
                                                         std::span<const std::string_view> names,
                                                         const FolderRules& rules) {
  unique_fd current(::open(known.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) return system_error(known, errno);
  fs::path path = known;
  for (const auto name : names) {
    path /= std::string(name);
    auto next = open_below(current.get(), path, std::string(name), rules);
    if (!next) return std::unexpected(next.error());
    current = std::move(*next);
  }
  return HeldFolder(path, std::make_unique<FdState>(std::move(current)), rules.writable);
}

std::filesystem::path path_in(const HeldFolder& folder, std::string_view name) { return through(folder, name); }

bool is_link_in(const HeldFolder& folder, std::string_view name) {
  struct stat st {};
  return ::fstatat(fd_of(folder), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::expected<std::string, std::string> read_file_in(const HeldFolder& folder, std::string_view name,
                                                     std::size_t limit) {
  struct stat st {};
  if (::fstatat(fd_of(folder), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return failure(ELOOP);  // a link is never read through
  }
  return read_file(through(folder, name), limit);
}

std::expected<void, std::string> write_file_in(const HeldFolder& folder, std::string_view name,
                                               std::string_view bytes) {
  if (auto ok = check_writable(folder); !ok) return ok;
  return write_file_atomic(through(folder, name), bytes);
}

std::expected<void, std::string> remove_file_in(const HeldFolder& folder, std::string_view name) {
  if (auto ok = check_writable(folder); !ok) return ok;
  if (::unlinkat(fd_of(folder), std::string(name).c_str(), 0) != 0 && errno != ENOENT) return failure(errno);
  return {};
}

std::expected<void, std::string> rename_in(const HeldFolder& folder, std::string_view from,
                                           std::string_view to) {
  if (auto ok = check_writable(folder); !ok) return ok;
  const int dir = fd_of(folder);
  if (::renameat(dir, std::string(from).c_str(), dir, std::string(to).c_str()) != 0) return failure(errno);
  return {};
}

bool entry_exists_in(const HeldFolder& folder, std::string_view name) {
  struct stat st {};
  return ::fstatat(fd_of(folder), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::expected<std::vector<std::string>, std::string> list_names_in(const HeldFolder& folder) {
  // Read through a copy of the held descriptor, from its start, as list_names reads a folder:
  // opening the folder again through /proc costs more than the reading itself.
  unique_fd copy(::fcntl(fd_of(folder), F_DUPFD_CLOEXEC, 0));
  if (!copy) return failure(errno);
  const unique_dir dir(::fdopendir(copy.get()));
  if (!dir) return failure(errno);
  (void)copy.release();  // the stream owns it now
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_valid_utf8(name)) names.emplace_back(name);
  }
  return names;
}

}  // namespace kite
