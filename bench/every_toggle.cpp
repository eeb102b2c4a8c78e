#include "every_toggle.h"

#include <cstdio>
#include <string_view>

#include "tweaks/apply.h"
#include "tweaks/mechanisms.h"

namespace kite::bench {

std::size_t apply_every_toggle(Machine& machine) {
  std::size_t applied = 0;
  for (const Mechanism* mechanism : mechanisms()) {
    for (std::string_view id : mechanism->ids()) {
      if (id == "ultimate_plan" || id == "google_dns") continue;  // exclude high_perf_plan, cloudflare_dns
      if (apply_tweak(machine, id)) ++applied;
      else std::printf("not applied: %.*s\n", static_cast<int>(id.size()), id.data());
    }
  }
  return applied;
}

}  // namespace kite::bench
