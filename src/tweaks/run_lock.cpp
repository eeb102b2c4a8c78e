#include "tweaks/run_lock.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/file_lock.h"
#include "tweaks/backup_store.h"
#include "tweaks/tweak_locks.h"

namespace kite {

namespace {

constexpr std::string_view run_lock_name = "change-run.lock";

// Where this run's lock lives: beside the protected backups when this run may change them, the
// administrators' alone there, so that no program of the user can hold an elevated run back;
// otherwise in the user's folder, which every run can write. Reached as the per-tweak locks are,
// never through a link.
struct RunLockPlace {
  HeldFolder folder;
  LockReaders readers;
};

std::optional<RunLockPlace> run_lock_place(Machine& machine) {
  const bool elevated = machine.may_change_program_data();
  auto folder = lock_folder(machine, elevated ? BackupPlace::protected_folder : BackupPlace::user);
  if (!folder) return std::nullopt;
  return RunLockPlace{std::move(*folder), elevated ? LockReaders::owner : LockReaders::folder};
}

}  // namespace

std::optional<std::filesystem::path> run_lock_file(Machine& machine) {
  const auto place = run_lock_place(machine);
  if (!place) return std::nullopt;
  return place->folder.path() / run_lock_name;
}

namespace {

// Within one process every holder shares the lock: a batch's own switches take it again.
struct RunState {
  std::mutex guard;
  std::condition_variable changed;  // a wait for another process ended
  int holders = 0;
  bool waiting = false;  // a caller here waits for another process; the others wait behind it
  std::optional<FileLock> across_processes;
  std::vector<RunLock> page_holds;
};

RunState& run_state() {
  static RunState state;
  return state;
}

enum class Wait : bool { no, yes };

// Answers false only when it may not wait and another process holds the lock (or a caller here
// is already waiting for it).
bool take(Machine& machine, Wait wait, const std::function<void()>& waiting) {
  RunState& state = run_state();
  std::unique_lock guard(state.guard);
  for (;;) {
    if (state.holders > 0) {
      ++state.holders;
      return true;
    }
    if (!state.waiting) break;
    if (wait == Wait::no) return false;
    state.changed.wait(guard);
  }
  if (const auto place = run_lock_place(machine)) {
    auto now = lock_file_in(place->folder, run_lock_name, std::chrono::milliseconds(0), place->readers);
    if (now) {
      state.across_processes = std::move(*now);
    } else if (now.error().kind == LockFailure::Kind::busy) {
      if (wait == Wait::no) return false;
      // The file lock is waited for without the guard, so that a caller that may not wait is
      // answered meanwhile.
      state.waiting = true;
      guard.unlock();
      if (waiting) waiting();
      auto later = lock_file_in(place->folder, run_lock_name, std::chrono::hours(1), place->readers);
      while (!later && later.error().kind == LockFailure::Kind::busy) {
        later = lock_file_in(place->folder, run_lock_name, std::chrono::hours(1), place->readers);
      }
      guard.lock();
      state.waiting = false;
      if (later) state.across_processes.emplace(std::move(*later));
      state.changed.notify_all();
    }
  }
  // Without a usable lock file the run goes ahead: what it changes reports that folder's problem.
  ++state.holders;
  return true;
}

}  // namespace

RunLock::~RunLock() {
  if (!held_) return;
  RunState& state = run_state();
  std::lock_guard guard(state.guard);
  if (--state.holders == 0) state.across_processes.reset();
}

RunLock wait_for_run_lock(Machine& machine, const std::function<void()>& waiting) {
  (void)take(machine, Wait::yes, waiting);
  return RunLock();
}

std::optional<RunLock> try_run_lock(Machine& machine) {
  if (!take(machine, Wait::no, {})) return std::nullopt;
  return RunLock();
}

namespace {
std::mutex page_guard;
}  // namespace

std::expected<void, std::string> hold_run_for_page(Machine& machine) {
  auto lock = try_run_lock(machine);
  if (!lock) return std::unexpected(std::string(another_run_text));
  std::lock_guard guard(page_guard);
  run_state().page_holds.push_back(std::move(*lock));
  return {};
}

void end_page_run() {
  std::optional<RunLock> ended;  // released outside the guard
  std::lock_guard guard(page_guard);
  auto& holds = run_state().page_holds;
  if (holds.empty()) return;
  ended.emplace(std::move(holds.back()));
  holds.pop_back();
}

void end_every_page_run() {
  std::vector<RunLock> ended;  // released outside the guard
  std::lock_guard guard(page_guard);
  ended.swap(run_state().page_holds);
}

}  // namespace kite
