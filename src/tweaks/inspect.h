#pragma once
// What a tweak changes, side by side: the value before (from its trusted backup), the value it
// sets and the value now, one row per setting. Every mechanism reads its own settings back; this
// file holds what they share and the two questions asked of all of them.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/machine.h"
#include "tweaks/backup_store.h"

namespace kite {

// Between the parts of a setting's name: "HKLM\\...\\Key › Name".
inline constexpr std::string_view setting_separator = " \u203a ";

// A setting that does not exist, shown for a value before and now.
inline constexpr std::string_view not_set_text = "not set";

// One setting a tweak touches, as its mechanism reads it.
struct SettingView {
  std::string setting;                // a readable name: "HKLM\...\Key › Name", "Balanced › ..."
  std::optional<std::string> before;  // from the trusted backup; absent without one
  std::string sets;                   // what the tweak writes
  std::optional<std::string> now;     // absent: the mechanism cannot read it back
  bool holds = false;                 // the value now is what the tweak sets
  // The value now is what another applied tweak of the program sets there: switched on later,
  // it overrides this one by the player's own choice, so the check does not count it undone.
  bool overridden = false;
  friend bool operator==(const SettingView&, const SettingView&) = default;
};

// One look at the machine. Each registry value and each tool's answer is read once, however
// many tweaks ask for it, so checking every applied tweak is one pass.
class Readings {
 public:
  using Value = std::expected<std::optional<RegValue>, SysError>;  // none: not set
  using ToolAnswer = std::expected<std::string, std::string>;

  explicit Readings(Machine& machine) : machine_(machine) {}
  Machine& machine() { return machine_; }

  const Value& value(Hive hive, std::string_view path, std::string_view name);
  const ToolAnswer& tool(std::string_view program, const std::vector<std::string>& args);

 private:
  Machine& machine_;
  // Registry paths and names are compared without regard to ASCII case, as Windows does.
  std::map<std::pair<Hive, std::string>, std::expected<RegKey, SysError>> keys_;
  std::map<std::tuple<Hive, std::string, std::string>, Value> values_;
  std::map<std::vector<std::string>, ToolAnswer> tools_;
};

// A mechanism's rows for one tweak. `trusted` is its backup when one is there and passes the
// tweak's check, else null: then no row shows a value before.
using Inspect = std::vector<SettingView> (*)(Readings& now, std::string_view id,
                                             const std::vector<Saved>* trusted);

// `taken_over`: another applied tweak wrote the setting since, by the player's own choice; like
// the check of every applied tweak, the preview does not call that undone.
enum class RowState : std::uint8_t { as_set, changed_since, will_change, already_so, cant_check, taken_over };
std::string_view row_state_text(RowState state);

struct InspectedRow {
  SettingView view;
  RowState state;
};

struct Inspection {
  bool applied = false;  // a backup is there, as the applied list shows it
  std::vector<InspectedRow> rows;
};

// The rows of one tweak; "Unknown tweak: {id}" when no mechanism serves it. Changes nothing.
std::expected<Inspection, std::string> inspect_tweak(Machine& machine, std::string_view id);

enum class Effect : std::uint8_t { in_effect, partly, not_at_all, cant_check };
std::string_view effect_text(Effect effect);

// The rows of an applied tweak, summed up: every row that can be read holds (or is overridden
// by another applied tweak), some, none, or none can be read.
Effect effect_of(const std::vector<SettingView>& rows);

struct AppliedCheck {
  std::string id;
  Effect effect;
};

// Every applied tweak that a mechanism serves, in the applied list's order. Read-only.
std::vector<AppliedCheck> check_applied(Machine& machine);

// A registry value as a person reads it: 1, "High", 01 02 (REG_BINARY). The type is named
// unless it is the one the tweak writes (`written`) and that is REG_DWORD or REG_SZ.
std::string registry_value_text(const RegValue& value, std::uint32_t written);
// The same for a value that may not exist.
std::string registry_value_text(const std::optional<RegValue>& value, std::uint32_t written);

// "HKLM\{path} › {name}" (HKCU for the current user's hive).
std::string registry_setting_name(Hive hive, std::string_view path, std::string_view name);

}  // namespace kite
