#pragma once
// Every way a tweak can be switched on and off, one row each. apply_tweak, revert_tweak, the
// backup check and the per-tweak locks read this table and nothing else. Each mechanism defines
// its row in its own file and names it in its header (dns_mechanism in dns.h); the table in
// mechanisms.cpp only lists the rows, so a new mechanism is one file of its own and one line
// there.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/backup_trust.h"
#include "tweaks/inspect.h"

namespace kite {

// Puts a tweak's trusted records back, or runs the tweak's fixed way back. On failure the
// backup stays so that the user can try again. Success: a notice for the answer (what could not
// be put back because it is gone), usually empty.
using PutBack = TweakResult (*)(Machine& machine, std::string_view id, std::span<const Saved> records);

// A row names each member it sets (designated initialisers), so it reads without counting
// commas. Every row sets ids, apply, put_back, trusts and inspect (its file checks this when it
// compiles, with has_every_part); lock_key, user_records_only and user_settings a row may leave
// out.
struct Mechanism {
  std::string_view name;
  std::span<const std::string_view> (*ids)() = nullptr;                   // the tweaks it serves
  TweakResult (*apply)(Machine& machine, std::string_view id) = nullptr;  // records (first backup wins), then changes
  PutBack put_back = nullptr;
  RecordCheck trusts = nullptr;  // the records its tweaks can have written
  // The lock a tweak takes. Tweaks that change the same setting or read each other's backups
  // share one; nullptr: every tweak of the row has its own lock, named by its identifier.
  std::string_view (*lock_key)(std::string_view id) = nullptr;
  // Reads the tweak's settings back: one row per setting it touches, with the value before, the
  // value it sets and the value now. Changes nothing.
  Inspect inspect = nullptr;
  // True when every record the tweak writes is a HKEY_CURRENT_USER value or a key of the game's
  // settings file, so its backup can steer nothing the user could not change anyway and stays
  // in the user's folder. nullptr: no tweak of the row is such a tweak.
  bool (*user_records_only)(std::string_view id) = nullptr;
  // True when the tweak changes a setting of the signed-in user (a HKEY_CURRENT_USER value, the
  // game's settings file), which run as the system account would change the system's own.
  // nullptr: no tweak of the row changes one.
  bool (*user_settings)(std::string_view id) = nullptr;
};

// The parts a row cannot do without. The file that defines a row checks it right below it:
//   static_assert(has_every_part(dns_mechanism));
constexpr bool has_every_part(const Mechanism& row) {
  return !row.name.empty() && row.ids && row.apply && row.put_back && row.trusts && row.inspect;
}

// The put_back of a row whose way back has nothing to add to the answer.
template <std::expected<void, std::string> (*put_back)(Machine&, std::string_view, std::span<const Saved>)>
TweakResult without_notice(Machine& machine, std::string_view id, std::span<const Saved> records) {
  if (auto done = put_back(machine, id, records); !done) return std::unexpected(done.error());
  return std::string();
}

// Every row, in the table's order.
std::span<const Mechanism* const> mechanisms();

// The row that serves this tweak; nullptr for an unknown identifier.
const Mechanism* find_mechanism(std::string_view id);

// The folder that keeps this tweak's backup: the user's when its row says its records are all
// the user's own, else the protected one (for an unknown identifier too).
BackupPlace backup_place(std::string_view id);
// The same for a known tweak; none for an unknown identifier.
std::optional<BackupPlace> known_backup_place(std::string_view id);

// Whether the tweak changes a setting of the signed-in user (see Mechanism::user_settings).
bool changes_user_settings(std::string_view id);

// load_trusted_backup and take_backup_for_apply (backup_trust.h) with the `trusts` of the row
// that serves the tweak, the check revert_tweak and the read-back use too: a mechanism's apply,
// and its reads of its sibling tweaks' backups, never name a check beside the row's. An unknown
// identifier has no trusted backup, and its apply fails as an unknown tweak.
std::optional<std::vector<Saved>> load_trusted_backup(Machine& machine, std::string_view id);
std::expected<BackupForApply, std::string> take_backup_for_apply(Machine& machine, std::string_view id);

}  // namespace kite
