// check_applied against its floor: every toggle the mechanism table serves switched on in a fresh
// sandbox (of each pair that excludes itself, one), then the median of several runs of one
// list_applied plus one read per recorded setting, and of check_applied.
//   kite-bench-inspect [RUNS] [JSON]   (default 15 runs; JSON: the figures also written there)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "every_toggle.h"
#include "platform/process.h"
#include "platform/sandbox_machine.h"
#include "tweaks/applied_list.h"
#include "tweaks/apply.h"
#include "tweaks/fortnite_settings.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"
#include "tweaks/memory_compression.h"
#include "tweaks/powercfg.h"
#include "tweaks/registry_plans.h"
#include "tweaks/registry_values.h"

namespace {

using clock_type = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = clock_type::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const auto folder = std::filesystem::temp_directory_path() / "kite-bench-inspect";
  std::filesystem::remove_all(folder);
  if (!kite::sandbox::ensure_seeded(folder)) return 1;
  kite::SandboxMachine machine(folder, true);

  const std::size_t applied = kite::bench::apply_every_toggle(machine);

  // Every recorded setting, read once the way its mechanism reads it: registry values from the
  // registry, power indexes and the active plan from powercfg, a boot option from bcdedit, memory
  // compression from the memory manager, a key of the game's settings from its file. Markers of settings that are not read back cost nothing.
  std::vector<std::function<void()>> reads;
  for (const std::string& id : kite::list_applied(machine)) {
    const kite::Mechanism* mechanism = kite::find_mechanism(id);
    const auto records = kite::load_trusted_backup(machine, id, mechanism->trusts);
    const std::string_view kind = mechanism->name;
    for (const kite::Saved& record : records.value_or(std::vector<kite::Saved>{})) {
      if (kind == "boot option") {
        reads.push_back([&machine] { (void)machine.run_tool("bcdedit", {"/enum", "{current}"}); });
      } else if (kind == "memory compression") {
        reads.push_back([&machine] { (void)kite::run_powershell(machine, kite::memory_compression_query); });
      } else if (const auto* reg = std::get_if<kite::saved::Reg>(&record); reg && kind != "Wi-Fi adapter property" && kind != "pagefile") {
        reads.push_back([&machine, reg = *reg] {
          (void)kite::read_value_to_record(machine, kite::hive_of(reg.hklm), reg.path, reg.name);
        });
      } else if (const auto* setting = std::get_if<kite::saved::PowerSetting>(&record)) {
        reads.push_back([&machine, s = *setting] {
          (void)kite::run_powercfg(machine, {"/query", s.scheme, s.sub, s.setting});
        });
      } else if (std::holds_alternative<kite::saved::Ini>(record)) {
        reads.push_back([&machine] {
          if (const auto file = kite::fortnite_settings_path(machine)) (void)kite::read_ini(machine, file->path);
        });
      } else if (std::holds_alternative<kite::saved::Power>(record)) {
        reads.push_back([&machine] { (void)kite::run_powercfg(machine, {"/getactivescheme"}); });
      }
    }
  }

  const double list_ms = median_ms(runs, [&] { (void)kite::list_applied(machine); });
  const double reads_ms = median_ms(runs, [&] {
    for (const auto& read : reads) read();
  });
  std::size_t holding = 0;
  const double check_ms = median_ms(runs, [&] {
    const auto checks = kite::check_applied(machine);
    holding = static_cast<std::size_t>(std::count_if(checks.begin(), checks.end(), [](const kite::AppliedCheck& c) {
      return c.effect == kite::Effect::in_effect;
    }));
  });
  const double floor_ms = list_ms + reads_ms;

  std::printf("| %-44s | %10s |\n", "step (median of runs)", "ms");
  std::printf("|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str());
  std::printf("| %-44s | %10.2f |\n", "list_applied", list_ms);
  std::printf("| %-44s | %10.2f |\n", ("one read per recorded setting (" + std::to_string(reads.size()) + ")").c_str(), reads_ms);
  std::printf("| %-44s | %10.2f |\n", ("check_applied (" + std::to_string(applied) + " applied, " + std::to_string(holding) + " in effect)").c_str(), check_ms);
  std::printf("| %-44s | %9.2fx |\n", "check_applied / (list_applied + reads)", check_ms / floor_ms);
  if (argc > 2) {
    std::ofstream(argv[2]) << "{\"applied\": " << applied << ", \"reads\": " << reads.size() << ", \"check_ms\": " << check_ms
                           << ", \"floor_ms\": " << floor_ms << "}\n";
  }
  std::filesystem::remove_all(folder);
  return check_ms <= 2 * floor_ms ? 0 : 3;
}
