#include "tweaks/revert.h"

#include <charconv>
#include <vector>

#include "platform/registry.h"
#include "tweaks/backup_trust.h"
#include "tweaks/registry_plans.h"
#include "tweaks/tweak_locks.h"

namespace kite {
namespace {

constexpr std::string_view nothing_to_revert_text = "Already at your original settings";

using PutBack = std::expected<void, std::string> (*)(Machine& machine, std::string_view id,
                                                     std::span<const Saved> records);

struct RevertRoute {
  std::string_view id;
  RecordCheck trusts;  // which records this tweak can have written
  PutBack put_back;    // the recorded state back, or the tweak's fixed way back
};

// Tweaks reverted by something other than their registry plan. Each mechanism adds its rows;
// a backup of an id found neither here nor among the plans is never acted on.
constexpr std::array<RevertRoute, 0> revert_routes{};


std::expected<void, std::string> put_back_plan(Machine& machine, std::string_view,
                                               std::span<const Saved> records) {
  for (const Saved& record : records) {
    // The trust check has let only Reg records through.
    if (auto done = put_back_reg(machine, std::get<saved::Reg>(record)); !done) return done;
  }
  return {};
}

constexpr RevertRoute plan_route{"", &is_own_plan_record, &put_back_plan};

const RevertRoute* find_route(std::string_view id) {
  if (!registry_plan(id).empty()) return &plan_route;
  for (const RevertRoute& route : revert_routes) {
    if (route.id == id) return &route;
  }
  return nullptr;
}

// The start type the apply replaced, when it let the service start on its own or on demand.
bool was_startable(std::span<const Saved> records, std::string_view service) {
  const std::string path = std::string(services_prefix) + std::string(service);
  for (const Saved& record : records) {
    const auto* reg = std::get_if<saved::Reg>(&record);
    if (!reg || reg->path != path || reg->name != "Start" || !reg->old) continue;
    const RegValue& old = *reg->old;
    if (old.type == reg_type::dword && !old.data.empty() && (old.data[0] == 2 || old.data[0] == 3)) {
      return true;
    }
  }
  return false;
}

void restart_services(Machine& machine, std::string_view id, std::span<const Saved> records) {
  for (std::string_view service : services_to_stop(id)) {
    if (was_startable(records, service)) (void)machine.run_tool("sc", {"start", std::string(service)});
  }
}

std::optional<std::int32_t> recorded_number(std::span<const Saved> records, std::string_view name) {
  for (const Saved& record : records) {
    const auto* reg = std::get_if<saved::Reg>(&record);
    if (!reg || reg->name != name || !reg->old || reg->old->type != reg_type::sz) continue;
    std::string text = utf8_from_utf16le(reg->old->data.data(), reg->old->data.size());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (auto number = parse_i32(text)) return number;
  }
  return std::nullopt;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::uint32_t restored_type(std::uint32_t recorded) {
  switch (recorded) {
    case reg_type::sz:
    case reg_type::expand_sz:
    case reg_type::binary:
    case reg_type::dword:
    case reg_type::multi_sz:
    case reg_type::qword: return recorded;
    default: return reg_type::binary;
  }
}

std::expected<void, std::string> put_back_reg(Machine& machine, const saved::Reg& record) {
  const Hive hive = hive_of(record.hklm);
  if (!record.old) {
    auto key = machine.open_key(hive, record.path, key_set_value);
    if (!key) return {};  // no key, so no value to remove
    auto deleted = machine.delete_value(*key, record.name);
    if (!deleted && deleted.error() != win_error::file_not_found) {
      return std::unexpected(registry_error_text(machine, deleted.error()));
    }
    return {};
  }
  auto key = machine.create_key(hive, record.path);
  if (!key) return std::unexpected(registry_error_text(machine, key.error()));
  const RegValue value{restored_type(record.old->type), record.old->data};
  if (auto set = machine.set_value(*key, record.name, value); !set) {
    return std::unexpected(registry_error_text(machine, set.error()));
  }
  return {};
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::array<std::int32_t, 3> recorded_mouse_settings(std::span<const Saved> records) {
  return {recorded_number(records, "MouseThreshold1").value_or(6),
          recorded_number(records, "MouseThreshold2").value_or(10),
          recorded_number(records, "MouseSpeed").value_or(1)};
}

TweakResult revert_tweak(Machine& machine, std::string_view id) {
  const RevertRoute* route = find_route(id);
  if (!route) return std::string(nothing_to_revert_text);

  TweakLock lock(id);
  const auto records = load_trusted_backup(machine, id, route->trusts);
  if (!records) return std::string(nothing_to_revert_text);

  if (auto done = route->put_back(machine, id, *records); !done) return std::unexpected(done.error());

  restart_services(machine, id, *records);
  if (id == "mouse_accel_off") (void)machine.set_mouse(recorded_mouse_settings(*records));
  delete_backup(machine, id);
  return "Reverted";
}

}  // namespace kite
