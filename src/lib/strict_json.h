#pragma once
// JSON read strictly: a document that names one member of an object twice is refused, since
// readers disagree on which of the two counts (and a file could show one and mean the other).

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kite {

// Nothing when the text is not JSON or an object in it names a member twice.
std::optional<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace kite
