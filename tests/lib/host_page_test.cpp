#include "lib/host_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/deflated.h"

#include "lib/app.h"

namespace kite {
namespace {

using test::deflate_text;

const std::string page = "<!doctype html><title>Kite</title>";
const std::string script = "console.log(1)";
const std::string font = "wOF2 not really";
const auto page_z = deflate_text(page);
const auto script_z = deflate_text(script);
const auto font_z = deflate_text(font);
const Asset table[] = {
    {"/index.html", "text/html; charset=utf-8", page_z, page.size()},
    {"/assets/app.js", "text/javascript; charset=utf-8", script_z, script.size()},
    {"/assets/inter.woff2", "font/woff2", font_z, font.size()},
    {"/assets/broken.js", "text/javascript; charset=utf-8", script_z, script.size() + 1},
};

constexpr std::string_view origin = "kite://app/";

TEST(PageResponse, EachRequestGetsItsStatusPhraseTypeAndBody) {
  const auto config = build_shell_config(table);
  const struct {
    std::string_view url;
    int status;
    std::string_view phrase;
    std::string_view type;
    std::string_view body;  // empty: not compared (the decoder's reason)
  } cases[] = {
      // the page's own files
      {"kite://app/", 200, "OK", "text/html; charset=utf-8", page},
      {"kite://app/index.html", 200, "OK", "text/html; charset=utf-8", page},
      {"kite://app/index.html?from=start#top", 200, "OK", "text/html; charset=utf-8", page},
      {"kite://app/assets/app.js", 200, "OK", "text/javascript; charset=utf-8", script},
      {"kite://app/assets/inter.woff2", 200, "OK", "font/woff2", font},
      // a file the table does not hold
      {"kite://app/assets/missing.js", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"kite://app/ASSETS/app.js", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      // refused: outside the origin, or a way around the table
      {"kite://app/assets/../index.html", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"kite://app//index.html", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"kite://app", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"kite://apple/index.html", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"kite://other/index.html", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"https://example.com/index.html", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      {"", 404, "Not Found", "text/plain; charset=utf-8", "Not found"},
      // a damaged file in the table
      {"kite://app/assets/broken.js", 500, "Internal Server Error", "text/plain; charset=utf-8", ""},
  };
  for (const auto& c : cases) {
    const auto response = page_response(config, origin, c.url);
    EXPECT_EQ(response.status, c.status) << c.url;
    EXPECT_EQ(response.phrase, c.phrase) << c.url;
    if (!c.body.empty()) {
      EXPECT_TRUE(response.body == c.body) << c.url;
    }
    // Every answer, also a refusal, carries the same rules for the browser.
    const std::vector<ResponseHeader> expected = {
        {"Content-Type", std::string(c.type)},
        {"Content-Security-Policy", config.content_security_policy},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
    };
    EXPECT_EQ(response.headers, expected) << c.url;
  }
}

TEST(PageResponse, TheOtherHostsOriginServesTheSameFiles) {
  const auto config = build_shell_config(table);
  const auto ours = page_response(config, "http://kite.localhost/", "http://kite.localhost/assets/app.js");
  EXPECT_EQ(ours.status, 200);
  EXPECT_TRUE(ours.body == script);
  EXPECT_EQ(page_response(config, "http://kite.localhost/", "kite://app/assets/app.js").status, 404);
  EXPECT_EQ(page_response(config, "http://kite.localhost/", "http://kite.localhost.evil/").status, 404);
}

TEST(PageResponse, TheHeaderBlockIsOneLinePerHeader) {
  auto config = build_shell_config(table);
  config.content_security_policy = "default-src 'self'";
  EXPECT_EQ(header_block(page_response(config, origin, "kite://app/assets/app.js")),
            "Content-Type: text/javascript; charset=utf-8\r\n"
            "Content-Security-Policy: default-src 'self'\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff");
  EXPECT_FALSE(build_shell_config(table).content_security_policy.empty()) << "the program sends its policy";
}

TEST(WindowEntryCheck, RefusesAnEntryNoWindowCanBeMadeFrom) {
  const WindowEntry program = build_shell_config({}).windows.front();
  EXPECT_TRUE(check_window_entry(program).has_value()) << "the program's own window";
  const struct {
    std::string_view label;
    int width, height, min_width, min_height;
    std::string_view error;  // empty: usable
  } cases[] = {
      {"main", 1280, 820, 1040, 680, ""},
      {"main", 1040, 680, 1040, 680, ""},
      {"", 1280, 820, 0, 0, "the window has no label"},
      {"main", 0, 820, 0, 0, "the window \"main\" has no size"},
      {"main", 1280, -1, 0, 0, "the window \"main\" has no size"},
      {"main", 1000, 820, 1040, 0, "the window \"main\" is smaller than its minimum size"},
      {"main", 1280, 600, 0, 680, "the window \"main\" is smaller than its minimum size"},
  };
  for (const auto& c : cases) {
    WindowEntry entry = program;
    entry.label = c.label;
    entry.width = c.width;
    entry.height = c.height;
    entry.min_width = c.min_width;
    entry.min_height = c.min_height;
    const auto checked = check_window_entry(entry);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.width << "x" << c.height;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.error;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace kite
