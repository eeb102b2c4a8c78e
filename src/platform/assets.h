#pragma once
// The front end's files, stored compressed inside the program and served by URL path. The
// table is generated from ui/dist at build time (tools/embed_assets.mjs); nothing is read from
// disk at run time.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kite {

struct Asset {
  std::string_view path;          // URL path, "/index.html", "/assets/index-abc.js"
  std::string_view content_type;  // as served
  std::span<const unsigned char> deflated;  // zlib stream (RFC 1950)
  std::size_t size = 0;           // bytes once inflated
};

// The table of this program, generated with the front-end build.
std::span<const Asset> embedded_assets();

// The content type for a file name, by its extension; "application/octet-stream" otherwise.
std::string_view content_type_for(std::string_view path);

const Asset* find_asset(std::span<const Asset> table, std::string_view path);

// The file's bytes. Error: the decoder's reason (a damaged table).
std::expected<std::string, std::string> inflate_asset(const Asset& asset);

struct AssetResponse {
  int status = 200;  // 200, 404, or 500 for a file the decoder could not read
  std::string_view content_type;
  std::string body;
};

// What a request for a URL path gets: the file from the table, or 404. The query and fragment
// are ignored and "/" means the entry page.
AssetResponse respond_with_asset(std::span<const Asset> table, std::string_view url_path,
                                 std::string_view entry_page);

}  // namespace kite
