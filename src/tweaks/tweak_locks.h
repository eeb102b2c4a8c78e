#pragma once
// One lock per tweak, so that an apply and a revert of the same tweak never interleave: the
// backup check, the recording and the change happen as one step. The lock holds among the
// threads of this process and, through a lock file in the folder beside the tweak's backups,
// among processes (the window and the command-line tool, or two windows).

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/machine.h"
#include "tweaks/backup_store.h"

namespace kite {

// How long a change waits for the lock of its tweak before it gives up, changing nothing.
inline constexpr std::chrono::seconds tweak_lock_limit{30};
inline constexpr std::string_view lock_busy_text =
    "Another program is changing this tweak right now. Try again in a moment.";

class TweakLock {
 public:
  // Blocks until no other holder of the same tweak's lock is left in this process.
  explicit TweakLock(std::string_view id);
  // Also in every other process: "KiteZozovovaz\\locks\\{lock}.lock" beside the backup folder
  // the lock's tweaks keep their backups in (the protected one when any of them does), reached
  // as that folder is. Error: lock_busy_text when it is not free within `limit`, or why the
  // lock cannot be had; then nothing may be changed.
  static std::expected<TweakLock, std::string> take(Machine& machine, std::string_view id,
                                                    std::chrono::milliseconds limit = tweak_lock_limit);
  ~TweakLock();
  TweakLock(TweakLock&& other) noexcept;
  TweakLock& operator=(TweakLock&&) = delete;
  TweakLock(const TweakLock&) = delete;
  TweakLock& operator=(const TweakLock&) = delete;

 private:
  TweakLock() = default;
  std::string key_;
  bool in_table_ = false;
  std::optional<FileLock> across_processes_;
};

// The name of the lock a tweak takes: its own identifier, or the lock its mechanism's tweaks
// share because they read each other's backups.
std::string_view tweak_lock_key(std::string_view id);
// Where that lock lives: beside the protected backups when any tweak that takes it keeps its
// backup there, so that a lock an elevated change waits on is never the user's to hold open.
BackupPlace tweak_lock_place(std::string_view id);

// The folder of the lock files beside the place's backups, reached as the backup folder is
// (created when this process may write there; no link on the way). Error: the user's sentence.
std::expected<HeldFolder, std::string> lock_folder(Machine& machine, BackupPlace place);

}  // namespace kite
