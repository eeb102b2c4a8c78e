#include "system/game_probe.h"

#include <algorithm>

namespace kite {

bool lists_game_process(std::string_view tasklist_output) {
  std::string lower(tasklist_output);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower.find("fortniteclient") != std::string::npos;
}

std::expected<bool, std::string> is_fortnite_running(Machine& machine) {
  auto listed = machine.run_tool(
      "tasklist", {"/FI", "IMAGENAME eq " + std::string(game_image_name), "/NH"});
  if (!listed) return std::unexpected(listed.error());
  return lists_game_process(*listed);
}

}  // namespace kite
