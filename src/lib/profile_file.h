#pragma once
// Profile files: a saved set of switched-on toggles as a small JSON document that can be kept,
// moved to another PC or shared.
//
//   {"format": "kite-profile", "version": 1, "name": "Tournament",
//    "tweaks": ["game_mode", "nagle_off"], "written_by": "1.0.0"}
//
// Readers ignore members they do not know, so later versions can add some.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kite {

inline constexpr std::string_view profile_format = "kite-profile";
inline constexpr std::size_t profile_name_max = 30;  // UTF-16 code units, as the page counts
// Larger files are refused before they are read.
inline constexpr std::size_t profile_file_limit = std::size_t{1} << 20;

struct ProfileFile {
  std::string name;
  std::vector<std::string> tweaks;  // toggles of the catalogue, each once, in the file's order
};

struct NotAProfile {
  std::string why;  // what is wrong, as the end of a sentence: "its name is missing"
};
struct UnknownTweaks {
  std::vector<std::string> ids;  // in the file's order, each once
};
using ProfileFileError = std::variant<NotAProfile, UnknownTweaks>;

// The file's bytes as UTF-8 text, in the encodings Windows tools write a profile in: UTF-8 with
// or without a byte-order mark, or UTF-16 LE with one (Windows PowerShell's Out-File and
// Set-Content -Encoding Unicode). None when the bytes are none of these.
std::optional<std::string> profile_file_text(std::string_view bytes);

// Reads a profile file's bytes.
std::expected<ProfileFile, ProfileFileError> read_profile_file(std::string_view bytes);

// The user's sentences for a refused file; file is the name the user knows it by.
std::string profile_file_error_text(std::string_view file, const ProfileFileError& error);
std::string profile_too_large_text(std::string_view file);

}  // namespace kite
