#include "platform/assets.h"

#include <array>
#include <limits>
#include <utility>

#include <zlib.h>

namespace kite {

namespace {

constexpr std::pair<std::string_view, std::string_view> content_types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto extension = name.substr(dot);
    for (const auto& [ending, type] : content_types) {
      if (extension == ending) return type;
    }
  }
  return "application/octet-stream";
}

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::expected<std::string, std::string> inflate_asset(const Asset& asset) {
  if (asset.deflated.size() > std::numeric_limits<uInt>::max() ||
      asset.size > std::numeric_limits<uInt>::max()) {
    return std::unexpected("the stored file " + std::string(asset.path) + " is too large");
  }
  std::string out(asset.size, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::unexpected(std::string("inflateInit failed"));
  stream.next_in = const_cast<Bytef*>(asset.deflated.data());
  stream.avail_in = static_cast<uInt>(asset.deflated.size());
  // One spare byte shows a file that inflates to more than the table says.
  std::array<Bytef, 1> spare{};
  stream.next_out = out.empty() ? spare.data() : reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = out.empty() ? 1 : static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  if (status == Z_BUF_ERROR && stream.avail_out == 0 && !out.empty()) {
    stream.next_out = spare.data();
    stream.avail_out = 1;
    status = inflate(&stream, Z_FINISH);
  }
  const auto produced = stream.total_out;
  const char* reason = stream.msg;
  inflateEnd(&stream);
  if (status != Z_STREAM_END || produced != asset.size) {
    return std::unexpected("the stored file " + std::string(asset.path) + " is damaged" +
                           (reason != nullptr ? std::string(": ") + reason : std::string()));
  }
  return out;
}

AssetResponse respond_with_asset(std::span<const Asset> table, std::string_view url_path,
                                 std::string_view entry_page) {
  auto path = url_path.substr(0, url_path.find_first_of("?#"));
  std::string wanted = path.empty() || path == "/" ? "/" + std::string(entry_page) : std::string(path);
  const Asset* asset = find_asset(table, wanted);
  if (asset == nullptr) return {404, "text/plain; charset=utf-8", "Not found"};
  auto bytes = inflate_asset(*asset);
  if (!bytes) return {500, "text/plain; charset=utf-8", bytes.error()};
  return {200, asset->content_type, std::move(*bytes)};
}

}  // namespace kite
