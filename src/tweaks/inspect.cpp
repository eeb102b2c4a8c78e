#include "tweaks/inspect.h"

#include <algorithm>
#include <cstdio>

#include "platform/registry.h"
#include "tweaks/applied_list.h"
#include "tweaks/backup_trust.h"
#include "tweaks/mechanisms.h"

namespace kite {
namespace {

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string type_name(std::uint32_t type) {
  switch (type) {
    case reg_type::none: return "REG_NONE";
    case reg_type::sz: return "REG_SZ";
    case reg_type::expand_sz: return "REG_EXPAND_SZ";
    case reg_type::binary: return "REG_BINARY";
    case reg_type::dword: return "REG_DWORD";
    case reg_type::dword_big_endian: return "REG_DWORD_BIG_ENDIAN";
    case 6: return "REG_LINK";
    case reg_type::multi_sz: return "REG_MULTI_SZ";
    case 8: return "REG_RESOURCE_LIST";
    case 9: return "REG_FULL_RESOURCE_DESCRIPTOR";
    case 10: return "REG_RESOURCE_REQUIREMENTS_LIST";
    case reg_type::qword: return "REG_QWORD";
    default: return "type " + std::to_string(type);
  }
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Up to 16 bytes in hexadecimal pairs, then an ellipsis.
std::string bytes_text(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return "(empty)";
  std::string out;
  char pair[4];
  for (std::size_t i = 0; i < data.size() && i < 16; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", data[i]);
    if (!out.empty()) out += ' ';
    out += pair;
  }
  if (data.size() > 16) out += " \u2026";
  return out;
}

// Decimal; large numbers also in hexadecimal, the way they are usually written.
template <class Number>
std::string number_text(Number n) {
  std::string out = std::to_string(n);
  if (n >= 0x10000) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " (0x%llx)", static_cast<unsigned long long>(n));
    out += hex;
  }
  return out;
}

std::string bare_value_text(const RegValue& value) {
  switch (value.type) {
    case reg_type::dword:
      if (auto n = as_u32(value)) return number_text(*n);
      break;
    case reg_type::qword:
      if (auto n = as_u64(value)) return number_text(*n);
      break;
    case reg_type::sz:
    case reg_type::expand_sz:
      if (auto text = as_text(value)) return in_quotes(*text);
      break;
    case reg_type::multi_sz:
      if (auto text = as_text(value)) {
        std::string out;
        std::size_t start = 0;
        while (start <= text->size()) {
          const auto end = std::min(text->find('\n', start), text->size());
          if (!out.empty()) out += ", ";
          out += in_quotes(std::string_view(*text).substr(start, end - start));
          start = end + 1;
        }
        return out;
      }
      break;
    default: break;
  }
  return bytes_text(value.data);
}

}  // namespace

const Readings::Value& Readings::value(Hive hive, std::string_view path, std::string_view name) {
  const auto at = std::make_tuple(hive, folded(path), folded(name));
  if (const auto it = values_.find(at); it != values_.end()) return it->second;

  auto key_at = keys_.find({hive, std::get<1>(at)});
  if (key_at == keys_.end()) {
    key_at = keys_.emplace(std::make_pair(hive, std::get<1>(at)), machine_.open_key(hive, path, key_read)).first;
  }
  Value value = std::optional<RegValue>();
  const auto& key = key_at->second;
  if (!key) {
    if (key.error() != win_error::file_not_found) value = std::unexpected(key.error());
  } else if (auto read = machine_.query_value(*key, name)) {
    value = std::optional<RegValue>(std::move(*read));
  } else if (read.error() != win_error::file_not_found) {
    value = std::unexpected(read.error());
  }
  return values_.emplace(at, std::move(value)).first->second;
}

const Readings::ToolAnswer& Readings::tool(std::string_view program, const std::vector<std::string>& args) {
  std::vector<std::string> at{std::string(program)};
  at.insert(at.end(), args.begin(), args.end());
  if (const auto it = tools_.find(at); it != tools_.end()) return it->second;
  return tools_.emplace(at, machine_.run_tool(program, args)).first->second;
}

std::string_view row_state_text(RowState state) {
  switch (state) {
    case RowState::as_set: return "as set";
    case RowState::changed_since: return "changed since";
    case RowState::will_change: return "will change";
    case RowState::already_so: return "already so";
    case RowState::cant_check: return "can't check";
    case RowState::taken_over: return "set by another tweak";
  }
  return "can't check";
}

std::string_view effect_text(Effect effect) {
  switch (effect) {
    case Effect::in_effect: return "in effect";
    case Effect::partly: return "partly";
    case Effect::not_at_all: return "not at all";
    case Effect::cant_check: return "can't check";
  }
  return "can't check";
}

std::string registry_value_text(const RegValue& value, std::uint32_t written) {
  std::string out = bare_value_text(value);
  const bool plain = value.type == written && (written == reg_type::dword || written == reg_type::sz);
  if (!plain) out += " (" + type_name(value.type) + ")";
  return out;
}

std::string registry_value_text(const std::optional<RegValue>& value, std::uint32_t written) {
  return value ? registry_value_text(*value, written) : std::string(not_set_text);
}

std::string registry_setting_name(Hive hive, std::string_view path, std::string_view name) {
  return std::string(hive == Hive::local_machine ? "HKLM\\" : "HKCU\\") + std::string(path) +
         std::string(setting_separator) + std::string(name.empty() ? "(Default)" : name);
}

namespace {

// The rows of one tweak of this row, with its backup read and checked once.
std::vector<SettingView> rows_of(Readings& now, const Mechanism& mechanism, std::string_view id) {
  const auto trusted = load_trusted_backup(now.machine(), id, mechanism.trusts);
  return mechanism.inspect(now, id, trusted ? &*trusted : nullptr);
}

RowState state_of(const SettingView& row, bool applied) {
  if (!row.now) return RowState::cant_check;
  if (applied) {
    if (row.holds) return RowState::as_set;
    return row.overridden ? RowState::taken_over : RowState::changed_since;
  }
  return row.holds ? RowState::already_so : RowState::will_change;
}

}  // namespace

std::expected<Inspection, std::string> inspect_tweak(Machine& machine, std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  if (!mechanism) return std::unexpected("Unknown tweak: " + std::string(id));
  Readings now(machine);
  Inspection inspection;
  inspection.applied = backup_exists(machine, id);
  for (SettingView& row : rows_of(now, *mechanism, id)) {
    const RowState state = state_of(row, inspection.applied);
    inspection.rows.push_back({std::move(row), state});
  }
  return inspection;
}

Effect effect_of(const std::vector<SettingView>& rows) {
  std::size_t readable = 0, holding = 0;
  for (const SettingView& row : rows) {
    if (!row.now) continue;
    ++readable;
    if (row.holds || row.overridden) ++holding;
  }
  if (readable == 0) return Effect::cant_check;
  if (holding == readable) return Effect::in_effect;
  return holding == 0 ? Effect::not_at_all : Effect::partly;
}

std::vector<AppliedCheck> check_applied(Machine& machine) {
  Readings now(machine);
  std::vector<AppliedCheck> checks;
  for (const std::string& id : list_applied(machine)) {
    const Mechanism* mechanism = find_mechanism(id);
    if (!mechanism) continue;  // not a tweak of this version; the page drops it too
    checks.push_back({id, effect_of(rows_of(now, *mechanism, id))});
  }
  return checks;
}

}  // namespace kite
