#pragma once
// One snapshot of the machine for the dashboard: processor, memory, graphics card and Windows
// name. Every source that fails has a fixed fallback, so the snapshot itself never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/machine.h"

namespace kite {

struct SystemInfo {
  std::string cpu_name;
  std::uint64_t cores = 0;
  std::uint64_t threads = 0;
  double cpu_ghz = 0;
  double ram_total_gb = 0;
  double ram_used_gb = 0;
  std::string gpu_name;
  std::optional<double> gpu_vram_gb;
  std::string os;
};

SystemInfo get_system_info(Machine& machine);
// The record's JSON object, fields in their fixed order.
nlohmann::ordered_json system_info_json(const SystemInfo& info);

// The display adapter with the largest memory (the first of equals), from the device class key.
struct DisplayAdapter {
  std::string name;
  std::uint64_t memory_bytes = 0;
};
std::optional<DisplayAdapter> choose_display_adapter(Machine& machine);

// Bytes as whole gigabytes, halves away from zero; absent for 0.
std::optional<double> vram_gigabytes(std::uint64_t bytes);
// The product name with "Windows 10 " read as "Windows 11 " from build 22000 on.
std::string windows_name(std::string_view product_name, std::uint32_t build);
// An optional "+" and decimal digits that fit 32 bits; anything else is build 0.
std::uint32_t parse_build_number(std::string_view text);

inline constexpr std::string_view display_class_key =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
inline constexpr std::string_view current_version_key =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace kite
