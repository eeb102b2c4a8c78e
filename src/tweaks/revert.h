#pragma once
// Switching one tweak off: its backup is put back record by record, the services the apply
// stopped are started again, and the backup is removed only when everything went back.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "tweaks/apply.h"
#include "tweaks/backup_store.h"

namespace kite {

TweakResult revert_tweak(Machine& machine, std::string_view id);

// Writes one recorded registry value back, or deletes it when it had not existed.
std::expected<void, std::string> put_back_reg(Machine& machine, const saved::Reg& record);

// The registry type a recorded value is written back with: the common types keep their own
// code, everything else becomes REG_BINARY with the same bytes.
std::uint32_t restored_type(std::uint32_t recorded);

// Threshold 1, threshold 2 and speed from the records, each falling back to the system's
// defaults 6, 10 and 1 when no record holds a usable number.
std::array<std::int32_t, 3> recorded_mouse_settings(std::span<const Saved> records);

// Decimal text of a signed 32-bit number, optional sign, surrounding white space allowed.
std::optional<std::int32_t> parse_i32(std::string_view text);

}  // namespace kite
