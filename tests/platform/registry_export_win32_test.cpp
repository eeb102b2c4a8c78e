// regedit's own export of the registry under Wine, made now: read and written back, it comes
// back byte for byte, so a user's dropped-in export is kept as the file they dropped in.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry_tree.h"
#include "platform/text.h"
#include "platform/win32_machine.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

std::string text_of(const std::string& utf16_file) {
  return utf8_replacing_lone_surrogates(reinterpret_cast<const std::uint8_t*>(utf16_file.data()) + 2,
                           utf16_file.size() - 2);
}

// The first line where two files part, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  const auto a = text_of(expected);
  const auto b = text_of(actual);
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const auto start = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return "regedit wrote:\n" + a.substr(start, 200) + "\nwe wrote:\n" + b.substr(start, 200);
}

TEST(RegeditExport, ReadAndWrittenBackIsByteIdentical) {
  test::TempFolder dir;
  const auto file = dir.path() / "export.reg";
  Win32Machine machine;
  // regedit lives in the Windows folder, where only a full path finds it: tools are started
  // from the system folder by name.
  const auto windows = machine.windows_folder();
  ASSERT_TRUE(windows);
  const auto exported = machine.run_tool(path_to_utf8(*windows / "regedit.exe"), {"/e", path_to_utf8(file)});
  ASSERT_TRUE(exported) << exported.error();
  const auto bytes = read_file(file);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto text = text_of(*bytes);
  ASSERT_TRUE(bytes->starts_with("\xFF\xFE"));
  ASSERT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\r\n"));
  // The export covers the awkward layout: a value whose last line holds one byte.
  ASSERT_NE(text.find(",\\\r\n  00\r\n"), std::string::npos);

  const auto tree = parse_reg_file(*bytes);
  ASSERT_TRUE(tree) << tree.error();
  const auto written = write_reg_file(*tree);
  EXPECT_EQ(written.size(), bytes->size());
  EXPECT_TRUE(written == *bytes) << first_difference(*bytes, written);
}

}  // namespace
}  // namespace kite
