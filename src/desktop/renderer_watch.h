#pragma once
// When an unresponsive renderer is reloaded. The runtime reports a renderer that stops
// answering input every few seconds until it answers again, and a busy machine (a game
// loading, a scan) causes the same reports; a reload would drop the page's calls in flight and
// its busy marks. So a renderer is reloaded only when it has been reported for a whole minute
// with no sign of life between: no message from the page, no gap in the reports longer than
// their repeat.

#include <cstdint>
#include <optional>

namespace kite {

inline constexpr std::uint64_t renderer_hung_after_ms = 60'000;
// Longer than the runtime's repeat of the report: the renderer answered in between.
inline constexpr std::uint64_t renderer_recovered_after_ms = 20'000;

struct UnresponsiveSpell {
  std::optional<std::uint64_t> since;  // the first report of the spell, on the tick clock
  std::uint64_t last = 0;              // its latest report
};

// Records a report at now_ms; true when the renderer counts as hung, which ends the spell.
inline bool renderer_hung(UnresponsiveSpell& spell, std::uint64_t now_ms) {
  if (!spell.since || now_ms - spell.last > renderer_recovered_after_ms) spell.since = now_ms;
  spell.last = now_ms;
  if (now_ms - *spell.since < renderer_hung_after_ms) return false;
  spell = {};
  return true;
}

// The page showed it is alive: a spell so far ends.
inline void renderer_answered(UnresponsiveSpell& spell) { spell = {}; }

}  // namespace kite
