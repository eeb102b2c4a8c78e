#pragma once
// What both desktop hosts do alike for the page: the answer to each request of its browser,
// the check of a window entry, and the way one message of the page is taken. The hosts only
// copy these into their browser's and window system's own forms.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands.h"
#include "lib/desktop_host.h"
#include "lib/ipc.h"

namespace kite {

struct ResponseHeader {
  std::string_view name;
  std::string value;
  friend bool operator==(const ResponseHeader&, const ResponseHeader&) = default;
};

struct PageResponse {
  int status = 200;         // 200, 404, or 500 for a file the decoder could not read
  std::string_view phrase;  // the status's reason phrase
  // Content-Type first, then the page's content security policy, a cache rule that keeps
  // nothing of the page in the browser's cache, and no guessing at content types.
  std::vector<ResponseHeader> headers;
  std::string body;
};

// What the page's browser gets for the address url: the file of the configuration's asset
// table below origin ("kite://app/"; "/" is the entry page), or 404 for an address outside
// origin or a file not in the table. Every response carries the same headers.
PageResponse page_response(const ShellConfig& config, std::string_view origin, std::string_view url);

// The headers as one block of "Name: value" lines separated by CR LF, without a final one.
std::string header_block(const PageResponse& response);

// Whether a window can be made from the entry: a label, a size, and a size at least its
// minimum. Error: why not, naming the window.
std::expected<void, std::string> check_window_entry(const WindowEntry& entry);

// Takes one message of the page. In a self-test the page's report is printed to standard output
// as the verdict, whose status goes to end_self_test (the host closes its window with it);
// everything else goes to the page-message handler.
void take_page_message(std::string_view text, const ShellConfig& config, Bridge& bridge,
                       const PageHost& host, const std::function<void(int status)>& end_self_test);

// The page starts to load, the first time or again (a reload, or a browser started afresh):
// what the page before it held for its batches is let go.
void page_starts_loading();

}  // namespace kite
