#include "lib/self_test.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/commands.h"

namespace kite {
namespace {

using json = nlohmann::json;

// A report as the page sends it when every answer has its shape.
json good_report() {
  return json::parse(R"({"title":"Kite Vuvovod Zozovovaz","results":[
    {"cmd":"is_elevated","ok":true,"value":false},
    {"cmd":"list_applied","ok":true,"value":["game_mode"]},
    {"cmd":"get_system_info","ok":true,"value":{"cpu_name":"CPU","cores":8,"threads":16,"cpu_ghz":3.6,
      "ram_total_gb":31.9,"ram_used_gb":11.6,"gpu_name":"GPU","gpu_vram_gb":null,"os":"Windows 11 Pro"}},
    {"cmd":"check_applied","ok":true,"value":[{"id":"game_mode","effect":"in effect"}]},
    {"cmd":"inspect_tweak","ok":true,"value":{"applied":true,"rows":[{"setting":"HKCU\\GameBar\\AutoGameModeEnabled",
      "before":null,"sets":"1","now":"1","state":"as set"}]}},
    {"cmd":"ping_host","ok":true,"value":{"avg_ms":0.5,"min_ms":0,"max_ms":1,"loss_pct":0}}]})");
}

TEST(SelfTest, PassesAReportWhoseAnswersAllHaveTheirShape) {
  const auto verdict = judge_self_test(good_report().dump());
  EXPECT_EQ(verdict.status, 0);
  EXPECT_EQ(verdict.text,
            "page: ok\nis_elevated: ok\nlist_applied: ok\nget_system_info: ok\ncheck_applied: ok\n"
            "inspect_tweak: ok\nping_host: ok\nself-test passed: 7 checks\n");
}

TEST(SelfTest, NamesEachAnswerThatIsNotWhatThePageReliesOn) {
  const struct {
    const char* pointer;  // where the good report is changed
    json value;
    const char* line;
  } cases[] = {
      {"/title", "Untitled", "page: its script did not run (the title is not \"Kite Vuvovod Zozovovaz\")"},
      {"/results/0/value", "yes", "is_elevated: not true or false"},
      {"/results/1/value", json::array({"no_such_tweak"}), "list_applied: names no_such_tweak, which is no tweak of this version"},
      {"/results/2/value", "garbled", "get_system_info: not an object"},
      {"/results/2/value/cores", -1, "get_system_info: cores is not a whole number"},
      {"/results/2/value/gpu_vram_gb", "8", "get_system_info: gpu_vram_gb is not a number or null"},
      {"/results/3/value/0/effect", "gone", "check_applied: an entry: effect is not an effect"},
      {"/results/4/value/rows", json::array(), "inspect_tweak: rows is not a list of settings"},
      {"/results/4/value/rows/0/state", "fine", "inspect_tweak: a row: state is not a row state"},
      {"/results/5/value/loss_pct", 101, "ping_host: loss_pct is not a percentage"},
      {"/results/5/ok", false, "ping_host: failed: no reason given"},
      {"/results/5", json{{"cmd", "ping_host"}, {"ok", false}, {"value", "Couldn't run ping"}}, "ping_host: failed: Couldn't run ping"},
      {"/results/3", json{{"cmd", "elsewhere"}}, "check_applied: no answer reached the page"},
  };
  for (const auto& c : cases) {
    json report = good_report();
    report[json::json_pointer(c.pointer)] = c.value;
    const auto verdict = judge_self_test(report.dump());
    EXPECT_EQ(verdict.status, 1) << c.pointer;
    EXPECT_NE(verdict.text.find(std::string(c.line) + "\n"), std::string::npos) << c.pointer << "\n" << verdict.text;
    EXPECT_NE(verdict.text.find("self-test failed: 1 of 7 checks\n"), std::string::npos) << verdict.text;
  }
  const auto erased = [] {
    json report = good_report();
    report["results"][2]["value"].erase("os");
    return judge_self_test(report.dump());
  }();
  EXPECT_NE(erased.text.find("get_system_info: os is missing\n"), std::string::npos);
  EXPECT_EQ(judge_self_test("[]").text, "self-test failed: the page's report is not an object\n");
}

TEST(SelfTest, TakesOnlyItsReportFromThePageAndCallsOnlyWhatReads) {
  EXPECT_FALSE(self_test_verdict_of(R"({"id":1,"cmd":"list_applied","args":{}})"));
  EXPECT_FALSE(self_test_verdict_of("not json"));
  const auto verdict = self_test_verdict_of(R"({"id":9,"cmd":"host.self_test_report","args":)" +
                                            good_report().dump() + "}");
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->status, 0);

  const auto script = self_test_script();
  EXPECT_NE(script.find("'host.self_test_report'"), std::string::npos);
  const auto start = script.find("const calls = ") + 14;
  const json calls = json::parse(script.substr(start, script.find(";\n", start) - start));
  std::vector<std::string> names;
  for (const auto& call : calls) {
    names.push_back(call["cmd"].get<std::string>());
    EXPECT_NE(find_command(names.back()), nullptr) << names.back();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"is_elevated", "list_applied", "get_system_info", "check_applied",
                                             "inspect_tweak", "ping_host"}));
}

}  // namespace
}  // namespace kite
