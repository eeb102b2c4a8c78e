#include "system/game_probe.h"

#include <gtest/gtest.h>

#include "support/fake_machine.h"

namespace kite {
namespace {

std::expected<bool, std::string> probe(std::expected<std::string, std::string> answer,
                                       std::vector<test::ToolCall>* calls = nullptr) {
  test::FakeMachine m;
  m.answer_tools([&](const test::ToolCall&) { return answer; });
  auto result = is_fortnite_running(m);
  if (calls) *calls = m.tool_calls();
  return result;
}

TEST(GameProbe, TaskListInAnyLetterCase) {
  std::vector<test::ToolCall> calls;
  EXPECT_EQ(probe("\r\nFortniteClient-Win64-Shipping.exe  14520 Console  1  3,204,112 K\r\n", &calls), true);
  EXPECT_EQ(calls, (std::vector<test::ToolCall>{
                       {"tasklist", {"/FI", "IMAGENAME eq FortniteClient-Win64-Shipping.exe", "/NH"}}}));
  EXPECT_EQ(probe("\r\nFORTNITECLIENT-WIN64-SHIPPING.EXE  14520 Console  1  3,204,112 K\r\n"), true);
  EXPECT_EQ(probe("\r\nfortniteclient-win64-shipping.exe  14520 Console  1  3,204,112 K\r\n"), true);
  EXPECT_EQ(probe("INFO: No tasks are running which match the specified criteria.\r\n"), false);
}

TEST(GameProbe, TaskListFailurePassesThrough) {
  EXPECT_EQ(probe(std::unexpected(std::string("ERROR: Access denied"))).error(), "ERROR: Access denied");
}

}  // namespace
}  // namespace kite
