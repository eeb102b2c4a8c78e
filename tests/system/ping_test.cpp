#include "system/ping.h"

#include <gtest/gtest.h>

#include "lib/commands.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

std::string reply(std::string_view time, std::string_view ttl = " TTL=117") {
  return "Reply from 1.1.1.1: bytes=32 " + std::string(time) + std::string(ttl) + "\r\n";
}

std::string replies(std::initializer_list<int> times) {
  std::string out = "\r\nPinging 1.1.1.1 with 32 bytes of data:\r\n";
  for (int t : times) out += reply("time=" + std::to_string(t) + "ms");
  return out;
}

TEST(PingHost, ValidationList) {
  for (const char* good : {"1.1.1.1", "a-b.c0-9.example", "2001:db8::1", "localhost", "x"}) {
    EXPECT_TRUE(is_valid_host(good)) << good;
  }
  for (const char* bad : {"", "a b", "a_b", "b\xC3\xA4r.example", "host;calc", "-n 1", "a\tb",
                          "1.1.1.1\n"}) {
    EXPECT_FALSE(is_valid_host(bad)) << bad;
  }
  EXPECT_TRUE(is_valid_host(std::string(253, 'a')));
  EXPECT_FALSE(is_valid_host(std::string(254, 'a')));
}

TEST(PingHost, StatisticsOfTenReplies) {
  const auto stats = ping_stats_from_output(replies({12, 13, 12, 14, 12, 12, 13, 12, 12, 13}));
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->avg_ms, 12.5);
  EXPECT_EQ(stats->min_ms, 12.0);
  EXPECT_EQ(stats->max_ms, 14.0);
  EXPECT_EQ(stats->loss_pct, 0u);
}

TEST(PingHost, LossAndTimeForms) {
  std::string out = replies({20, 21, 22, 23, 24, 25, 26});
  out += "Request timed out.\r\nRequest timed out.\r\nRequest timed out.\r\n";
  // The summary lines carry times but no TTL=, so nothing is counted twice.
  out += "\r\nPing statistics for 1.1.1.1:\r\n    Packets: Sent = 10, Received = 7, Lost = 3 (30% loss),\r\n"
         "Approximate round trip times in milli-seconds:\r\n    Minimum = 20ms, Maximum = 26ms, Average = 23ms\r\n";
  auto stats = ping_stats_from_output(out);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->loss_pct, 30u);
  EXPECT_EQ(stats->avg_ms, 23.0);

  stats = ping_stats_from_output(reply("time<1ms"));
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->min_ms, 1.0);
  EXPECT_EQ(stats->loss_pct, 90u);

  // Another display language, a lower-case ttl and a line feed without carriage return.
  stats = ping_stats_from_output("Antwort von 1.1.1.1: Bytes=32 Zeit=7ms ttl=57\n"
                                 "R\xC3\xA9ponse de 1.1.1.1\xC2\xA0: octets=32 temps=9 ms TTL=57\n");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->avg_ms, 8.0);
  EXPECT_EQ(stats->loss_pct, 80u);
}

TEST(PingHost, LinesThatDoNotCount) {
  // IPv6 replies have no TTL=.
  EXPECT_EQ(ping_stats_from_output("Reply from 2606:4700::1111: time=9ms \r\nReply from ::1: time<1ms\r\n").error(),
            no_replies_text);
  // "ms" first occurs inside the replying host's name.
  EXPECT_EQ(ping_stats_from_output("Reply from msn.example [1.2.3.4]: bytes=32 time=5ms TTL=50\r\n").error(),
            no_replies_text);
  EXPECT_EQ(ping_stats_from_output("Reply from a=msn.example: bytes=32 time=5ms TTL=50\r\n").error(),
            no_replies_text);
  EXPECT_EQ(ping_stats_from_output("ms TTL=50\r\nReply: time=abcms TTL=50\r\n").error(), no_replies_text);
  EXPECT_EQ(ping_stats_from_output("").error(), no_replies_text);
}

TEST(PingHost, AtMostTenRepliesCount) {
  auto stats = ping_stats_from_output(replies({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 100}));
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->max_ms, 1.0);
  EXPECT_EQ(stats->loss_pct, 0u);
}

TEST(PingHost, RunsPingAndReadsAFailingRunThatStillHasTimes) {
  test::FakeMachine m;
  m.answer_tools([](const test::ToolCall&) -> std::expected<std::string, std::string> {
    return std::unexpected(replies({30, 40}) + "Request timed out.");
  });
  auto stats = ping_host(m, "1.1.1.1");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->avg_ms, 35.0);
  EXPECT_EQ(stats->loss_pct, 80u);
  ASSERT_EQ(m.tool_calls().size(), 1u);
  EXPECT_EQ(m.tool_calls()[0], (test::ToolCall{"ping", {"-n", "10", "-w", "1000", "1.1.1.1"}}));

  const std::string unresolved =
      "Ping request could not find host nowhere.example. Please check the name and try again.";
  m.answer_tools([&](const test::ToolCall&) -> std::expected<std::string, std::string> {
    return std::unexpected(unresolved);
  });
  EXPECT_EQ(ping_host(m, "nowhere.example").error(), unresolved);
}

TEST(PingHost, RecordFieldsInOrder) {
  EXPECT_EQ(to_json_text(ping_stats_json({12.5, 12, 14, 30})),
            R"({"avg_ms":12.5,"min_ms":12,"max_ms":14,"loss_pct":30})");
}

// The host is refused by the bridge itself, before a worker or the ping tool is involved.
TEST(PingHost, InvalidHostIsAnsweredAtOnce) {
  test::FakeMachine m;
  Bridge bridge(m);
  for (const char* host : {"a b", "", "a_b"}) {
    std::optional<Answer> answer;
    bridge.invoke("ping_host", nlohmann::json{{"host", host}}, [&](const Answer& a) { answer = a; });
    ASSERT_TRUE(answer.has_value()) << "no answer before invoke returned for " << host;
    EXPECT_EQ(answer->error(), "Invalid host");
  }
  EXPECT_TRUE(m.tool_calls().empty());
}

}  // namespace
}  // namespace kite
