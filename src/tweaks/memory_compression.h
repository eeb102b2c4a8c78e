#pragma once
// Memory compression, switched off through the memory manager's PowerShell cmdlets. Before the
// change a marker records whether it was on; the revert switches it on again only then.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"
#include "tweaks/inspect.h"
#include "tweaks/mechanisms.h"

namespace kite {

inline constexpr std::string_view memory_compression_query = "(Get-MMAgent).MemoryCompression";
inline constexpr std::string_view memory_compression_off = "Disable-MMAgent -MemoryCompression";
inline constexpr std::string_view memory_compression_on = "Enable-MMAgent -MemoryCompression";

std::span<const std::string_view> memory_compression_ids();

TweakResult disable_memory_compression(Machine& machine, std::string_view id);
std::expected<void, std::string> put_back_memory_compression(Machine& machine, std::string_view id,
                                                             std::span<const Saved> records);
// The marker memory_compression_marker / was_on with a REG_DWORD of 0 or 1.
bool is_memory_compression_marker(std::string_view id, const Saved& record);

// What the query printed, read as on or off; a failed query counts as on.
bool compression_was_on(const std::expected<std::string, std::string>& query);

// One row: memory compression, before (from the marker), off, and what the memory manager says now.
std::vector<SettingView> inspect_memory_compression(Readings& now, std::string_view id,
                                                    const std::vector<Saved>* trusted);

// The row of the mechanism table that serves the memory compression tweak.
extern const Mechanism memory_compression_mechanism;

}  // namespace kite
