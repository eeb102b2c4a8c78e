#include "lib/commands.h"

#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_machine.h"

namespace kite {
namespace {

constexpr std::string_view id_key[] = {"id"};

Answer echo_id(Machine&, std::span<const std::string> args) { return Json(args[0]); }
Answer throws(Machine&, std::span<const std::string>) { throw std::runtime_error("boom"); }

const Command apply_like{"apply_tweak", id_key, &echo_id};

TEST(CommandArguments, DecodesRequiredStringsAndNamesEveryFault) {
  struct Case {
    const char* args;
    std::expected<std::vector<std::string>, std::string> expected;
  };
  const Case cases[] = {
      {R"({"id":"game_mode"})", std::vector<std::string>{"game_mode"}},
      {R"({"id":"game_mode","extra":5})", std::vector<std::string>{"game_mode"}},
      {R"({})", std::unexpected("invalid args `id` for command `apply_tweak`: command apply_tweak "
                                "missing required key id")},
      {R"({"id":5})", std::unexpected("invalid args `id` for command `apply_tweak`: invalid "
                                      "type: integer `5`, expected a string")},
      {R"({"id":null})", std::unexpected("invalid args `id` for command `apply_tweak`: invalid "
                                         "type: null, expected a string")},
      {R"({"id":["a"]})", std::unexpected("invalid args `id` for command `apply_tweak`: invalid "
                                          "type: sequence, expected a string")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_args(apply_like, Json::parse(c.args)), c.expected) << c.args;
  }
}

TEST(CommandBodies, AThrowingBodyIsAnsweredAsAnInternalError) {
  test::FakeMachine machine;
  const Command broken{"broken", {}, &throws};
  EXPECT_EQ(run_command(broken, machine, {}), std::unexpected(std::string("Internal error: boom")));
}

TEST(CommandAnswers, NumbersInShortestRoundTripFormAndNullWhenNotFinite) {
  Json record;
  record["ram_total_gb"] = 31.25;
  record["cpu_ghz"] = 0.1 + 0.2;
  record["avg_ms"] = 12.5;
  record["threads"] = 16u;
  record["gpu_vram_gb"] = std::numeric_limits<double>::quiet_NaN();
  record["max_ms"] = std::numeric_limits<double>::infinity();
  record["zero"] = 0.0;
  record["os"] = "Windows 11 Pro \xE2\x80\x94 \"x\"";
  EXPECT_EQ(to_json_text(record),
            "{\"ram_total_gb\":31.25,\"cpu_ghz\":0.30000000000000004,\"avg_ms\":12.5,"
            "\"threads\":16,\"gpu_vram_gb\":null,\"max_ms\":null,\"zero\":0,"
            "\"os\":\"Windows 11 Pro \xE2\x80\x94 \\\"x\\\"\"}");
  EXPECT_EQ(answer_json(std::unexpected(std::string("Unknown tweak: x"))), "\"Unknown tweak: x\"");
}

TEST(CommandAnswers, StringsAreWrittenAsTheJsonLibraryWritesThem) {
  // Plain text takes a short way; every other string and key must come out the same.
  const struct {
    std::string text;
    bool utf8;  // the library writes only valid UTF-8 as a key
  } cases[] = {
      {"game_mode", true},       {"", true},          {"a b~!", true},
      {"quote \"", true},        {"back\\slash", true}, {"tab\tnew\nline", true},
      {std::string("nul\0x", 5), true}, {"\x1f\x7f", true}, {"\xC3\xA9t\xC3\xA9", true},
      {"\xF0\x9F\x8E\xAE", true}, {"bad \xFF byte", false}, {"cut \xE2\x80", false},
  };
  for (const auto& [text, utf8] : cases) {
    EXPECT_EQ(to_json_text(Json(text)), Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
    if (utf8) {
      EXPECT_EQ(to_json_text(Json{{text, 1}}), "{" + Json(text).dump() + ":1}") << text;
    }
  }
}

TEST(Bridge, AnswersUnknownNamesAndElevationAtOnce) {
  test::FakeMachine machine;
  machine.put_key(Hive::local_machine, "SOFTWARE");
  Bridge bridge(machine);
  const auto caller = std::this_thread::get_id();
  std::vector<std::string> answers;
  auto record = [&](const Answer& a) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    answers.push_back(answer_json(a));
  };
  bridge.invoke("Get_System_Info", Json::object(), record);
  bridge.invoke("is_elevated", Json::object({{"extra", 1}}), record);
  machine.set_elevated(false);
  bridge.invoke("is_elevated", Json::object(), record);
  EXPECT_EQ(answers, (std::vector<std::string>{"\"Command Get_System_Info not found\"", "true",
                                               "false"}));
}

TEST(Bridge, RunsOtherBodiesOnAWorker) {
  test::TempFolder temp;
  test::FakeMachine machine;
  machine.local = temp.path();
  Bridge bridge(machine);
  EXPECT_EQ(answer_json(bridge.invoke_and_wait("list_applied", Json::object())), "[]");
}

TEST(WorkerPool, ASlowBodyDoesNotHoldUpTheNext) {
  WorkerPool pool;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<int> quick;
  pool.submit([released] { released.wait(); });
  pool.submit([&quick] { quick.set_value(1); });
  auto answer = quick.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
}

}  // namespace
}  // namespace kite
