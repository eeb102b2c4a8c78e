#pragma once
// An exclusive lock that holds across processes: the program's window and the command-line
// tool (or two windows) may work on the same tweak at once. One implementation file per system.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/held_folder.h"

namespace kite {

class FileLock {
 public:
  struct State {
    virtual ~State() = default;
  };
  explicit FileLock(std::unique_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::unique_ptr<State> state_;  // released when the lock goes out of scope
};

// Opens (creating it when needed) the lock file and waits until no other holder is left, in
// this or any other process. Error: the system's reason.
std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file);
// The same without waiting: nothing when another holder has it now.
std::expected<std::optional<FileLock>, std::string> try_lock_file(const std::filesystem::path& file);

struct LockFailure {
  enum class Kind : std::uint8_t {
    busy,     // another holder kept it for the whole time allowed
    missing,  // not there (or not this run's to open), in a folder held for reading only
    failed,   // it could not be opened or locked: `text` says why
  };
  Kind kind;
  std::string text;
};

// Who may open a lock file, and so hold it: whoever may read its folder, or its owner alone
// (the administrators, for the locks beside the protected backups), so that no other program
// of the user can keep an elevated change waiting.
enum class LockReaders : std::uint8_t { folder, owner };

// The lock file `name` directly in the held folder: created when missing in a writable folder,
// never opened through a link and refused when it is anything but a plain file. Waits at most
// `limit` for other holders, in this or any other process, to let go of it. For
// LockReaders::owner a writable folder's lock file is made (or mended to be) the owner's alone,
// and in a folder held for reading only a lock this run may not open counts as missing.
std::expected<FileLock, LockFailure> lock_file_in(const HeldFolder& folder, std::string_view name,
                                                  std::chrono::milliseconds limit,
                                                  LockReaders readers = LockReaders::folder);

}  // namespace kite
