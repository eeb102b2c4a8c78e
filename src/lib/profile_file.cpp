#include "lib/profile_file.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "lib/catalogue.h"
#include "lib/strict_json.h"
#include "platform/text.h"

namespace kite {

namespace {

using json = nlohmann::json;

// A long list of unknown identifiers is cut short in the notice.
constexpr std::size_t listed_unknown_max = 10;

std::unexpected<ProfileFileError> not_a_profile(std::string why) {
  return std::unexpected(ProfileFileError(NotAProfile{std::move(why)}));
}

}  // namespace

std::optional<std::string> profile_file_text(std::string_view bytes) {
  constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
  constexpr std::string_view utf16le_mark = "\xFF\xFE";
  std::string text;
  if (bytes.starts_with(utf8_mark)) {
    text = bytes.substr(utf8_mark.size());
  } else if (bytes.starts_with(utf16le_mark)) {
    const auto units = bytes.substr(utf16le_mark.size());
    if (units.size() % 2 != 0) return std::nullopt;
    // A lone surrogate stays an invalid sequence here, so such a file is not text.
    text = utf8_keeping_lone_surrogates(reinterpret_cast<const std::uint8_t*>(units.data()), units.size());
  } else {
    text = bytes;
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::expected<ProfileFile, ProfileFileError> read_profile_file(std::string_view bytes) {
  const auto text = profile_file_text(bytes);
  if (!text) return not_a_profile("it is not text");
  if (json::parse(*text, nullptr, false).is_discarded()) return not_a_profile("it is not JSON");
  // Readers that take the first of two members and readers that take the last would see two
  // different profiles in one file.
  const auto strict = parse_strict_json(*text);
  if (!strict) return not_a_profile("it names a member twice");
  const json& document = *strict;
  if (!document.is_object()) return not_a_profile("it is not a JSON object");
  const auto format = document.find("format");
  if (format == document.end() || !format->is_string() || format->get<std::string>() != profile_format) {
    return not_a_profile("its format is not \"kite-profile\"");
  }
  const auto version = document.find("version");
  // A whole number written either way ("2" or "2.0"), as the page reads it too.
  const auto whole = [](const json& number) {
    if (number.is_number_unsigned()) return number.get<std::uint64_t>() >= 1;
    if (!number.is_number_float()) return false;
    const double value = number.get<double>();
    return value >= 1 && value == std::floor(value);
  };
  if (version == document.end() || !whole(*version)) {
    return not_a_profile("its version is not a whole number from 1");
  }
  const auto name = document.find("name");
  if (name == document.end() || !name->is_string()) return not_a_profile("it has no name");
  ProfileFile profile;
  profile.name = std::string(trim_white(name->get_ref<const std::string&>()));
  const auto length = utf16_from_utf8(profile.name).size();
  if (length == 0 || length > profile_name_max) {
    return not_a_profile("its name is not 1 to 30 characters long");
  }
  const auto tweaks = document.find("tweaks");
  if (tweaks == document.end() || !tweaks->is_array() ||
      !std::ranges::all_of(*tweaks, [](const json& id) { return id.is_string(); })) {
    return not_a_profile("its tweaks are not a list of names");
  }
  std::vector<std::string> unknown;
  for (const auto& item : *tweaks) {
    const auto& id = item.get_ref<const std::string&>();
    auto& into = find_catalogue_toggle(id) != nullptr ? profile.tweaks : unknown;
    if (std::ranges::find(into, id) == into.end()) into.push_back(id);
  }
  if (!unknown.empty()) return std::unexpected(ProfileFileError(UnknownTweaks{std::move(unknown)}));
  return profile;
}

std::string profile_file_error_text(std::string_view file, const ProfileFileError& error) {
  const std::string name(file);
  if (const auto* refused = std::get_if<NotAProfile>(&error)) {
    return name + " is not a Kite Zozovovaz profile: " + refused->why + ".";
  }
  const auto& ids = std::get<UnknownTweaks>(error).ids;
  std::string listed;
  for (std::size_t i = 0; i < ids.size() && i < listed_unknown_max; ++i) {
    listed += (i == 0 ? "" : ", ") + ids[i];
  }
  if (ids.size() > listed_unknown_max) {
    listed += " and " + std::to_string(ids.size() - listed_unknown_max) + " more";
  }
  return name + " names tweaks this version doesn't have: " + listed + ".";
}

std::string profile_too_large_text(std::string_view file) {
  return std::string(file) + " is larger than 1 MB, too large for a profile.";
}

}  // namespace kite
