#include "platform/assets.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/deflated.h"

namespace kite {
namespace {

using test::deflate_text;

TEST(Assets, ServesTheTableAndNothingElse) {
  const std::string page = "<!doctype html><title>x</title>";
  const std::string script(100000, 'a');  // more than one inflate buffer's worth
  const auto page_z = deflate_text(page);
  const auto script_z = deflate_text(script);
  const Asset table[] = {
      {"/index.html", "text/html; charset=utf-8", page_z, page.size()},
      {"/assets/app.js", "text/javascript; charset=utf-8", script_z, script.size()},
  };
  const struct {
    const char* path;
    int status;
    const std::string* body;
  } cases[] = {
      {"/", 200, &page},
      {"/index.html", 200, &page},
      {"/index.html?x=1#top", 200, &page},
      {"/assets/app.js", 200, &script},
      {"/assets/missing.js", 404, nullptr},
      {"/ASSETS/app.js", 404, nullptr},
      {"/assets/../index.html", 404, nullptr},
      {"/etc/passwd", 404, nullptr},
      {"", 200, &page},
  };
  for (const auto& c : cases) {
    const auto response = respond_with_asset(table, c.path, "index.html");
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.body != nullptr) {
      EXPECT_TRUE(response.body == *c.body) << c.path;
    }
  }
  EXPECT_EQ(respond_with_asset(table, "/assets/app.js", "index.html").content_type,
            "text/javascript; charset=utf-8");
}

TEST(Assets, ADamagedOrMisSizedFileIsAnErrorNotGarbage) {
  const std::string text = "hello, hello, hello";
  auto packed = deflate_text(text);
  EXPECT_EQ(inflate_asset({"/a", "", packed, text.size()}), text);
  EXPECT_FALSE(inflate_asset({"/a", "", packed, text.size() + 1}).has_value()) << "shorter than listed";
  EXPECT_FALSE(inflate_asset({"/a", "", packed, text.size() - 1}).has_value()) << "longer than listed";
  packed[packed.size() / 2] ^= 0x55;
  EXPECT_FALSE(inflate_asset({"/a", "", packed, text.size()}).has_value()) << "corrupt";
  const Asset broken[] = {{"/index.html", "text/html", packed, text.size()}};
  EXPECT_EQ(respond_with_asset(broken, "/index.html", "index.html").status, 500);
}

TEST(Assets, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},   {"/assets/index-1.js", "text/javascript; charset=utf-8"},
      {"/assets/index-1.css", "text/css; charset=utf-8"}, {"/logo.png", "image/png"},
      {"/assets/sora-latin-400-normal-x.woff2", "font/woff2"}, {"/assets/sora-x.woff", "font/woff"},
      {"/logo.svg", "image/svg+xml"}, {"/data.json", "application/json"}, {"/favicon.ico", "image/x-icon"},
      {"/README", "application/octet-stream"}, {"/a.b/c", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace kite
