#include "lib/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace kite {

std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
  using json = nlohmann::json;
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default: break;
    }
    return true;
  };
  auto value = json::parse(text.begin(), text.end(), callback, false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

}  // namespace kite
