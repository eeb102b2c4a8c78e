#pragma once
// Text packed as the build packs the page's files, for tests of what serves them.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string_view>
#include <vector>

namespace kite::test {

inline std::vector<unsigned char> deflate_text(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<unsigned char> out(size);
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), Z_BEST_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}

}  // namespace kite::test
