#include "lib/commands.h"

#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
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

TEST(WorkerPool, AtItsBoundCallsWaitInTheOrderTheyCame) {
  WorkerPool pool(2);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool first_done = false;
  std::vector<int> started;
  std::vector<bool> first_done_at_start;
  std::promise<void> release_first;
  std::promise<void> release_second;
  auto first = release_first.get_future().share();
  auto second = release_second.get_future().share();
  auto body = [&](int n, std::shared_future<void> release) {
    return [&, n, release] {
      {
        std::lock_guard lock(mutex);
        ++running;
        started.push_back(n);
        first_done_at_start.push_back(first_done);
      }
      changed.notify_all();
      if (release.valid()) release.wait();
      std::lock_guard lock(mutex);
      --running;
      if (n == 1) first_done = true;
      changed.notify_all();
    };
  };
  pool.submit(body(1, first));
  pool.submit(body(2, second));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == 2; });
  }
  // Both workers are held: these two queue behind them and start once the first is done.
  pool.submit(body(3, {}));
  pool.submit(body(4, {}));
  release_first.set_value();
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started.size() == 4 && running == 1; });
    EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(first_done_at_start, (std::vector<bool>{false, false, true, true}));
  }
  release_second.set_value();
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return running == 0; });
}

}  // namespace
}  // namespace kite
