#include "tweaks/tweak_locks.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "tweaks/apply.h"
#include "tweaks/mechanisms.h"
#include "platform/folder_name.h"

namespace kite {
namespace {

struct KeyState {
  int users = 0;  // the holder and everyone waiting
  bool held = false;
};

// An entry lives only while some call holds or waits for its key, so the table stays as small
// as the number of tweaks in flight.
struct LockTable {
  std::mutex guard;
  std::condition_variable released;
  std::map<std::string, KeyState, std::less<>> keys;
};

LockTable& lock_table() {
  static LockTable table;
  return table;
}

// Joins the key's waiters and waits until it is free or the deadline passes; false when it
// passed (and the call has left the waiters again).
bool enter(const std::string& key, std::optional<std::chrono::steady_clock::time_point> deadline) {
  LockTable& table = lock_table();
  std::unique_lock guard(table.guard);
  KeyState& state = table.keys[key];  // map nodes stay put while other keys come and go
  ++state.users;
  const auto free = [&] { return !state.held; };
  if (!deadline) {
    table.released.wait(guard, free);
  } else if (!table.released.wait_until(guard, *deadline, free)) {
    if (--state.users == 0) table.keys.erase(key);
    return false;
  }
  state.held = true;
  return true;
}

void leave(const std::string& key) {
  LockTable& table = lock_table();
  {
    std::lock_guard guard(table.guard);
    auto it = table.keys.find(key);
    it->second.held = false;
    if (--it->second.users == 0) table.keys.erase(it);
  }
  table.released.notify_all();
}

}  // namespace

std::string_view tweak_lock_key(std::string_view id) {
  const Mechanism* mechanism = find_mechanism(id);
  if (mechanism && mechanism->lock_key) return mechanism->lock_key(id);
  return id;
}

BackupPlace tweak_lock_place(std::string_view id) {
  // Every key that some tweak keeping its backup in the protected folder takes.
  static const auto protected_keys = [] {
    std::map<std::string, bool, std::less<>> keys;
    for (const Mechanism* mechanism : mechanisms()) {
      for (const std::string_view tweak : mechanism->ids()) {
        auto& guarded = keys[std::string(tweak_lock_key(tweak))];
        guarded = guarded || backup_place(tweak) == BackupPlace::protected_folder;
      }
    }
    return keys;
  }();
  const auto found = protected_keys.find(tweak_lock_key(id));
  if (found != protected_keys.end()) return found->second ? BackupPlace::protected_folder : BackupPlace::user;
  return backup_place(id);
}

std::expected<HeldFolder, std::string> lock_folder(Machine& machine, BackupPlace place) {
  static constexpr std::string_view below[] = {folder_name, "locks"};
  const bool user = place == BackupPlace::user;
  const auto known = user ? machine.local_app_data() : machine.program_data();
  if (!known) {
    return std::unexpected(std::string(user ? "Couldn't find your AppData folder" : "Couldn't find the ProgramData folder"));
  }
  const bool writable = user || machine.may_change_program_data();
  auto folder = open_folder_below(*known, below, FolderRules{writable, !user, writable});
  if (folder) return std::move(*folder);
  if (folder.error().kind == FolderError::Kind::unusable) {
    if (!user) {
      return std::unexpected("Couldn't use the lock folder: " + folder.error().text + ". " +
                             std::string(unusable_protected_folder_advice));
    }
    return std::unexpected("Couldn't use the lock folder: " + folder.error().text);
  }
  return std::unexpected("Couldn't create the lock folder: " + folder.error().text);
}

TweakLock::TweakLock(std::string_view id) : key_(tweak_lock_key(id)), in_table_(true) { enter(key_, std::nullopt); }

std::expected<TweakLock, std::string> TweakLock::take(Machine& machine, std::string_view id,
                                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  TweakLock lock;
  lock.key_ = std::string(tweak_lock_key(id));
  if (!enter(lock.key_, deadline)) return std::unexpected(std::string(lock_busy_text));
  lock.in_table_ = true;

  // Beside the backups rather than among them, so the backup folder holds only backups.
  const BackupPlace place = tweak_lock_place(id);
  const bool writable = place == BackupPlace::user || machine.may_change_program_data();
  auto folder = lock_folder(machine, place);
  if (!folder) {
    // Without rights the protected folder is made by nobody: until an administrator's run has
    // made it there is nothing to wait for, and this run can change nothing kept there.
    if (!writable) return lock;
    return std::unexpected(folder.error());
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Beside the protected backups, the administrators' alone: a program of the user that could
  // open it could hold it, and keep every elevated change of the tweak waiting.
  const auto readers = place == BackupPlace::protected_folder ? LockReaders::owner : LockReaders::folder;
  auto file = lock_file_in(*folder, lock.key_ + ".lock", std::max(left, std::chrono::milliseconds(0)), readers);
  if (!file) {
    switch (file.error().kind) {
      case LockFailure::Kind::busy: return std::unexpected(std::string(lock_busy_text));
      case LockFailure::Kind::missing: return lock;
      case LockFailure::Kind::failed:
        return std::unexpected("Couldn't open the lock of this tweak: " + file.error().text);
    }
  }
  lock.across_processes_.emplace(std::move(*file));
  return lock;
}

TweakLock::TweakLock(TweakLock&& other) noexcept
    : key_(std::move(other.key_)),
      in_table_(std::exchange(other.in_table_, false)),
      across_processes_(std::move(other.across_processes_)) {
  other.across_processes_.reset();
}

TweakLock::~TweakLock() {
  across_processes_.reset();
  if (in_table_) leave(key_);
}

}  // namespace kite
