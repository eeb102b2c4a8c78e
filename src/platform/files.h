#pragma once
// File operations whose exact behaviour differs between systems: publishing a file whole, and
// listing names. One implementation file per system.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kite {

// Writes the bytes to a unique sibling in the same folder, flushes it to disk and renames it
// over the target in one step, so the target is always the previous file or the new one,
// complete. The sibling is removed on every failure path. Error: the system's reason.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view bytes);

// The whole file. Error: the system's reason.
std::expected<std::string, std::string> read_file(const std::filesystem::path& file);

// The names of a folder's entries that are valid Unicode, as UTF-8, in the system's order.
// Entries that cannot be read while listing are skipped. Error: the system's reason.
std::expected<std::vector<std::string>, std::string> list_names(
    const std::filesystem::path& folder);

// A path as UTF-8 text, and back.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace kite
