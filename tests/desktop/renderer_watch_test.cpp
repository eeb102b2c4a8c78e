#include "desktop/renderer_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kite {
namespace {

struct Event {
  std::uint64_t at_ms;
  bool page_message;  // else an unresponsive report
  bool reloads;       // what a report must answer
};

struct Case {
  const char* name;
  std::vector<Event> events;
};

TEST(RendererWatch, ReloadsOnlyARendererReportedForAWholeMinute) {
  const Case cases[] = {
      {"one report of a busy moment", {{1'000, false, false}}},
      {"steady reports for a minute",
       {{0, false, false}, {5'000, false, false}, {20'000, false, false}, {35'000, false, false},
        {50'000, false, false}, {59'999, false, false}, {60'000, false, true}}},
      {"after the reload a new spell starts", {{0, false, false}, {15'000, false, false}, {30'000, false, false},
                                               {45'000, false, false}, {60'000, false, true}, {65'000, false, false}}},
      {"a gap longer than the repeat: it answered between",
       {{0, false, false}, {15'000, false, false}, {40'000, false, false}, {55'000, false, false},
        {70'000, false, false}, {85'000, false, false}, {100'000, false, true}}},
      {"a message from the page ends the spell",
       {{0, false, false}, {15'000, false, false}, {30'000, false, false}, {45'000, true, false},
        {50'000, false, false}, {65'000, false, false}, {80'000, false, false}, {95'000, false, false},
        {110'000, false, true}}},
  };
  for (const auto& [name, events] : cases) {
    UnresponsiveSpell spell;
    for (const auto& event : events) {
      if (event.page_message) {
        renderer_answered(spell);
      } else {
        EXPECT_EQ(renderer_hung(spell, event.at_ms), event.reloads) << name << " at " << event.at_ms;
      }
    }
  }
}

}  // namespace
}  // namespace kite
