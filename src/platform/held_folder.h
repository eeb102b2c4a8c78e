#pragma once
// A folder reached from a known folder without following a link on the way, and held open so
// that it stays that very folder while files in it are read, written and removed. An elevated
// program keeps its state below folders that other users or programs can change: a link put
// anywhere below the known folder must not send its writes and deletes elsewhere.
// One implementation file per system.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kite {

struct FolderRules {
  bool create = false;    // make the folders that are missing
  // Made readable by everyone and changeable by administrators only; an existing one is refused
  // unless its owner is the administrators or the system and nobody else may change it (on
  // POSIX: this user or root owns it, and it is not writable by group or others).
  bool protect = false;
  bool writable = true;   // false: files can be read, never written, renamed or removed
};

class HeldFolder {
 public:
  struct State {
    virtual ~State() = default;
  };
  HeldFolder(std::filesystem::path path, std::unique_ptr<State> state, bool writable)
      : path_(std::move(path)), state_(std::move(state)), writable_(writable) {}

  const std::filesystem::path& path() const { return path_; }
  bool writable() const { return writable_; }
  const State& state() const { return *state_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<State> state_;
  bool writable_;
};

struct FolderError {
  enum class Kind : std::uint8_t {
    missing,   // not there (and not to be made)
    denied,    // no rights to open or make it
    unusable,  // a link, or (protected) changeable by others
    failed,    // any other failure of the system
  };
  Kind kind;
  std::string text;  // names the folder and what is wrong with it
};

// Opens known / names[0] / names[1] / ... The known folder itself is the system's and opened as
// it is; each name below it must be a real folder, never a link of any kind.
std::expected<HeldFolder, FolderError> open_folder_below(const std::filesystem::path& known,
                                                         std::span<const std::string_view> names,
                                                         const FolderRules& rules);

// A path that reaches `name` (or, empty, the folder itself) in the very folder that was held,
// for services that take a path: through the folder's descriptor on POSIX; on Windows the held
// handles keep its path naming it. A name that is a link still follows it: check first.
std::filesystem::path path_in(const HeldFolder& folder, std::string_view name);
// Whether the entry is a link of any kind (a symbolic link, a junction, any reparse point).
bool is_link_in(const HeldFolder& folder, std::string_view name);

// Files directly in a held folder, by name. A name that is a link is never followed: reading
// it fails, removing it removes the link. Errors: the system's reason.
// As read_file, the same limit and kinds of file.
std::expected<std::string, std::string> read_file_in(const HeldFolder& folder, std::string_view name,
                                                     std::size_t limit = default_read_limit);
// Published whole, as write_file_atomic does.
std::expected<void, std::string> write_file_in(const HeldFolder& folder, std::string_view name,
                                               std::string_view bytes);
// A name that is not there is no error.
std::expected<void, std::string> remove_file_in(const HeldFolder& folder, std::string_view name);
// Replaces what is at `to`.
std::expected<void, std::string> rename_in(const HeldFolder& folder, std::string_view from,
                                           std::string_view to);
bool entry_exists_in(const HeldFolder& folder, std::string_view name);
// As list_names. On POSIX it reads through the folder's own descriptor: one folder is not
// listed from two threads at once.
std::expected<std::vector<std::string>, std::string> list_names_in(const HeldFolder& folder);

// The error of every change asked of a folder held for reading only.
inline constexpr std::string_view read_only_folder_text = "Access is denied.";

}  // namespace kite
