#include "lib/ipc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "lib/profile_file.h"
#include "platform/files.h"
#include "support/fake_machine.h"

namespace kite {
namespace {

using json = nlohmann::json;

PageRequest request(std::string cmd, json args = json::object()) {
  return PageRequest{1, std::move(cmd), std::move(args), {}};
}

TEST(PageRequest, DecodesIdNameAndArguments) {
  const auto decoded = decode_page_request(R"({"id":42,"cmd":"apply_tweak","args":{"id":"game_mode"}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->id, 42u);
  EXPECT_EQ(decoded->cmd, "apply_tweak");
  EXPECT_EQ(decoded->args, json::parse(R"({"id":"game_mode"})"));
  EXPECT_EQ(decode_page_request(R"({"id":1,"cmd":"list_applied"})")->args, json::object());
}

TEST(PageRequest, RefusesTextsThatAreNoRequest) {
  for (const char* text : {"", "not json", "[1,2]", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})",
                           R"({"id":1.5,"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1})",
                           R"({"id":1,"cmd":5})"}) {
    EXPECT_FALSE(decode_page_request(text).has_value()) << text;
  }
}

TEST(RoutePageCall, OnlyTableCommandsAndReservedNamesGetThrough) {
  EXPECT_TRUE(std::holds_alternative<ToBridge>(route_page_call(request("apply_tweak"))));
  EXPECT_TRUE(std::holds_alternative<ToBridge>(route_page_call(request("is_elevated"))));
  const std::pair<const char*, WindowOp> ops[] = {
      {"host.minimize", WindowOp::minimize},
      {"host.toggle_maximize", WindowOp::toggle_maximize},
      {"host.close", WindowOp::close},
      {"host.start_dragging", WindowOp::start_dragging},
  };
  for (const auto& [name, op] : ops) {
    const auto call = route_page_call(request(name));
    ASSERT_TRUE(std::holds_alternative<WindowOp>(call)) << name;
    EXPECT_EQ(std::get<WindowOp>(call), op) << name;
  }
  for (const char* name : {"Get_System_Info", "apply_tweak ", "window.set_size",
                           "shell.execute", "host.open_path", "host.Close", ""}) {
    const auto call = route_page_call(request(name));
    ASSERT_TRUE(std::holds_alternative<Refused>(call)) << name;
    EXPECT_EQ(std::get<Refused>(call).error, "Command " + std::string(name) + " not found");
  }
}

TEST(RoutePageCall, TheOpenerTakesOnlyOutwardAddresses) {
  const auto open = [](json args) { return route_page_call(request("host.open_url", std::move(args))); };
  for (const char* url : {"https://example.org/x", "http://example.org", "HTTPS://example.org",
                          "https://example.org:8443/a?b=c@d#e", "http://[::1]:80/", "https://example.org/p@th"}) {
    const auto call = open({{"url", url}});
    ASSERT_TRUE(std::holds_alternative<OpenUrl>(call)) << url;
    EXPECT_EQ(std::get<OpenUrl>(call).url, url);
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org", "kite://app/index.html",
                          "/usr/bin/sh", "https:", "http:relative", "", "mailto:", "mailto:someone@example.org",
                          "mailto:a@example.org?attach=/etc/passwd", "tel:+441234", "https://a\nb",
                          "https://a b", "https://a\tb", "https://a\x7f", "https://user:pass@example.org/",
                          "https://user@example.org", "https://", "https:///path", "https://:443/",
                          "https://example.org:80x/", "https://example.org\\@evil", "\x01https://a"}) {
    const auto call = open({{"url", url}});
    ASSERT_TRUE(std::holds_alternative<Refused>(call)) << url;
    EXPECT_EQ(std::get<Refused>(call).error, "Not allowed to open " + std::string(url));
  }
  const auto missing = open(json::object());
  ASSERT_TRUE(std::holds_alternative<Refused>(missing));
  EXPECT_EQ(std::get<Refused>(missing).error,
            "invalid args `url` for command `host.open_url`: command host.open_url "
            "missing required key url");
  EXPECT_TRUE(std::holds_alternative<Refused>(open({{"url", 5}})));
}

TEST(AnswerScript, SettlesThePromiseWithTheAnswerAsJsonText) {
  const struct {
    Answer answer;
    std::string script;
  } cases[] = {
      {json("Applied"), R"(window.__KITE_IPC__.__settle(7,true,'"Applied"'))"},
      {std::unexpected(std::string("Command x not found")), R"(window.__KITE_IPC__.__settle(7,false,'"Command x not found"'))"},
      {json::array({"a", "b"}), R"(window.__KITE_IPC__.__settle(7,true,'["a","b"]'))"},
      {json(true), R"(window.__KITE_IPC__.__settle(7,true,'true'))"},
      // Line and paragraph separators are escaped in the literal and read back as themselves.
      {json("a\u2028b\u2029c"), "window.__KITE_IPC__.__settle(7,true,'\"a\\u2028b\\u2029c\"')"},
      // A quote, an apostrophe or a backslash in an error cannot end the literal.
      {std::unexpected(std::string(R"(bad "x" \ y's)")), R"(window.__KITE_IPC__.__settle(7,false,'"bad \\"x\\" \\\\ y\'s"'))"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_script(7, c.answer), c.script);
}

TEST(BridgeScript, PostsThroughTheGivenFunction) {
  const auto script = bridge_script("(text) => host.send(text)");
  EXPECT_NE(script.find("const post = (text) => host.send(text);"), std::string::npos);
  EXPECT_EQ(script.find("@POST@"), std::string::npos);
  // A caught link that no program took reaches the page as the event it shows a notice for.
  EXPECT_NE(script.find("new CustomEvent('kite-link-failed', { detail: String(error) })"), std::string::npos);
}

TEST(LinkFailedScript, HandsThePageTheReasonAsOneText) {
  EXPECT_EQ(link_failed_script("Couldn't open \"x\"\n</script>\xE2\x80\xA8"),
            "window.dispatchEvent(new CustomEvent('kite-link-failed',{detail:"
            "\"Couldn't open \\\"x\\\"\\n</script>\\u2028\"}))");
}

// A host that writes down what the handler asked of it, in order.
struct RecordingHost {
  std::mutex mutex;
  std::vector<std::string> events;
  Answer open_answer = Json(nullptr);
  std::optional<std::filesystem::path> save_choice;
  std::optional<std::filesystem::path> open_choice;

  void note(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  PageHost host() {
    return {[this](std::string script) { note(std::move(script)); },
            [this](WindowOp op) { note("window " + std::to_string(static_cast<int>(op))); },
            [this](const std::string& url) {
              note("open " + url);
              return open_answer;
            },
            [this](const std::string& suggested) {
              note("save dialog " + suggested);
              return save_choice;
            },
            [this] {
              note("open dialog");
              return open_choice;
            },
            nullptr};
  }
};

// The answer script for the JSON text value: in a single-quoted literal, with its backslashes
// and apostrophes escaped.
std::string settle(int id, bool ok, std::string_view value) {
  std::string literal;
  for (const char c : value) {
    if (c == '\\' || c == '\'') literal += '\\';
    literal += c;
  }
  return "window.__KITE_IPC__.__settle(" + std::to_string(id) + "," + (ok ? "true" : "false") + ",'" + literal +
         "')";
}

TEST(PageMessage, EachKindOfMessageReachesItsPlaceAndIsAnsweredOnce) {
  const std::string close = "window " + std::to_string(static_cast<int>(WindowOp::close));
  const struct {
    const char* message;
    std::vector<std::string> events;
  } cases[] = {
      // Answered before the window goes, which drops anything later.
      {R"({"id":1,"cmd":"host.close"})", {settle(1, true, "null"), close}},
      {R"({"id":2,"cmd":"host.open_url","args":{"url":"https://example.org/"}})",
       {"open https://example.org/", settle(2, false, R"("Couldn't open it")")}},
      {R"({"id":3,"cmd":"host.open_url","args":{"url":"file:///etc/passwd"}})",
       {settle(3, false, R"("Not allowed to open file:///etc/passwd")")}},
      {R"({"id":4,"cmd":"Get_System_Info"})", {settle(4, false, R"("Command Get_System_Info not found")")}},
      {R"({"id":5,"cmd":"is_elevated"})", {settle(5, true, "true")}},
      {R"({"id":6,"cmd":"apply_tweak","args":{}})",
       {settle(6, false,
               R"("invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id")")}},
      {R"({"cmd":"host.close"})", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) {
    test::FakeMachine machine;
    machine.put_key(Hive::local_machine, "SOFTWARE");
    Bridge bridge(machine);
    RecordingHost recorded;
    recorded.open_answer = std::unexpected(std::string("Couldn't open it"));
    handle_page_message(c.message, bridge, recorded.host());
    EXPECT_EQ(recorded.events, c.events) << c.message;
  }
}

TEST(PageMessage, ARequestWhoseArgumentsCannotBeReadIsStillAnswered) {
  const std::string deep = R"({"id":7,"cmd":"apply_tweak","args":{"id":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}}";
  const struct {
    std::string message;
    std::string answer;
  } cases[] = {
      {deep, settle(7, false, R"("invalid args for command `apply_tweak`: nested deeper than 32 levels")")},
      // What JSON.stringify sends for a string holding a lone surrogate.
      {R"({"id":8,"cmd":"apply_tweak","args":{"id":"\ud800"}})",
       settle(8, false, R"("invalid args for command `apply_tweak`: the request is not valid JSON text")")},
      {R"({"id":9,"cmd":"apply_tweak","args":{"id":"game_mode")",
       settle(9, false, R"("invalid args for command `apply_tweak`: the request is not valid JSON text")")},
  };
  for (const auto& c : cases) {
    test::FakeMachine machine;
    Bridge bridge(machine);
    RecordingHost recorded;
    handle_page_message(c.message, bridge, recorded.host());
    EXPECT_EQ(recorded.events, std::vector<std::string>{c.answer}) << c.message.substr(0, 60);
  }
  // Nesting up to the limit is a request like any other.
  const auto nested = decode_page_request(R"({"id":1,"cmd":"x","args":{"a":[[[[1]]]]}})");
  ASSERT_TRUE(nested);
  EXPECT_TRUE(nested->unreadable.empty());
}

TEST(PageMessage, ABodyOnAWorkerAnswersThroughTheHostsSend) {
  test::TempFolder temp;
  test::FakeMachine machine;
  machine.local = temp.path();
  Bridge bridge(machine);
  std::promise<std::string> answered;
  const PageHost host{[&answered](std::string script) { answered.set_value(std::move(script)); },
                      [](WindowOp) { ADD_FAILURE() << "no window operation was asked for"; },
                      [](const std::string&) -> Answer { return Json(nullptr); },
                      nullptr, nullptr, nullptr};
  handle_page_message(R"({"id":9,"cmd":"list_applied"})", bridge, host);
  EXPECT_EQ(answered.get_future().get(), settle(9, true, "[]"));
}

// Elevated, the host asks its own question before a danger tweak goes on: a program of the user
// that reaches the browser could send the page's command without the page's question.
TEST(PageMessage, AHostThatConfirmsDangerAsksBeforeADangerTweakGoesOnAndOnlyThen) {
  const struct {
    const char* message;
    bool answer;                      // the host's dialog
    std::vector<std::string> asked;   // titles the host asked about
    bool reaches_bridge;
  } cases[] = {
      {R"({"id":1,"cmd":"apply_tweak","args":{"id":"memory_integrity_off"}})", false,
       {"Turn off Memory Integrity (VBS)"}, false},
      {R"({"id":1,"cmd":"apply_tweak","args":{"id":"spectre_meltdown_off"}})", true,
       {"Disable Spectre/Meltdown mitigations"}, true},
      {R"({"id":1,"cmd":"apply_tweak","args":{"id":"game_mode"}})", false, {}, true},
      {R"({"id":1,"cmd":"revert_tweak","args":{"id":"memory_integrity_off"}})", false, {}, true},
  };
  for (const auto& c : cases) {
    test::TempFolder temp;
    test::FakeMachine machine;
    machine.local = temp.path();
    machine.program_data_folder = temp.path();
    Bridge bridge(machine);
    std::promise<std::string> answered;
    std::vector<std::string> asked;
    PageHost host{[&answered](std::string script) { answered.set_value(std::move(script)); },
                  [](WindowOp) {}, [](const std::string&) -> Answer { return Json(nullptr); }, nullptr, nullptr, nullptr};
    host.confirm_danger = [&](const DangerTweak& tweak) {
      asked.emplace_back(tweak.title);
      return c.answer;
    };
    handle_page_message(c.message, bridge, host);
    const auto answer = answered.get_future().get();
    EXPECT_EQ(asked, c.asked) << c.message;
    if (c.reaches_bridge) {
      EXPECT_NE(answer, settle(1, false, R"("Not switched on: you answered no.")")) << c.message;
    } else {
      EXPECT_EQ(answer, settle(1, false, R"("Not switched on: you answered no.")")) << c.message;
      EXPECT_TRUE(machine.tool_calls().empty());
      EXPECT_FALSE(std::filesystem::exists(temp.path() / "KiteZozovovaz" / "backups" / "memory_integrity_off.json"));
    }
  }
  EXPECT_NE(bridge_script("post", true).find("confirmsDanger: true"), std::string::npos);
  EXPECT_NE(bridge_script("post").find("confirmsDanger: false"), std::string::npos);
}

TEST(SuggestedFileName, KeepsOnlyABareNameThatEverySystemTakes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Tournament.json", "Tournament.json"},
      {"../../.bashrc", "_.._.bashrc"},
      {"C:\\Windows\\x.json", "C__Windows_x.json"},
      {"a<b>c:d\"e|f?g*h\x01.json", "a_b_c_d_e_f_g_h_.json"},
      {"Stream ...", "Stream"},
      {"", "profile.json"},
      {". .", "profile.json"},
      {"Caf\xC3\xA9.json", "Caf\xC3\xA9.json"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(suggested_file_name(name), want) << name;
}

class FileDialogs : public ::testing::Test {
 protected:
  test::TempFolder temp;
  test::FakeMachine machine;
  Bridge bridge{machine};
  RecordingHost recorded;

  std::vector<std::string> handle(const Json& message) {
    handle_page_message(message.dump(), bridge, recorded.host());
    return recorded.events;
  }
};

TEST_F(FileDialogs, SavingWritesTheChosenFileWholeAndAnswersOnlyItsName) {
  const auto file = temp.path() / "My profile.json";
  std::ofstream(file) << "an older, longer file that is replaced whole";
  recorded.save_choice = file;
  const Json message = {{"id", 3}, {"cmd", "host.save_file"}, {"args", {{"name", "a/b.json"}, {"text", "{\"x\":1}"}}}};
  EXPECT_EQ(handle(message), (std::vector<std::string>{"save dialog a_b.json", settle(3, true, R"({"name":"My profile.json"})")}));
  EXPECT_EQ(read_file(file).value_or("<unread>"), "{\"x\":1}");
}

TEST_F(FileDialogs, ACancelledDialogAnswersNullAndTouchesNothing) {
  EXPECT_EQ(handle({{"id", 4}, {"cmd", "host.save_file"}, {"args", {{"name", "p.json"}, {"text", "t"}}}}),
            (std::vector<std::string>{"save dialog p.json", settle(4, true, "null")}));
  recorded.events.clear();
  EXPECT_EQ(handle({{"id", 5}, {"cmd", "host.open_file"}}),
            (std::vector<std::string>{"open dialog", settle(5, true, "null")}));
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(FileDialogs, SavingTakesTwoTextsAndNoMoreThanAProfileCanHold) {
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {{{"text", "t"}}, "invalid args `name` for command `host.save_file`: command host.save_file missing required key name"},
      {{{"name", "p.json"}}, "invalid args `text` for command `host.save_file`: command host.save_file missing required key text"},
      {{{"name", "p.json"}, {"text", 5}}, "invalid args `text` for command `host.save_file`: invalid type, expected a string"},
      {{{"name", "p.json"}, {"text", std::string(profile_file_limit + 1, ' ')}}, "p.json is larger than 1 MB, too large for a profile."},
  };
  recorded.save_choice = temp.path() / "never.json";
  for (const auto& c : cases) {
    recorded.events.clear();
    EXPECT_EQ(handle({{"id", 6}, {"cmd", "host.save_file"}, {"args", c.args}}),
              (std::vector<std::string>{settle(6, false, Json(c.error).dump())}));
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "never.json"));
}

TEST_F(FileDialogs, OpeningReadsTheChosenFileUpToTheLimit) {
  const auto file = temp.path() / "friend.json";
  std::ofstream(file, std::ios::binary) << "{\"name\":\"caf\xC3\xA9\"}\xFF";
  recorded.open_choice = file;
  // Bytes that are not UTF-8 cannot travel as JSON text: they arrive replaced.
  EXPECT_EQ(handle({{"id", 7}, {"cmd", "host.open_file"}}),
            (std::vector<std::string>{"open dialog", settle(7, true, R"({"name":"friend.json","text":"{\"name\":\"caf)" "\xC3\xA9" R"(\"})" "\xEF\xBF\xBD" R"("})")}));
  // Saved by Windows PowerShell 5.1 (UTF-16 LE with its mark): the page gets the text.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string("\xFF\xFE{\0}\0\xE9\0", 8);
  recorded.events.clear();
  EXPECT_EQ(handle({{"id", 7}, {"cmd", "host.open_file"}}),
            (std::vector<std::string>{"open dialog", settle(7, true, R"({"name":"friend.json","text":"{})" "\xC3\xA9" R"("})")}));
  std::filesystem::resize_file(file, profile_file_limit + 1);
  recorded.events.clear();
  EXPECT_EQ(handle({{"id", 8}, {"cmd", "host.open_file"}}),
            (std::vector<std::string>{"open dialog", settle(8, false, R"("friend.json is larger than 1 MB, too large for a profile.")")}));
  recorded.open_choice = temp.path() / "gone.json";
  recorded.events.clear();
  const auto events = handle({{"id", 9}, {"cmd", "host.open_file"}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].starts_with(settle(9, false, "\"Couldn't read gone.json: ").substr(0, 50))) << events[1];
}

TEST_F(FileDialogs, AHostWithoutDialogsRefusesTheirNames) {
  PageHost bare = recorded.host();
  bare.choose_save_path = nullptr;
  bare.choose_open_path = nullptr;
  handle_page_message(R"({"id":1,"cmd":"host.open_file"})", bridge, bare);
  handle_page_message(R"({"id":2,"cmd":"host.save_file","args":{"name":"a","text":"b"}})", bridge, bare);
  EXPECT_EQ(recorded.events, (std::vector<std::string>{settle(1, false, R"("Command host.open_file not found")"),
                                                       settle(2, false, R"("Command host.save_file not found")")}));
}

}  // namespace
}  // namespace kite
