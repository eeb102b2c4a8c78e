// The registry.reg reader and writer: a file the reader accepts is written in a form it reads
// back, writing that again is byte-identical, and what is written grows with what was read
// (UTF-16, CR LF ends and a string written as hex take up to 13 bytes per byte read, never its
// square).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto tree = kite::parse_reg_file(bytes);
  if (!tree) return 0;
  const auto written = kite::write_reg_file(*tree);
  if (written.size() > 16 * size + 256) std::abort();
  const auto again = kite::parse_reg_file(written);
  if (!again || kite::write_reg_file(*again) != written) std::abort();
  return 0;
}
