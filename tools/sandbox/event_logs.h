#pragma once
// The sandbox's event logs: machine.json "event_logs" maps each log's name to its number of
// records; a machine without the entry has Windows' usual logs. wevtutil and the event-log
// script share these rules.

#include <cstdint>
#include <string>
#include <vector>

#include "standin.h"

namespace kite::standin {

std::vector<std::string> event_log_names(Context& ctx);

enum class ClearOutcome { cleared, access_denied, not_found, failed };
ClearOutcome clear_event_log(Context& ctx, const std::string& name);

}  // namespace kite::standin
