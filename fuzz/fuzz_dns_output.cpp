// The DNS script's output and the recorded server texts: whatever a backup or the output
// holds, only addresses reach the revert script, each inside single quotes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tweaks/dns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  kite::saved::Dns record;
  record.adapters = kite::parse_dns_output(output);
  record.adapters.emplace_back(7, std::string(output));
  for (const auto& [index, servers] : record.adapters) {
    for (const auto& address : kite::dns_addresses(servers)) {
      if (address.empty()) std::abort();
      for (const char c : address) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                             c == '.' || c == ':';
        if (!allowed) std::abort();
      }
    }
  }
  // The lines the record adds to the script's fixed start: nothing in them could end a quoted
  // string, escape or start a command or an expression.
  const auto fixed = kite::dns_revert_script(kite::saved::Dns{}).size();
  const auto script = kite::dns_revert_script(record).substr(fixed);
  if (script.find_first_of("`\";") != std::string::npos) std::abort();
  if (script.find("$(") != std::string::npos) std::abort();
  return 0;
}
