// Processor and memory of the Linux host, standing in for the Windows machine's own.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/files.h"
#include "platform/sandbox_machine.h"

namespace kite {

namespace {

// The brand string of extended leaves 0x80000002..4, as the processor reports it.
std::optional<std::string> cpuid_brand() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000004u) return std::nullopt;
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4] = {};
    __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + leaf * 16, regs, 16);
  }
  return std::string(brand, strnlen(brand, 48));
#else
  return std::nullopt;
#endif
}

// "key : value" fields of the first processor in /proc/cpuinfo.
std::optional<std::string> cpuinfo_field(std::string_view key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) break;  // end of the first processor's block
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto name = std::string_view(line).substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name == key) {
      auto value = std::string_view(line).substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

// Distinct (package, core) pairs over the online processors.
std::optional<std::uint64_t> physical_core_count(long logical) {
  std::set<std::pair<std::string, std::string>> cores;
  for (long i = 0; i < logical; ++i) {
    const auto base = std::filesystem::path("/sys/devices/system/cpu") / ("cpu" + std::to_string(i)) / "topology";
    auto package = first_line(base / "physical_package_id");
    auto core = first_line(base / "core_id");
    if (!package || !core) return std::nullopt;
    cores.emplace(*package, *core);
  }
  if (cores.empty()) return std::nullopt;
  return cores.size();
}

std::uint64_t meminfo_bytes(std::string_view key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      std::istringstream fields(line.substr(key.size() + 1));
      std::uint64_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

}  // namespace

ProcessorFacts SandboxMachine::processor() {
  ProcessorFacts facts;
  const long logical = ::sysconf(_SC_NPROCESSORS_ONLN);
  facts.logical_count = logical > 0 ? static_cast<std::uint32_t>(logical) : 0;
  if (facts.logical_count == 0) return facts;
  if (auto brand = cpuid_brand()) {
    facts.brand = *brand;
  } else if (auto model = cpuinfo_field("model name")) {
    facts.brand = *model;
  }
  facts.physical_cores = physical_core_count(logical);
  if (auto khz = first_line("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq")) {
    facts.first_mhz = static_cast<std::uint32_t>(std::stoul(*khz) / 1000);
  } else if (auto mhz = cpuinfo_field("cpu MHz")) {
    facts.first_mhz = static_cast<std::uint32_t>(std::stod(*mhz));
  }
  return facts;
}

MemoryFacts SandboxMachine::memory() {
  return {meminfo_bytes("MemTotal"), meminfo_bytes("MemAvailable")};
}

}  // namespace kite
