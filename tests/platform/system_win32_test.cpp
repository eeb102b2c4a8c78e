#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/win32_machine.h"
#include "system/system_info.h"

namespace kite {
namespace {

std::optional<std::string> registry_text(const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[512] = {};
  DWORD bytes = sizeof buffer;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return utf8_from_utf16(reinterpret_cast<const char16_t*>(buffer));
}

// Checked against other calls than the ones the adapter makes.
TEST(Win32System, ProcessorAndMemoryOfThisMachine) {
  Win32Machine machine;
  const auto cpu = machine.processor();
  EXPECT_EQ(cpu.logical_count, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  ASSERT_TRUE(cpu.physical_cores.has_value());
  EXPECT_GE(*cpu.physical_cores, 1u);
  EXPECT_LE(*cpu.physical_cores, cpu.logical_count);
  EXPECT_GT(cpu.first_mhz, 0u);
  if (auto named = registry_text(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString")) {
    EXPECT_EQ(std::string(trim_white(cpu.brand)), std::string(trim_white(*named)));
  }
  const auto memory = machine.memory();
  PERFORMANCE_INFORMATION performance{};
  ASSERT_TRUE(::GetPerformanceInfo(&performance, sizeof performance));
  EXPECT_EQ(memory.total_bytes, static_cast<std::uint64_t>(performance.PhysicalTotal) * performance.PageSize);
  EXPECT_GT(memory.available_bytes, 0u);
  EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

TEST(Win32System, SystemInfoFromTheRealRegistry) {
  Win32Machine machine;
  const auto info = get_system_info(machine);
  EXPECT_GT(info.threads, 0u);
  EXPECT_GT(info.ram_total_gb, 0.0);
  const auto product = registry_text(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName");
  const auto build = registry_text(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber");
  ASSERT_TRUE(product && build);
  EXPECT_EQ(info.os, windows_name(*product, parse_build_number(*build)));
  // Wine lists one display adapter under the device class.
  EXPECT_NE(info.gpu_name, "Unknown GPU");
}

}  // namespace
}  // namespace kite
