#include "tweaks/revert.h"

#include "tweaks/mechanisms.h"
#include "tweaks/registry_plans.h"
#include "tweaks/registry_values.h"
#include "tweaks/run_lock.h"
#include "tweaks/tweak_locks.h"

namespace kite {
namespace {

constexpr std::string_view nothing_to_revert_text = "Already at your original settings";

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
  std::optional<RegValue> value;
  if (record.old) value = RegValue{restored_type(record.old->type), record.old->data};
  if (auto done = write_or_delete_value(machine, hive_of(record.hklm), record.path, record.name, value);
      !done) {
    return std::unexpected(registry_error_text(machine, done.error()));
  }
  return {};
}

TweakResult revert_tweak(Machine& machine, std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  if (!mechanism) return std::string(nothing_to_revert_text);

  const RunLock run = wait_for_run_lock(machine);
  // A folder that cannot be trusted may hold this tweak's backup: that is said, not taken for
  // "nothing to put back" (and named as the backups' folder, before the lock on the same way).
  if (auto refused = refused_backup_folder(machine, backup_place(id))) return std::unexpected(std::move(*refused));
  const auto lock = TweakLock::take(machine, id);
  if (!lock) return std::unexpected(lock.error());
  const auto records = load_trusted_backup(machine, id, mechanism->trusts);
  if (!records) return std::string(nothing_to_revert_text);
  // A backup that could not be removed afterwards would keep the tweak on after its settings went back.
  if (auto usable = backup_folder_for_change(machine, id); !usable) return std::unexpected(usable.error());

  auto transaction = machine.begin_transaction();
  const auto done = mechanism->put_back(machine, id, *records);
  const auto written = transaction.commit();
  if (!done) return std::unexpected(done.error());
  // The backup goes only once what it held is back in the registry.
  if (!written) return std::unexpected(written.error());

  if (auto removed = remove_backup(machine, id); !removed) return std::unexpected(removed.error());
  return "Reverted";
}

}  // namespace kite
