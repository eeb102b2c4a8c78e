#include "tweaks/memory_compression.h"

#include <algorithm>
#include <array>

#include "platform/process.h"
#include "platform/registry_tree.h"
#include "tweaks/backup_trust.h"
#include "platform/registry.h"
#include "tweaks/marker_record.h"

namespace kite {
namespace {

constexpr std::array<std::string_view, 1> ids{"disable_memory_compression"};
constexpr MarkerRule marker{"memory_compression_marker", "was_on", MarkerOld::dword_flag};

bool says_was_on(const Saved& record) {
  const auto* reg = std::get_if<saved::Reg>(&record);
  return reg && reg->old && reg->old->type == reg_type::dword && !reg->old->data.empty() &&
         reg->old->data[0] == 1;
}

}  // namespace

std::span<const std::string_view> memory_compression_ids() { return ids; }

bool compression_was_on(const std::expected<std::string, std::string>& query) {
  return !query || names_equal(trim_white(*query), "True");
}

bool is_memory_compression_marker(std::string_view id, const Saved& record) {
  return id == ids[0] && is_marker(marker, record);
}

TweakResult disable_memory_compression(Machine& machine, std::string_view id) {
  if (id != ids[0]) return std::unexpected("Unknown tweak: " + std::string(id));

  const bool was_on = compression_was_on(run_powershell(machine, memory_compression_query));
  auto backup = take_backup_for_apply(machine, id);
  if (!backup) return std::unexpected(backup.error());
  if (!backup->existed) {
    const std::vector<Saved> records{marker_record(marker.path, marker.name, marker_flag(was_on))};
    if (auto saved = save_backup(machine, id, records); !saved) {
      return std::unexpected(backup->with_notice(saved.error()));
    }
  }
  if (auto off = run_powershell(machine, memory_compression_off); !off) {
    // Nothing changed, so a marker saved a moment ago would only show the tweak as on.
    if (!backup->existed) delete_backup(machine, id);
    return std::unexpected(backup->with_notice(off.error()));
  }
  return backup->with_notice("Memory compression disabled");
}

std::expected<void, std::string> put_back_memory_compression(Machine& machine, std::string_view,
                                                             std::span<const Saved> records) {
  if (!std::any_of(records.begin(), records.end(), says_was_on)) return {};
  if (auto on = run_powershell(machine, memory_compression_on); !on) return std::unexpected(on.error());
  return {};
}

std::vector<SettingView> inspect_memory_compression(Readings& now, std::string_view,
                                                    const std::vector<Saved>* trusted) {
  SettingView row{"Memory manager" + std::string(setting_separator) + "Memory compression", std::nullopt, "off",
                  std::nullopt, false};
  if (trusted && !trusted->empty()) {
    // The trust check has let only the marker through, with a flag of 0 or 1.
    const auto& old = std::get<saved::Reg>(trusted->front()).old;
    row.before = old && as_u32(*old) == 1u ? "on" : "off";
  }
  // A read that fails says nothing about the state: the row cannot be checked.
  const auto lines = now.shell_lines("compression");
  if (lines && !lines->empty()) {
    const bool on = compression_was_on(std::string(lines->front().front()));
    row.now = on ? "on" : "off";
    row.holds = !on;
  }
  return {row};
}

constexpr Mechanism memory_compression_mechanism{
    .name = "memory compression",
    .ids = &memory_compression_ids,
    .apply = &disable_memory_compression,
    .put_back = &without_notice<&put_back_memory_compression>,
    .trusts = &is_memory_compression_marker,
    .inspect = &inspect_memory_compression,
};
static_assert(has_every_part(memory_compression_mechanism));

}  // namespace kite
