#pragma once
// A backup counts only when every record in it is one the tweak itself could have written;
// anything else is treated like a file that does not parse. (What a record may hold is not
// checked here: the backups whose reverts write beyond the user's own settings live in a folder
// only administrators can change.)

#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "tweaks/backup_store.h"
#include "tweaks/registry_plans.h"

namespace kite {

// A Reg record whose hive, path and value name are one of the plan's rows.
bool is_plan_record(std::span<const RegWrite> plan, const Saved& record);

using RecordCheck = bool (*)(std::string_view id, const Saved& record);

// load_backup, then nothing unless every record passes the tweak's check.
std::optional<std::vector<Saved>> load_trusted_backup(Machine& machine, std::string_view id,
                                                      RecordCheck check);

// The check for a registry plan tweak.
bool is_own_plan_record(std::string_view id, const Saved& record);

// A plan that writes only HKEY_CURRENT_USER values and stops no service.
bool is_user_registry_plan(std::string_view id);
// True when any value of the tweak's registry plan is a HKEY_CURRENT_USER one.
bool touches_user_registry(std::string_view id);

// What an apply starts from: the trusted backup when there is one (the first backup wins), else
// nothing recorded yet. A backup file that cannot be used (it does not parse, or fails the check)
// is first set aside under a name the applied list does not show, and `notice` tells the user
// so once; it is never overwritten, since it may hold the only record of the original state.
struct BackupForApply {
  // The answer with the notice, if any, after it.
  std::string with_notice(std::string answer) const {
    return notice.empty() ? answer : answer + (answer.ends_with('.') ? " " : ". ") + notice;
  }

  std::vector<Saved> records;
  bool existed = false;  // a trusted backup was there before this call
  std::string notice;    // empty, or a sentence to add to the answer
};
std::expected<BackupForApply, std::string> take_backup_for_apply(Machine& machine,
                                                                 std::string_view id,
                                                                 RecordCheck check);

}  // namespace kite
