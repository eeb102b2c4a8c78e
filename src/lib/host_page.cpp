#include "lib/host_page.h"

#include <cstdio>
#include <utility>

#include "lib/self_test.h"
#include "platform/assets.h"
#include "tweaks/run_lock.h"

namespace kite {

namespace {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Internal Server Error";
  }
}

}  // namespace

PageResponse page_response(const ShellConfig& config, std::string_view origin, std::string_view url) {
  AssetResponse asset{404, "text/plain; charset=utf-8", "Not found"};
  if (!origin.empty() && origin.back() == '/' && url.starts_with(origin)) {
    asset = respond_with_asset(config.assets, url.substr(origin.size() - 1), config.entry_page);
  }
  const std::string_view type = asset.content_type.empty() ? "text/plain; charset=utf-8" : asset.content_type;
  PageResponse response{asset.status, reason_phrase(asset.status), {}, std::move(asset.body)};
  // The page is the program's own and served from memory: a stored copy saves nothing, and
  // none is left in the browser's profile for another version or program to find.
  response.headers = {
      {"Content-Type", std::string(type)},
      {"Content-Security-Policy", config.content_security_policy},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
  };
  return response;
}

std::string header_block(const PageResponse& response) {
  std::string block;
  for (const auto& [name, value] : response.headers) {
    if (!block.empty()) block += "\r\n";
    block += name;
    block += ": ";
    block += value;
  }
  return block;
}

std::expected<void, std::string> check_window_entry(const WindowEntry& entry) {
  if (entry.label.empty()) return std::unexpected(std::string("the window has no label"));
  const std::string window = "the window \"" + std::string(entry.label) + "\"";
  if (entry.width <= 0 || entry.height <= 0) return std::unexpected(window + " has no size");
  if (entry.min_width > entry.width || entry.min_height > entry.height) {
    return std::unexpected(window + " is smaller than its minimum size");
  }
  return {};
}

void take_page_message(std::string_view text, const ShellConfig& config, Bridge& bridge,
                       const PageHost& host, const std::function<void(int status)>& end_self_test) {
  if (config.self_test) {
    if (const auto verdict = self_test_verdict_of(text)) {
      std::fputs(verdict->text.c_str(), stdout);
      std::fflush(stdout);
      end_self_test(verdict->status);
      return;
    }
  }
  handle_page_message(text, bridge, host);
}

void page_starts_loading() { end_every_page_run(); }

}  // namespace kite
