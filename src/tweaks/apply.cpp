#include "tweaks/apply.h"

#include "tweaks/backup_store.h"
#include "tweaks/mechanisms.h"
#include "tweaks/run_lock.h"
#include "tweaks/tweak_locks.h"

namespace kite {

std::string registry_error_text(Machine& machine, SysError code) {
  if (code == win_error::access_denied) return std::string(access_denied_text);
  return machine.error_description(code) + " (os error " + std::to_string(code) + ")";
}

TweakResult apply_tweak(Machine& machine, std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  if (!mechanism) return std::unexpected("Unknown tweak: " + std::string(id));
  // Never in the middle of another process's batch: waits for its end.
  const RunLock run = wait_for_run_lock(machine);
  // Nothing changes unless its record can be kept: a change made first and then not recorded
  // could never be switched off. Asked before the lock, whose folder lies on the same way, so
  // that a refused folder is named as the backups' one.
  if (auto usable = backup_folder_for_change(machine, id); !usable) return std::unexpected(usable.error());
  const auto lock = TweakLock::take(machine, id);
  if (!lock) return std::unexpected(lock.error());
  auto transaction = machine.begin_transaction();
  auto applied = mechanism->apply(machine, id);
  if (auto written = transaction.commit(); !written && applied) return std::unexpected(written.error());
  return applied;
}

}  // namespace kite
