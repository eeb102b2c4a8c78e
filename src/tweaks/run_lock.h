#pragma once
// One change run at a time: a batch (a profile, a revert of everything, the boost, a page's
// batch) and every single switch hold the run lock, so two runs of the same rights never
// interleave tweak by tweak and leave a machine that matches neither. A single switch and a batch of the command line
// wait for another run; a batch of the page is answered another_run_text instead. The lock holds across processes through a lock file
// beside the per-tweak ones; within one process every holder shares it, since the batch's own
// switches take it again and that process's calls already keep out of each other's way per tweak.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace kite {

class RunLock {
 public:
  RunLock(RunLock&& other) noexcept : held_(other.held_) { other.held_ = false; }
  RunLock& operator=(RunLock&&) = delete;
  RunLock(const RunLock&) = delete;
  ~RunLock();

 private:
  friend RunLock wait_for_run_lock(Machine&, const std::function<void()>&);
  friend std::optional<RunLock> try_run_lock(Machine&);
  RunLock() = default;
  bool held_ = true;
};

// Waits while a run of another process holds the lock; `waiting` is called once, before the
// wait, only when there is one to wait for. Without a usable folder for the lock file the run
// goes ahead unlocked: the call that needs that folder reports it.
RunLock wait_for_run_lock(Machine& machine, const std::function<void()>& waiting = {});
// Nothing when a run of another process holds it now.
std::optional<RunLock> try_run_lock(Machine& machine);

// Its lock file, beside the lock files of the tweaks (its name holds a dash, which no tweak
// identifier has): beside the protected backups, the administrators' alone, for a run that may
// change them, in the user's folder otherwise; nothing without a usable folder for it.
std::optional<std::filesystem::path> run_lock_file(Machine& machine);

inline constexpr std::string_view another_run_text =
    "Another change is running in Kite Zozovovaz. Try again once it has finished.";
inline constexpr std::string_view waiting_for_run_text =
    "Another change is running in Kite Zozovovaz; waiting for it to finish.";

// A run the page holds from the start of one of its batches to the end of it (the page's
// batches are sent one switch at a time). Answers another_run_text when another process runs.
std::expected<void, std::string> hold_run_for_page(Machine& machine);
// Ends one such hold; a hold that is not there is no error.
void end_page_run();
// Ends every hold the page took: a page that reloads, or whose browser was started afresh, can
// no longer end the batches it began, and a hold left behind would refuse every batch after.
// A switch still running keeps its own hold until it is done.
void end_every_page_run();

}  // namespace kite
