#pragma once
// An exclusive lock that holds across processes: the program's window and the command-line
// tool (or two windows) may work on the same tweak at once. One implementation file per system.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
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

struct LockFailure {
  enum class Kind : std::uint8_t {
    busy,     // another holder kept it for the whole time allowed
    missing,  // not there, in a folder held for reading only
    failed,   // it could not be opened or locked: `text` says why
  };
  Kind kind;
  std::string text;
};

// The lock file `name` directly in the held folder: created when missing in a writable folder,
// never opened through a link and refused when it is anything but a plain file. Waits at most
// `limit` for other holders, in this or any other process, to let go of it.
std::expected<FileLock, LockFailure> lock_file_in(const HeldFolder& folder, std::string_view name,
                                                  std::chrono::milliseconds limit);

}  // namespace kite
