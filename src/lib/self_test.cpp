#include "lib/self_test.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include <nlohmann/json.hpp>

#include "lib/app.h"
#include "lib/catalogue.h"
#include "lib/ipc.h"

namespace kite {

namespace {

using json = nlohmann::json;
// What is wrong with an answer; none when it has the shape the page relies on.
using Problem = std::optional<std::string>;

bool is_count(const json& value) { return value.is_number_integer() && value.get<long long>() >= 0; }
bool is_text_or_null(const json& value) { return value.is_string() || value.is_null(); }

bool one_of(const json& value, std::initializer_list<std::string_view> texts) {
  return value.is_string() &&
         std::ranges::find(texts, std::string_view(value.get_ref<const std::string&>())) != texts.end();
}

// Each named member holds and passes its test.
struct Member {
  std::string_view name;
  bool (*fits)(const json&);
  std::string_view wanted;
};

Problem members(const json& value, std::span<const Member> wanted, std::string_view where = {}) {
  const std::string prefix = where.empty() ? "" : std::string(where) + ": ";
  if (!value.is_object()) return prefix + "not an object";
  for (const auto& [name, fits, kind] : wanted) {
    const auto found = value.find(name);
    if (found == value.end()) return prefix + std::string(name) + " is missing";
    if (!fits(*found)) return prefix + std::string(name) + " is not " + std::string(kind);
  }
  return std::nullopt;
}

Problem elevation_shape(const json& value) {
  if (!value.is_boolean()) return std::string("not true or false");
  return std::nullopt;
}

Problem applied_shape(const json& value) {
  if (!value.is_array()) return std::string("not a list");
  for (const auto& id : value) {
    if (!id.is_string()) return std::string("holds an entry that is not a text");
    if (find_catalogue_toggle(id.get_ref<const std::string&>()) == nullptr) {
      return "names " + id.get<std::string>() + ", which is no tweak of this version";
    }
  }
  return std::nullopt;
}

constexpr Member system_info_members[] = {
    {"cpu_name", [](const json& v) { return v.is_string(); }, "a text"},
    {"cores", is_count, "a whole number"},
    {"threads", is_count, "a whole number"},
    {"cpu_ghz", [](const json& v) { return v.is_number(); }, "a number"},
    {"ram_total_gb", [](const json& v) { return v.is_number(); }, "a number"},
    {"ram_used_gb", [](const json& v) { return v.is_number(); }, "a number"},
    {"gpu_name", [](const json& v) { return v.is_string(); }, "a text"},
    {"gpu_vram_gb", [](const json& v) { return v.is_number() || v.is_null(); }, "a number or null"},
    {"os", [](const json& v) { return v.is_string(); }, "a text"},
};
Problem system_info_shape(const json& value) { return members(value, system_info_members); }

constexpr Member check_members[] = {
    {"id", [](const json& v) { return v.is_string() && find_catalogue_toggle(v.get_ref<const std::string&>()) != nullptr; },
     "a tweak of this version"},
    {"effect", [](const json& v) { return one_of(v, {"in effect", "partly", "not at all", "can't check"}); },
     "an effect"},
};
Problem check_shape(const json& value) {
  if (!value.is_array()) return std::string("not a list");
  for (const auto& check : value) {
    if (auto problem = members(check, check_members, "an entry")) return problem;
  }
  return std::nullopt;
}

constexpr Member row_members[] = {
    {"setting", [](const json& v) { return v.is_string(); }, "a text"},
    {"before", is_text_or_null, "a text or null"},
    {"sets", [](const json& v) { return v.is_string(); }, "a text"},
    {"now", is_text_or_null, "a text or null"},
    {"state", [](const json& v) { return one_of(v, {"as set", "changed since", "will change", "already so", "can't check"}); },
     "a row state"},
};
constexpr Member inspection_members[] = {
    {"applied", [](const json& v) { return v.is_boolean(); }, "true or false"},
    {"rows", [](const json& v) { return v.is_array() && !v.empty(); }, "a list of settings"},
};
Problem inspection_shape(const json& value) {
  if (auto problem = members(value, inspection_members)) return problem;
  for (const auto& row : value["rows"]) {
    if (auto problem = members(row, row_members, "a row")) return problem;
  }
  return std::nullopt;
}

constexpr Member ping_members[] = {
    {"avg_ms", [](const json& v) { return v.is_number(); }, "a number"},
    {"min_ms", [](const json& v) { return v.is_number(); }, "a number"},
    {"max_ms", [](const json& v) { return v.is_number(); }, "a number"},
    {"loss_pct", [](const json& v) { return is_count(v) && v.get<long long>() <= 100; }, "a percentage"},
};
Problem ping_shape(const json& value) { return members(value, ping_members); }

struct Call {
  std::string_view cmd;
  std::string_view args;  // JSON object
  Problem (*shape)(const json&);
};

// Every command that only reads; a tweak of the user's own settings stands in for all of them.
constexpr Call calls[] = {
    {"is_elevated", "{}", elevation_shape},
    {"list_applied", "{}", applied_shape},
    {"get_system_info", "{}", system_info_shape},
    {"check_applied", "{}", check_shape},
    {"inspect_tweak", R"({"id":"game_mode"})", inspection_shape},
    {"ping_host", R"({"host":"127.0.0.1"})", ping_shape},
};

std::string calls_json() {
  json list = json::array();
  for (const auto& call : calls) list.push_back({{"cmd", call.cmd}, {"args", json::parse(call.args)}});
  return list.dump();
}

std::string line(std::string_view name, const Problem& problem) {
  return std::string(name) + ": " + (problem ? *problem : "ok") + "\n";
}

}  // namespace

std::string self_test_script() {
  std::string script = R"js((() => {
  const calls = @CALLS@;
  const run = async () => {
    const results = [];
    for (const call of calls) {
      try {
        results.push({ cmd: call.cmd, ok: true, value: await window.__KITE_IPC__.invoke(call.cmd, call.args) });
      } catch (error) {
        results.push({ cmd: call.cmd, ok: false, value: String(error) });
      }
    }
    await window.__KITE_IPC__.invoke('@REPORT@', { title: document.title, results });
  };
  if (document.readyState === 'complete') void run(); else window.addEventListener('load', () => void run(), { once: true });
})();
)js";
  script.replace(script.find("@CALLS@"), 7, calls_json());
  script.replace(script.find("@REPORT@"), 8, self_test_report);
  return script;
}

SelfTestVerdict judge_self_test(std::string_view report_args) {
  const json report = json::parse(report_args, nullptr, false);
  SelfTestVerdict verdict;
  int failed = 0;
  const auto note = [&](std::string_view name, const Problem& problem) {
    verdict.text += line(name, problem);
    if (problem) ++failed;
  };
  if (!report.is_object()) {
    return failed_self_test("the page's report is not an object");
  }
  // The page's own script ran: it names the window.
  const auto title = report.find("title");
  note("page", title != report.end() && title->is_string() && title->get<std::string>() == product_name
                   ? Problem()
                   : Problem("its script did not run (the title is not \"" + std::string(product_name) + "\")"));
  const auto results = report.find("results");
  for (const auto& call : calls) {
    const json* found = nullptr;
    if (results != report.end() && results->is_array()) {
      for (const auto& result : *results) {
        if (result.is_object() && result.value("cmd", "") == call.cmd) found = &result;
      }
    }
    if (found == nullptr) {
      note(call.cmd, "no answer reached the page");
    } else if (!found->value("ok", false)) {
      const auto value = found->find("value");
      note(call.cmd, "failed: " + (value != found->end() && value->is_string() ? value->get<std::string>()
                                                                               : std::string("no reason given")));
    } else {
      const auto value = found->find("value");
      note(call.cmd, value == found->end() ? Problem("the answer is empty") : call.shape(*value));
    }
  }
  const int checks = static_cast<int>(std::size(calls)) + 1;
  verdict.status = failed == 0 ? 0 : 1;
  verdict.text += failed == 0 ? "self-test passed: " + std::to_string(checks) + " checks\n"
                              : "self-test failed: " + std::to_string(failed) + " of " +
                                    std::to_string(checks) + " checks\n";
  return verdict;
}

std::optional<SelfTestVerdict> self_test_verdict_of(std::string_view message) {
  const auto request = decode_page_request(message);
  if (!request || request->cmd != self_test_report) return std::nullopt;
  if (!request->unreadable.empty()) return failed_self_test("the page's report is unreadable: " + request->unreadable);
  return judge_self_test(request->args.dump());
}

SelfTestVerdict failed_self_test(std::string_view why) {
  return {"self-test failed: " + std::string(why) + "\n", 1};
}

}  // namespace kite
