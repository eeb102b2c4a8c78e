#include "system/system_info.h"

#include <gtest/gtest.h>

#include "lib/commands.h"
#include "platform/registry.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

using test::FakeMachine;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

RegValue qword(std::uint64_t n) {
  RegValue v{reg_type::qword, std::vector<std::uint8_t>(8)};
  for (int i = 0; i < 8; ++i) v.data[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return v;
}

RegValue binary(std::vector<std::uint8_t> bytes) { return {reg_type::binary, std::move(bytes)}; }

std::string adapter_key(std::string_view sub) { return std::string(display_class_key) + "\\" + std::string(sub); }

void add_adapter(FakeMachine& m, std::string_view sub, std::string_view name) {
  m.put(Hive::local_machine, adapter_key(sub), "DriverDesc", sz_value(name));
}

void set_windows(FakeMachine& m, std::string_view product, std::string_view build) {
  m.put(Hive::local_machine, current_version_key, "ProductName", sz_value(product));
  m.put(Hive::local_machine, current_version_key, "CurrentBuildNumber", sz_value(build));
}

TEST(DisplayAdapter, LargerMemoryWinsOverTheFirstListed) {
  FakeMachine m;
  add_adapter(m, "0000", "Intel(R) UHD Graphics 770");
  m.put(Hive::local_machine, adapter_key("0000"), "HardwareInformation.qwMemorySize", qword(512 * MiB));
  add_adapter(m, "0001", "NVIDIA GeForce RTX 4070");
  m.put(Hive::local_machine, adapter_key("0001"), "HardwareInformation.qwMemorySize", qword(12 * GiB));
  const auto info = get_system_info(m);
  EXPECT_EQ(info.gpu_name, "NVIDIA GeForce RTX 4070");
  EXPECT_EQ(info.gpu_vram_gb, 12.0);
}

TEST(DisplayAdapter, BinaryMemorySizeCountsZeroButTheNameStays) {
  FakeMachine m;
  add_adapter(m, "0000", "Basic Display Adapter");
  m.put(Hive::local_machine, adapter_key("0000"), "HardwareInformation.MemorySize",
        binary({0x00, 0x00, 0x00, 0x20}));
  const auto info = get_system_info(m);
  EXPECT_EQ(info.gpu_name, "Basic Display Adapter");
  EXPECT_FALSE(info.gpu_vram_gb.has_value());
  EXPECT_TRUE(system_info_json(info)["gpu_vram_gb"].is_null());
}

TEST(DisplayAdapter, MemorySizeSources) {
  struct Case {
    const char* what;
    std::optional<RegValue> qw;
    std::optional<RegValue> dw;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"4 MiB short of 8 GiB rounds up", qword(8 * GiB - 4 * MiB), std::nullopt, 8.0},
      {"half a gigabyte rounds away from zero", qword(512 * MiB), std::nullopt, 1.0},
      {"a quarter gigabyte rounds to 0 but is known", qword(256 * MiB), std::nullopt, 0.0},
      {"the 64-bit value wins over the 32-bit one", qword(12 * GiB), dword_value(0xffffffffu), 12.0},
      {"32-bit value when there is no 64-bit one", std::nullopt, dword_value(2 * GiB), 2.0},
      {"big-endian 32-bit value is swapped", std::nullopt,
       RegValue{reg_type::dword_big_endian, {0x80, 0x00, 0x00, 0x00}}, 2.0},
      {"a 64-bit value of the wrong type falls back", binary({0, 0, 0, 0, 3, 0, 0, 0}),
       dword_value(1 * GiB), 1.0},
      {"nothing readable", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine m;
    add_adapter(m, "0000", "Card");
    if (c.qw) m.put(Hive::local_machine, adapter_key("0000"), "HardwareInformation.qwMemorySize", *c.qw);
    if (c.dw) m.put(Hive::local_machine, adapter_key("0000"), "HardwareInformation.MemorySize", *c.dw);
    EXPECT_EQ(get_system_info(m).gpu_vram_gb, c.want);
  }
}

TEST(DisplayAdapter, EqualSizesKeepTheEarlierAndUnusableKeysDropOut) {
  FakeMachine m;
  // The protected Properties key cannot be opened; a key without DriverDesc is no adapter.
  m.put_key(Hive::local_machine, adapter_key("Properties"));
  m.fail(test::RegOp::open, Hive::local_machine, adapter_key("Properties"), std::nullopt,
         win_error::access_denied);
  m.put(Hive::local_machine, adapter_key("Configuration"), "HardwareInformation.qwMemorySize", qword(64 * GiB));
  add_adapter(m, "0000", "First");
  m.put(Hive::local_machine, adapter_key("0000"), "HardwareInformation.qwMemorySize", qword(4 * GiB));
  add_adapter(m, "0001", "Second");
  m.put(Hive::local_machine, adapter_key("0001"), "HardwareInformation.qwMemorySize", qword(4 * GiB));
  const auto adapter = choose_display_adapter(m);
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->name, "First");
  EXPECT_EQ(adapter->memory_bytes, 4 * GiB);
}

TEST(DisplayAdapter, NoClassKeyOrNoAdapterGivesUnknownGpu) {
  FakeMachine none;
  EXPECT_EQ(get_system_info(none).gpu_name, "Unknown GPU");
  FakeMachine refused;
  add_adapter(refused, "0000", "Hidden");
  refused.fail(test::RegOp::open, Hive::local_machine, std::string(display_class_key), std::nullopt,
               win_error::access_denied);
  const auto info = get_system_info(refused);
  EXPECT_EQ(info.gpu_name, "Unknown GPU");
  EXPECT_FALSE(info.gpu_vram_gb);
}

TEST(WindowsName, ElevenCorrectionAndFallbacks) {
  struct Case {
    std::optional<std::string> product;
    std::optional<std::string> build;
    std::string want;
  };
  const Case cases[] = {
      {"Windows 10 Pro", "22631", "Windows 11 Pro"},
      {"Windows 10 Pro", "19045", "Windows 10 Pro"},
      {"Windows 10", "22631", "Windows 10"},  // no trailing space, nothing to correct
      {"Windows 10 Home", "22000", "Windows 11 Home"},
      {"Windows 10 Pro", "21999", "Windows 10 Pro"},
      {"Windows 10 Pro", "+22631", "Windows 11 Pro"},
      {"Windows 10 Pro", "22631 ", "Windows 10 Pro"},  // does not parse: build 0
      {"Windows 10 Pro", "4294967296", "Windows 10 Pro"},  // overflows: build 0
      {"Windows 10 Pro", std::nullopt, "Windows 10 Pro"},
      {std::nullopt, "22631", "Windows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product.value_or("(none)") + " / " + c.build.value_or("(none)"));
    FakeMachine m;
    m.put_key(Hive::local_machine, current_version_key);
    if (c.product) m.put(Hive::local_machine, current_version_key, "ProductName", sz_value(*c.product));
    if (c.build) m.put(Hive::local_machine, current_version_key, "CurrentBuildNumber", sz_value(*c.build));
    EXPECT_EQ(get_system_info(m).os, c.want);
  }
  EXPECT_EQ(windows_name("Windows 10 Pro for Windows 10 Workstations", 22631),
            "Windows 11 Pro for Windows 11 Workstations");
}

TEST(WindowsName, BuildNumberParsing) {
  EXPECT_EQ(parse_build_number("22631"), 22631u);
  EXPECT_EQ(parse_build_number("+7"), 7u);
  EXPECT_EQ(parse_build_number("4294967295"), 4294967295u);
  for (const char* bad : {"", "+", "++1", "-1", "12a", " 1", "4294967296", "0x10"}) {
    EXPECT_EQ(parse_build_number(bad), 0u) << bad;
  }
}

TEST(SystemInfo, ProcessorAndMemoryFromTheMachine) {
  FakeMachine m;
  m.cpu = {16, "  AMD Ryzen 7  7800X3D 8-Core Processor  ", 8, 4200};
  m.mem = {32000 * MiB, 20000 * MiB};
  const auto info = get_system_info(m);
  EXPECT_EQ(info.cpu_name, "AMD Ryzen 7  7800X3D 8-Core Processor");
  EXPECT_EQ(info.threads, 16u);
  EXPECT_EQ(info.cores, 8u);
  EXPECT_EQ(info.cpu_ghz, 4.2);
  EXPECT_EQ(info.ram_total_gb, 31.25);
  EXPECT_EQ(info.ram_used_gb, 11.71875);
}

TEST(SystemInfo, FallbacksForAnEmptyProcessorList) {
  FakeMachine m;
  m.cpu = {0, "ignored", std::nullopt, 3000};
  const auto empty = get_system_info(m);
  EXPECT_EQ(empty.cpu_name, "Unknown CPU");
  EXPECT_EQ(empty.cpu_ghz, 0.0);
  EXPECT_EQ(empty.cores, 0u);
  m.cpu = {12, "CPU", std::nullopt, 0};
  EXPECT_EQ(get_system_info(m).cores, 12u);  // physical count unknown: the logical one
}

TEST(SystemInfo, RecordFieldsInOrder) {
  FakeMachine m;
  m.cpu = {8, "Chip", 4, 3500};
  m.mem = {16 * GiB, 8 * GiB};
  add_adapter(m, "0000", "Card");
  m.put(Hive::local_machine, adapter_key("0000"), "HardwareInformation.qwMemorySize", qword(8 * GiB));
  set_windows(m, "Windows 10 Pro", "22631");
  EXPECT_EQ(to_json_text(system_info_json(get_system_info(m))),
            R"({"cpu_name":"Chip","cores":4,"threads":8,"cpu_ghz":3.5,"ram_total_gb":16,)"
            R"("ram_used_gb":8,"gpu_name":"Card","gpu_vram_gb":8,"os":"Windows 11 Pro"})");
}

}  // namespace
}  // namespace kite
