// Processor and memory of the Linux host, standing in for the Windows machine's own.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

#include "platform/cpu_brand.h"
#include "platform/sandbox_machine.h"

namespace kite {

namespace {

// "key : value" of the first processor in /proc/cpuinfo.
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

// A whole unsigned number filling the text but for surrounding blanks; kernels differ.
template <typename Number>
std::optional<Number> number_in(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The processor numbers of /sys/devices/system/cpu/online ("0-3,6,8-9").
std::optional<std::vector<unsigned>> online_cpus() {
  const auto list = first_line("/sys/devices/system/cpu/online");
  if (!list) return std::nullopt;
  std::vector<unsigned> cpus;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto dash = item.find('-');
    const auto low = number_in<unsigned>(item.substr(0, dash));
    const auto high = dash == std::string_view::npos ? low : number_in<unsigned>(item.substr(dash + 1));
    if (!low || !high || *high < *low || *high - *low > 65536) return std::nullopt;
    for (unsigned cpu = *low; cpu <= *high; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

// Distinct (package, core) pairs over the online processors.
std::optional<std::uint64_t> physical_core_count() {
  const auto cpus = online_cpus();
  if (!cpus) return std::nullopt;
  std::set<std::pair<std::string, std::string>> cores;
  for (const unsigned cpu : *cpus) {
    const auto base = std::filesystem::path("/sys/devices/system/cpu") / ("cpu" + std::to_string(cpu)) / "topology";
    auto package = first_line(base / "physical_package_id");
    auto core = first_line(base / "core_id");
    if (!package || !core) return std::nullopt;
    cores.emplace(*package, *core);
  }
  if (cores.empty()) return std::nullopt;
  return cores.size();
}

std::uint32_t first_processor_mhz() {
  if (auto khz = first_line("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq")) {
    if (auto value = number_in<std::uint64_t>(*khz); value && *value / 1000 <= UINT32_MAX) {
      return static_cast<std::uint32_t>(*value / 1000);
    }
  }
  if (auto mhz = cpuinfo_field("cpu MHz")) {
    if (auto value = number_in<double>(*mhz); value && *value >= 0 && *value < 4294967295.0) {
      return static_cast<std::uint32_t>(*value);
    }
  }
  return 0;
}

std::uint64_t meminfo_bytes(std::string_view key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      auto value = std::string_view(line).substr(key.size() + 1);
      if (value.ends_with(" kB")) value.remove_suffix(3);
      const auto kib = number_in<std::uint64_t>(value);
      return kib && *kib <= UINT64_MAX / 1024 ? *kib * 1024 : 0;
    }
  }
  return 0;
}

}  // namespace

ProcessorFacts SandboxMachine::processor() {
  ProcessorFacts facts;
  const long logical = ::sysconf(_SC_NPROCESSORS_ONLN);
  facts.logical_count = logical > 0 && logical <= UINT32_MAX ? static_cast<std::uint32_t>(logical) : 0;
  if (facts.logical_count == 0) return facts;
  if (auto brand = cpuid_brand()) {
    facts.brand = *brand;
  } else if (auto model = cpuinfo_field("model name")) {
    facts.brand = *model;
  } else if (auto processor = cpuinfo_field("Processor")) {
    facts.brand = *processor;  // older Arm kernels
  }
  facts.physical_cores = physical_core_count();
  facts.first_mhz = first_processor_mhz();
  return facts;
}

MemoryFacts SandboxMachine::memory() {
  return {meminfo_bytes("MemTotal"), meminfo_bytes("MemAvailable")};
}

}  // namespace kite
