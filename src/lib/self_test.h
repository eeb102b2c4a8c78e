#pragma once
// The desktop program's self-test (`kite --self-test`): the window opens with the real page and
// browser, a script injected after the bridge makes the page call every read-only command
// through the real channel, and the page hands the answers back under a reserved name that
// only this mode accepts. The host prints the verdict and ends with its status. Nothing on the
// machine changes: only commands that read are called.

#include <optional>
#include <string>
#include <string_view>

namespace kite {

// The reserved name of the page's report; every other mode refuses it as an unknown command.
inline constexpr std::string_view self_test_report = "host.self_test_report";

// How long the host waits for the report before it fails the test.
inline constexpr unsigned self_test_limit_seconds = 120;

// The script injected after the bridge: once the page has loaded it makes the calls one after
// the other and posts {title, results: [{cmd, ok, value}]} under self_test_report.
std::string self_test_script();

struct SelfTestVerdict {
  std::string text;  // a line per check, then the summary line
  int status = 1;    // 0 when every check passed
};

// The verdict on the page's report, as the JSON text of its arguments.
SelfTestVerdict judge_self_test(std::string_view report_args);

// When the page message is the self-test's report, the verdict on it.
std::optional<SelfTestVerdict> self_test_verdict_of(std::string_view message);

// The verdict when the browser failed or the page never reported.
SelfTestVerdict failed_self_test(std::string_view why);

}  // namespace kite
