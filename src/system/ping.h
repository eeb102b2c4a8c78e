#pragma once
// Echo reply times of one host through the system's ping tool.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/machine.h"

namespace kite {

struct PingStats {
  double avg_ms = 0;
  double min_ms = 0;
  double max_ms = 0;
  std::uint32_t loss_pct = 0;
};

inline constexpr std::string_view invalid_host_text = "Invalid host";
inline constexpr std::string_view no_replies_text = "No replies \u2014 check your internet connection.";

// 1 to 253 bytes of ASCII letters, digits, '-', '.' and ':' (names, IPv4 and IPv6 addresses),
// so the text can only ever be read by ping as a host.
bool is_valid_host(std::string_view host);

// The reply times in ping's output, in any display language: lines with "TTL=" whose time
// field reads time=12ms or time<1ms.
std::expected<PingStats, std::string> ping_stats_from_output(std::string_view output);

// Ten echo requests with a one-second timeout each.
std::expected<PingStats, std::string> ping_host(Machine& machine, std::string_view host);

nlohmann::ordered_json ping_stats_json(const PingStats& stats);

}  // namespace kite
