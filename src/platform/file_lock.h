#pragma once
// An exclusive lock that holds across processes: the program's window and the command-line
// tool (or two windows) may work on the same tweak at once. One implementation file per system.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace kite
